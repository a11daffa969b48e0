#include "Quib/core/Orlanza.h"

#include <chrono>

namespace quib {

OrlanzaTone OrlanzaTone::from(const std::vector<OrlanzaAdjustment>&) { return OrlanzaTone{}; }

void Orlanza::park(const std::vector<std::pair<float, Partition>>& data, const QuibRequest& request) {
  const auto now = std::chrono::system_clock::now();
  cache_.write([&](std::optional<OrlanzaRegistry>& registry) {
    if (!registry) registry = OrlanzaRegistry{};
    auto& parked = registry->parked[QuibRegistry::Owner{request.ownerId}];
    for (const auto& [score, partition] : data) parked.push_back({partition, score, now});
  });
  logger_.debug("Parked " + std::to_string(data.size()) + " partition(s) for owner " + request.ownerId,
                request.requestID);
}

}  // namespace quib
