#include "Lattix/store/files/Uuid.h"

#include <uuid/uuid.h>

#include <cctype>
#include <cstring>

namespace lattix {

Uuid Uuid::random() {
  Uuid uuid;
  uuid_generate_random(uuid.bytes.data());
  return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  const std::string terminated(text);
  Uuid uuid;
  if (uuid_parse(terminated.c_str(), uuid.bytes.data()) != 0) return std::nullopt;
  return uuid;
}

std::string Uuid::uppercased() const {
  char text[37];
  uuid_unparse_upper(bytes.data(), text);
  return std::string(text, 36);
}

}  // namespace lattix
