#include "Quib/core/FilePersistence.h"

#include "Kyr/home/DataDirectory.h"
#include "Kyr/home/PrivateFile.h"

namespace quib {
namespace fs = std::filesystem;
namespace {

// The service's data directory; the one registry of this file.
kyr::DataDirectory& dataDirectory() {
  static kyr::DataDirectory directory("quib-db");
  return directory;
}

}  // namespace

FilePersistence::FilePersistence(std::string key, std::shared_ptr<spdlog::logger> logger)
    : PrivateStateFile(std::move(key), getDefaultURL(), std::move(logger)) {
  try {
    kyr::PrivateFile::ensureDirectory(getDefaultURL(), 0700);
  } catch (const std::exception& error) {
    logError(error.what());
  }
}

fs::path FilePersistence::getDefaultURL() { return dataDirectory().path(); }

fs::path FilePersistence::configure(const std::optional<std::string>& path) { return dataDirectory().configure(path); }

}  // namespace quib
