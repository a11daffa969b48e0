#include "Quib/memory/DocumentPerformance.h"

namespace quib {

void accumulatePerformance(RegistryMutator& registry, const std::map<std::string, DocumentStats>& statistics) {
  if (statistics.empty()) return;
  registry.updateRegistry([&](QuibRegistry& current) { current.addPerformance(statistics); });
}

}  // namespace quib
