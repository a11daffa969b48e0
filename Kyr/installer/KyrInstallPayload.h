// What the installer is to place in the stack's program folder: the server
// program, optionally the GPU kernel library beside it, and what the
// install record will say about them. A payload comes from an application
// bundle (source "bundled") or from a source checkout's build products
// (source "local"). The builders never throw: a missing or non-executable
// program gives no payload. Plain value.
#pragma once

#include "Kyr/home/KyrInstallRecord.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kyr {

struct KyrInstallPayload {
  std::filesystem::path server;
  std::optional<std::filesystem::path> metallib;
  std::string appVersion;
  std::int64_t contract = 0;
  // Public settings added to kyr.env when it lacks them.
  std::map<std::string, std::string> publicEnvironment;
  KyrInstallSource source = KyrInstallSource::bundled;
  std::optional<KyrCheckoutRecord> checkout;

  // From <bundle>/Contents/Helpers/KyrServer, with mlx.metallib from
  // Contents/Helpers, else Contents/Resources.
  static std::optional<KyrInstallPayload> bundled(const std::filesystem::path& bundle, std::string appVersion,
                                                  std::map<std::string, std::string> publicEnvironment);

  // From <checkout>/.build/<configuration>/KyrServer (links of the
  // checkout resolved); without given settings, the allowed non-empty ones
  // of the checkout's ".env".
  static std::optional<KyrInstallPayload> fromCheckout(
      const std::filesystem::path& checkout, const std::string& configuration,
      const std::optional<std::map<std::string, std::string>>& publicEnvironment = std::nullopt);

  friend bool operator==(const KyrInstallPayload&, const KyrInstallPayload&) = default;
};

// A source checkout of the server programs: a folder with its build script
// Scripts/build-servers.sh and its build products under .build/<config>/.
struct KyrCheckout {
  KyrCheckout() = delete;

  // The build manifest that, with the build script, marks a checkout.
  static constexpr std::string_view manifestName = "CMakeLists.txt";

  static bool isCheckout(const std::filesystem::path& folder);
  // git's 12-digit abbreviation of HEAD, with "-dirty" when the work tree
  // has changes, or "unknown". Never fails; blocks while git runs.
  static std::string commit(const std::filesystem::path& folder);
};

}  // namespace kyr
