#include "Quib/testing/Router.h"

namespace quib::testing {

nlohmann::json Router::body(std::size_t index) const {
  return nlohmann::json::parse(vendors.server.requests().at(index).body);
}

std::int64_t Router::requestsCounted(const std::string& model) const {
  return metrics.count(ModelProvider::requestsCounter, {{"model", model}});
}

}  // namespace quib::testing
