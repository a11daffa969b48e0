#include "hub/RepoNames.h"

#include "hub/HubError.h"

#include <algorithm>

namespace hub {
namespace {

bool isIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

bool isValidIdPart(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && std::all_of(part.begin(), part.end(), isIdCharacter);
}

}  // namespace

bool isValidRepoId(std::string_view id) noexcept {
  const auto slash = id.find('/');
  if (slash == std::string_view::npos) return isValidIdPart(id);
  return isValidIdPart(id.substr(0, slash)) && isValidIdPart(id.substr(slash + 1));
}

bool isSafeRelativeName(std::string_view name) noexcept {
  if (name.empty()) return false;
  const bool hasForbiddenByte = std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '\\';
  });
  if (hasForbiddenByte) return false;
  std::size_t start = 0;
  for (;;) {
    const auto slash = name.find('/', start);
    const auto component = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::filesystem::path pathInside(const std::filesystem::path& folder, std::string_view name) {
  if (!isSafeRelativeName(name)) {
    throw HubError(HubError::Kind::invalidName, "The file name \"" + std::string(name) + "\" does not stay inside its folder.");
  }
  return folder / std::filesystem::path(name);
}

}  // namespace hub
