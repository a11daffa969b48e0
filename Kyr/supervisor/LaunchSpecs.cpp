#include "Kyr/supervisor/LaunchSpecs.h"

#include "Kyr/home/PrivateFile.h"

#include <algorithm>

namespace kyr {
namespace {

template <class List>
bool contains(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::filesystem::path executableOr(const KyrHome& home, const std::optional<std::filesystem::path>& executable) {
  return executable ? *executable : home.serverBinary();
}

std::filesystem::path workingDirectoryOr(const KyrHome& home,
                                         const std::optional<std::filesystem::path>& workingDirectory) {
  return workingDirectory ? *workingDirectory : home.kyrDirectory();
}

}  // namespace

bool LaunchSpecs::isInherited(std::string_view name) noexcept {
  if (contains(neverInherited, name) || name.ends_with("_API_KEY")) return false;
  if (contains(inheritedNames, name)) return true;
  return std::any_of(inheritedPrefixes.begin(), inheritedPrefixes.end(),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

LaunchSpecs::Environment LaunchSpecs::inherited(const Environment& environment) {
  Environment passed;
  for (const auto& [name, value] : environment) {
    if (isInherited(name)) passed.emplace(name, value);
  }
  return passed;
}

LaunchSpecs::Environment LaunchSpecs::serviceEnvironment(const KyrHome& home, const Environment& inherited) {
  Environment environment = LaunchSpecs::inherited(inherited);
  environment["KYR_HOME"] = PrivateFile::path(home.root());
  environment["HF_HOME"] = PrivateFile::path(home.huggingFaceHome());
  return environment;
}

LaunchSpec LaunchSpecs::quib(const KyrHome& home, const std::optional<KyrConfig>& config,
                             const std::optional<std::filesystem::path>& executable,
                             const std::optional<std::filesystem::path>& workingDirectory,
                             const std::optional<std::string>& buildID, const StackIdentity& challenge,
                             const Environment& inherited) {
  KyrConfig settings = config ? *config : KyrConfig::load(home);
  KyrPorts ports = settings.quibPorts();
  LaunchSpec spec;
  spec.role = LaunchSpec::Role::quib;
  spec.executable = executableOr(home, executable);
  spec.arguments = {"quib",
                    "--host",
                    "127.0.0.1",
                    "--port",
                    std::to_string(ports.http),
                    "--grpc-port",
                    std::to_string(ports.grpc),
                    "--data-dir",
                    PrivateFile::path(settings.quibDataDirectory(home))};
  spec.environment = serviceEnvironment(home, inherited);
  if (buildID) spec.environment["KYR_QUIB_BUILD"] = *buildID;
  spec.workingDirectory = workingDirectoryOr(home, workingDirectory);
  spec.ports = ports;
  spec.runRecord = home.quibRunRecord();
  spec.logFile = home.quibLogFile();
  spec.challenge = challenge;
  return spec;
}

LaunchSpec LaunchSpecs::lattix(const KyrHome& home, const std::optional<KyrConfig>& config,
                               const std::optional<std::filesystem::path>& executable,
                               const std::optional<KyrPorts>& quibPorts, const LattixLaunchOptions& options,
                               const std::optional<std::filesystem::path>& workingDirectory,
                               const StackIdentity& challenge, const Environment& inherited) {
  KyrConfig settings = config ? *config : KyrConfig::load(home);
  KyrPorts ports = options.ports ? *options.ports : settings.lattixPorts();
  std::vector<std::string> arguments = {
      "lattix", "--host", "127.0.0.1", "--port", std::to_string(ports.http), "--grpc-port", std::to_string(ports.grpc)};
  if (options.mothership) {
    std::int64_t mothershipPort = quibPorts ? quibPorts->grpc : settings.quibPorts().grpc;
    arguments.insert(arguments.end(),
                     {"--mothership-host", "127.0.0.1", "--mothership-grpc-port", std::to_string(mothershipPort)});
  }
  arguments.push_back("--data-dir");
  arguments.push_back(
      PrivateFile::path(options.dataDirectory ? *options.dataDirectory : settings.lattixDataDirectory(home)));
  auto graphBackend = options.graphBackend ? options.graphBackend : settings.lattix.graphBackend;
  if (graphBackend) arguments.insert(arguments.end(), {"--graph-backend", *graphBackend});
  if (options.useMLX) arguments.push_back("--use-mlx");
  if (options.mlxModel) arguments.insert(arguments.end(), {"--mlx-model", *options.mlxModel});
  if (options.graphModel) arguments.insert(arguments.end(), {"--graph-model", *options.graphModel});
  arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());

  LaunchSpec spec;
  spec.role = LaunchSpec::Role::lattix;
  spec.executable = executableOr(home, executable);
  spec.arguments = std::move(arguments);
  spec.environment = serviceEnvironment(home, inherited);
  spec.workingDirectory = workingDirectoryOr(home, workingDirectory);
  spec.ports = ports;
  spec.runRecord = home.lattixRunRecord();
  spec.logFile = home.lattixLogFile();
  spec.challenge = challenge;
  return spec;
}

}  // namespace kyr
