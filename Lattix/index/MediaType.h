// The kind of content of a partition: "text", "image" or "code".
#pragma once

#include <optional>
#include <string_view>

namespace lattix {

enum class MediaType { text, image, code };

// "text", "image" or "code".
std::string_view rawValue(MediaType type) noexcept;
// The case of exactly one of the three raw values; nothing for any other
// text, differently cased ones included.
std::optional<MediaType> mediaTypeFromRawValue(std::string_view raw) noexcept;

}  // namespace lattix
