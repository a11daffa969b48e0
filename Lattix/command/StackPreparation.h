// What the memory service settles about its stack before it opens its
// store: where it keeps its state, and which lane each caller works in.
//
// Both run once, on the start-up thread, before requests are served.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackMode.h"
#include "Lattix/lanes/LaneResolver.h"

#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace lattix {

struct StackPreparation {
  StackPreparation() = delete;

  // The data directory: the `--data-dir` value when not empty, else
  // LATTIX_DATA_DIR when not empty, else the stack home's kyr/lattix/db,
  // else nothing (the store's default). The result may start with "~".
  static std::optional<std::string> resolveDataDirectory(const std::optional<std::string>& argument,
                                                         const kyr::KyrHome::Environment& environment);

  // On a shared stack: makes sure the stack's own secret exists and every
  // registered app (and every shared app) has a lane, publishes the shared
  // lanes, logs "Lanes: app=id ..." and returns a resolver over the home's
  // lane registry. Open stack, no home, or a home that cannot be prepared
  // (logged at error): a resolver without lanes. Never fails.
  static LaneResolver prepareStack(const kyr::StackMode& mode, const kyr::KyrHome::Environment& environment,
                                   spdlog::logger& logger);
};

}  // namespace lattix
