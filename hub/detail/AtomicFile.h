// Whole-file replacement for downloaded files, through the stack's private
// file rules (Kyr/home/PrivateFile): the bytes go to a temporary file beside
// the target, are flushed to disk and renamed over the target, so a reader
// (or a later run after a crash) sees the old file or the new one, never a
// part. Files are written with mode 0600; missing parent folders are created
// with mode 0700, existing ones are used as they are.
#pragma once

#include <filesystem>
#include <string_view>

namespace hub::detail {

// Throws HubError fileSystem naming the path and the failed step; a failure
// leaves the target unchanged and no temporary file behind.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The content of `source` (symbolic links followed), written as above.
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Makes `link` a symbolic link to `destination`, replacing what was there.
void replaceWithSymlink(const std::filesystem::path& link, const std::filesystem::path& destination);

}  // namespace hub::detail
