// Names that come from the hub (repository ids, file names listed in a
// repository) become local paths. These checks make sure such a name can only
// ever name a path inside the folder it is appended to.
#pragma once

#include <filesystem>
#include <string_view>

namespace hub {

// Whether `id` is a repository id: "name" or "owner/name", each part
// non-empty, made of ASCII letters, digits, "-", "_" and ".", and neither "."
// nor "..".
bool isValidRepoId(std::string_view id) noexcept;

// Whether `name` is a relative file name that stays inside its folder: not
// empty, no leading "/", no backslash, no NUL or other control character, and
// no empty, "." or ".." component between its slashes.
bool isSafeRelativeName(std::string_view name) noexcept;

// `folder` / `name`. Throws HubError invalidName unless isSafeRelativeName.
std::filesystem::path pathInside(const std::filesystem::path& folder, std::string_view name);

}  // namespace hub
