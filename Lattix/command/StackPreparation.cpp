#include "Lattix/command/StackPreparation.h"

#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/trust/StackIdentity.h"
#include "Lattix/command/SharedLanePublication.h"

#include <spdlog/logger.h>

#include <chrono>

namespace lattix {

std::optional<std::string> StackPreparation::resolveDataDirectory(const std::optional<std::string>& argument,
                                                                  const kyr::KyrHome::Environment& environment) {
  if (argument && !argument->empty()) return argument;
  if (auto it = environment.find("LATTIX_DATA_DIR"); it != environment.end() && !it->second.empty()) {
    return it->second;
  }
  try {
    if (auto home = kyr::KyrHome::fromEnvironment(environment)) {
      return kyr::PrivateFile::path(home->lattixDataDirectory());
    }
  } catch (const std::exception&) {
    // An unusable home was refused by the stack mode already; here it only
    // means no home.
  }
  return std::nullopt;
}

LaneResolver StackPreparation::prepareStack(const kyr::StackMode& mode, const kyr::KyrHome::Environment& environment,
                                            spdlog::logger& logger) {
  if (!mode.isLocal()) return LaneResolver(mode, nullptr);
  std::optional<kyr::KyrHome> home;
  try {
    home = kyr::KyrHome::fromEnvironment(environment);
  } catch (const std::exception&) {
  }
  if (!home) return LaneResolver(mode, nullptr);

  try {
    home->ensureSecret(kyr::StackIdentity::stack());
    std::vector<kyr::KyrApp> apps = home->registeredApps();
    const auto& shared = kyr::KyrLanes::shared();
    apps.insert(apps.end(), shared.begin(), shared.end());
    const kyr::KyrLanes lanes =
        kyr::KyrLanes::ensure(*home, apps, kyr::StackIdentity::stack(), std::chrono::system_clock::now());

    publishSharedLanes(lanes);

    std::string line = "Lanes:";
    for (const auto& app : lanes.apps()) {
      const auto id = lanes.id(app);
      line += " " + app.rawValue() + "=" + (id ? id->rawValue() : std::string("?"));
    }
    logger.info("{}", line);
  } catch (const std::exception& error) {
    logger.error("Lanes: could not prepare ~/.dov for the shared index: {}", error.what());
    return LaneResolver(mode, nullptr);
  }
  auto registry = std::make_shared<const kyr::KyrLaneRegistry>(*home, std::chrono::seconds(2));
  return LaneResolver(mode, std::move(registry));
}

}  // namespace lattix
