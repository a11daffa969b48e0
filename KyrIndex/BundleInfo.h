// What an app's bundle declares about itself in Contents/Info.plist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kyr {

// The bundle's "CFBundleShortVersionString" when the information file holds
// it as text; nothing when the file is missing, unreadable or lacks it.
std::optional<std::string> bundleShortVersion(const std::filesystem::path& bundle);

}  // namespace kyr
