#include "Lattix/policy/ExtractionPolicyStore.h"

#include "Lattix/logging/ServiceLogging.h"
#include "Lattix/files/FilePersistence.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <optional>

namespace lattix {
namespace {

constexpr const char* policyKey = "graph-extraction-policy";

// The cached policy, the one piece of process-wide state of this file.
struct PolicyState {
  std::mutex lock;
  std::optional<ExtractionPolicy> policy;
};

PolicyState& state() {
  static PolicyState held;
  return held;
}

std::shared_ptr<spdlog::logger> policyLogger() {
  static const auto logger = serviceLogger("lattix-policy");
  return logger;
}

}  // namespace

ExtractionPolicy ExtractionPolicyStore::current() {
  auto& held = state();
  {
    std::lock_guard guard(held.lock);
    if (held.policy) return *held.policy;
  }
  FilePersistence file(policyKey, policyLogger());
  auto loaded = file.restore<ExtractionPolicy>().value_or(ExtractionPolicy::defaultPolicy());
  std::lock_guard guard(held.lock);
  if (!held.policy) held.policy = std::move(loaded);
  return *held.policy;
}

void ExtractionPolicyStore::update(const ExtractionPolicy& policy, const std::shared_ptr<spdlog::logger>& logger) {
  {
    auto& held = state();
    std::lock_guard guard(held.lock);
    held.policy = policy;
  }
  FilePersistence(policyKey, logger).write(policy);
}

}  // namespace lattix
