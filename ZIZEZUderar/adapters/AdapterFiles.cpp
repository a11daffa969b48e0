#include "ZIZEZUderar/adapters/AdapterFiles.h"

#include <cerrno>
#include <system_error>

#include "Kyr/home/FileContents.h"

namespace zizezuderar {

std::string readAdapterFile(const std::filesystem::path& path) {
  errno = 0;
  auto bytes = kyr::readFileContents(path);
  if (!bytes) {
    throw std::system_error(errno != 0 ? errno : ENOENT, std::generic_category(), "cannot read " + path.string());
  }
  return std::move(*bytes);
}

}  // namespace zizezuderar
