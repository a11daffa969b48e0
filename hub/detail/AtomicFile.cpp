#include "hub/detail/AtomicFile.h"

#include "Kyr/home/PrivateFile.h"
#include "hub/HubError.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace hub::detail {
namespace {

constexpr std::uint16_t fileMode = 0600;
constexpr std::uint16_t folderMode = 0700;

[[noreturn]] void fail(std::string_view step, const std::filesystem::path& path, int error) {
  throw HubError(HubError::Kind::fileSystem,
                 std::string(step) + ": " + path.string() + ": " + std::generic_category().message(error));
}

// Runs one step of the private-file rules, reporting its failure as a
// HubError.
template <typename Step>
void asHubStep(Step&& step) {
  try {
    step();
  } catch (const kyr::PrivateFileError& error) {
    throw HubError(HubError::Kind::fileSystem, error.what());
  }
}

void ensureParent(const std::filesystem::path& target) {
  const auto parent = target.parent_path();
  if (parent.empty() || kyr::PrivateFile::exists(parent)) return;
  asHubStep([&] { kyr::PrivateFile::ensureDirectory(parent, folderMode); });
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  ensureParent(target);
  asHubStep([&] { kyr::PrivateFile::writeAtomically(bytes, target, fileMode); });
}

void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target) {
  ensureParent(target);
  asHubStep([&] { kyr::PrivateFile::copyAtomically(source, target, fileMode); });
}

void replaceWithSymlink(const std::filesystem::path& link, const std::filesystem::path& destination) {
  ensureParent(link);
  // Named after the process and thread, so that concurrent writers never
  // share a temporary link.
  const std::filesystem::path temporary =
      link.parent_path() / ("." + link.filename().string() + ".link-" + std::to_string(::getpid()) + "-" +
                            std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::error_code error;
  std::filesystem::remove(temporary, error);
  std::filesystem::create_symlink(destination, temporary, error);
  if (error) fail("symlink", temporary, error.value());
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const int cause = errno;
    std::filesystem::remove(temporary, error);
    fail("rename", link, cause);
  }
}

}  // namespace hub::detail
