// Reading the files of an adapter folder whole.
#pragma once

#include <filesystem>
#include <string>

namespace zizezuderar {

/// The file's bytes; throws std::system_error naming the path when it
/// cannot be read.
std::string readAdapterFile(const std::filesystem::path& path);

}  // namespace zizezuderar
