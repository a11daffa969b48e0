#include "Kyr/installer/KyrInstallPayload.h"

#include "Kyr/home/EnvFile.h"
#include "Kyr/home/KyrContract.h"
#include "Kyr/home/KyrEnvironmentFile.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "Kyr/installer/ChildOutput.h"
#include "platform/unicode/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kyr {
namespace {

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  std::string text = PrivateFile::path(path);
  return ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(text.c_str(), X_OK) == 0;
}

bool isFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// git's trimmed output for `arguments` in `folder`, or nothing when it
// cannot run or exits with another status than 0.
std::optional<std::string> git(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  std::vector<std::string> command = {"/usr/bin/env", "git", "-C", PrivateFile::path(folder)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto run = ChildOutput::run(command, std::nullopt, false);
  if (!run || run->status != 0) return std::nullopt;
  return std::string(text::trimmingWhitespaceAndNewlines(platform::unicode::repairedUtf8(run->output)));
}

}  // namespace

std::optional<KyrInstallPayload> KyrInstallPayload::bundled(const std::filesystem::path& bundle, std::string appVersion,
                                                            std::map<std::string, std::string> publicEnvironment) {
  std::filesystem::path helpers = bundle / "Contents" / "Helpers";
  std::filesystem::path server = helpers / "KyrServer";
  if (!isExecutableFile(server)) return std::nullopt;
  std::optional<std::filesystem::path> metallib;
  for (const auto& candidate : {helpers / "mlx.metallib", bundle / "Contents" / "Resources" / "mlx.metallib"}) {
    if (isFile(candidate)) {
      metallib = candidate;
      break;
    }
  }
  return KyrInstallPayload{server,
                           metallib,
                           std::move(appVersion),
                           KyrContract::version,
                           std::move(publicEnvironment),
                           KyrInstallSource::bundled,
                           std::nullopt};
}

std::optional<KyrInstallPayload> KyrInstallPayload::fromCheckout(
    const std::filesystem::path& checkout, const std::string& configuration,
    const std::optional<std::map<std::string, std::string>>& publicEnvironment) {
  std::error_code error;
  std::filesystem::path root = std::filesystem::weakly_canonical(checkout, error);
  if (error) root = checkout;
  std::filesystem::path products = root / ".build" / configuration;
  if (!isExecutableFile(products / "KyrServer")) return std::nullopt;
  std::string commit = KyrCheckout::commit(root);
  std::map<std::string, std::string> settings;
  if (publicEnvironment) {
    settings = *publicEnvironment;
  } else {
    const auto& allowed = KyrEnvironmentFile::allowedKeys();
    for (const auto& [key, value] : EnvFile::read(root / ".env")) {
      if (allowed.contains(key) && !value.empty()) settings.emplace(key, value);
    }
  }
  std::optional<std::filesystem::path> metallib;
  if (isFile(products / "mlx.metallib")) metallib = products / "mlx.metallib";
  return KyrInstallPayload{products / "KyrServer",
                           metallib,
                           "Kyr " + commit,
                           KyrContract::version,
                           std::move(settings),
                           KyrInstallSource::local,
                           KyrCheckoutRecord{PrivateFile::path(root), commit, configuration}};
}

bool KyrCheckout::isCheckout(const std::filesystem::path& folder) {
  return isFile(folder / manifestName) && isFile(folder / "Scripts" / "build-servers.sh");
}

std::string KyrCheckout::commit(const std::filesystem::path& folder) {
  auto head = git(folder, {"rev-parse", "--short=12", "HEAD"});
  if (!head || head->empty()) return "unknown";
  auto status = git(folder, {"status", "--porcelain"});
  if (status && !status->empty()) return *head + "-dirty";
  return *head;
}

}  // namespace kyr
