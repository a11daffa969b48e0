#include "Lattix/index/MediaType.h"

namespace lattix {

std::string_view rawValue(MediaType type) noexcept {
  switch (type) {
    case MediaType::text: return "text";
    case MediaType::image: return "image";
    case MediaType::code: return "code";
  }
  return "text";
}

std::optional<MediaType> mediaTypeFromRawValue(std::string_view raw) noexcept {
  if (raw == "text") return MediaType::text;
  if (raw == "image") return MediaType::image;
  if (raw == "code") return MediaType::code;
  return std::nullopt;
}

}  // namespace lattix
