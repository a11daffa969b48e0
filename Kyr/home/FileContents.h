// Reading a small file of the stack home whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kyr {

// The file's bytes, or nothing when it cannot be opened or read (missing,
// a folder, no permission). Links are followed. Safe from any thread.
std::optional<std::string> readFileContents(const std::filesystem::path& path);

}  // namespace kyr
