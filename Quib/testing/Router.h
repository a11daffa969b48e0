// A provider router wired to the vendors' loopback stand-in and a scripted
// on-device runner, with its own metrics. Owned by one test.
#pragma once

#include "Quib/providers/ModelProvider.h"
#include "Quib/testing/ScriptedLocalInference.h"
#include "Quib/testing/Vendors.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace quib::testing {

struct Router {
  Vendors vendors;
  Metrics metrics;
  std::shared_ptr<ScriptedLocalInference> local = std::make_shared<ScriptedLocalInference>();
  ModelProvider provider{vendors.log.logger(), local,
                         {vendors.endpoints(), &vendors.keys(), vendors.environment(), &metrics}};

  const ModelProvider::Logger& logger() const { return vendors.log.logger(); }
  // The body of the stand-in's `index`-th request, parsed.
  nlohmann::json body(std::size_t index = 0) const;
  std::int64_t requestsCounted(const std::string& model) const;
};

}  // namespace quib::testing
