// The builders of the two services' launch specs, and the rule by which a
// child inherits environment variables from its parent.
//
// A child inherits only the listed names and prefixes, never KYR_HOME, the
// services' data-folder and node variables, or any name ending in
// "_API_KEY"; the builders then set KYR_HOME to the home and HF_HOME to its
// model cache. The builders never fail and touch the file system only to
// read kyr/config.json when no configuration is given. Pure functions, safe
// from any thread.
#pragma once

#include "Kyr/home/KyrConfig.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/supervisor/LaunchSpec.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

// The memory service's own launch choices.
struct LattixLaunchOptions {
  bool useMLX = false;                                                // "--use-mlx"
  std::optional<std::string> graphBackend = std::nullopt;             // "--graph-backend"; else the configured one
  std::optional<std::string> mlxModel = std::nullopt;                 // "--mlx-model"
  std::optional<std::string> graphModel = std::nullopt;               // "--graph-model"
  std::optional<std::filesystem::path> dataDirectory = std::nullopt;  // replaces the configured one
  std::optional<KyrPorts> ports = std::nullopt;                       // replaces both configured ports
  bool mothership = false;                                            // points Lattix at Quib's gRPC port
  std::vector<std::string> extraArguments = {};                       // appended last

  friend bool operator==(const LattixLaunchOptions&, const LattixLaunchOptions&) = default;
};

struct LaunchSpecs {
  LaunchSpecs() = delete;
  using Environment = std::map<std::string, std::string>;

  static constexpr std::array<std::string_view, 11> inheritedNames = {
      "PATH", "HOME",           "USER",         "LOGNAME",          "SHELL", "TMPDIR", "LANG",
      "TZ",   "XDG_CACHE_HOME", "SUPABASE_URL", "SUPABASE_ANON_KEY"};
  static constexpr std::array<std::string_view, 6> inheritedPrefixes = {"LC_",   "HF_",     "MLX_",
                                                                        "QUIB_", "LATTIX_", "BREVANT_"};
  static constexpr std::array<std::string_view, 4> neverInherited = {"KYR_HOME", "LATTIX_NODE_ID", "QUIB_DATA_DIR",
                                                                     "LATTIX_DATA_DIR"};

  // Whether a variable of this name passes to a child.
  static bool isInherited(std::string_view name) noexcept;
  // The entries of `environment` whose names pass, values unchanged.
  static Environment inherited(const Environment& environment);

  // Quib's spec: "quib --host 127.0.0.1 --port P --grpc-port G --data-dir D".
  // A null `config` reads kyr/config.json now; a null `executable` is
  // <home>/kyr/bin/KyrServer, a null `workingDirectory` <home>/kyr. A
  // `buildID` sets KYR_QUIB_BUILD.
  static LaunchSpec quib(const KyrHome& home, const std::optional<KyrConfig>& config,
                         const std::optional<std::filesystem::path>& executable,
                         const std::optional<std::filesystem::path>& workingDirectory,
                         const std::optional<std::string>& buildID, const StackIdentity& challenge,
                         const Environment& inherited);

  // Lattix's spec from the configuration and `options`; `quibPorts` gives
  // the mothership's gRPC port when known.
  static LaunchSpec lattix(const KyrHome& home, const std::optional<KyrConfig>& config,
                           const std::optional<std::filesystem::path>& executable,
                           const std::optional<KyrPorts>& quibPorts, const LattixLaunchOptions& options,
                           const std::optional<std::filesystem::path>& workingDirectory, const StackIdentity& challenge,
                           const Environment& inherited);

  // The environment every child gets: the inherited entries, KYR_HOME and
  // HF_HOME of `home`.
  static Environment serviceEnvironment(const KyrHome& home, const Environment& inherited);
};

}  // namespace kyr
