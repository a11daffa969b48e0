#include "Lattix/state/QueryEmbeddingCache.h"

namespace lattix {

std::optional<std::vector<float>> QueryEmbeddingCache::get(const std::string& text) const {
  return store_.read([&](const Store& store) -> std::optional<std::vector<float>> {
    const auto it = store.vectors.find(text);
    if (it == store.vectors.end()) return std::nullopt;
    return it->second;
  });
}

void QueryEmbeddingCache::cache(const std::string& text, std::vector<float> vector) {
  if (vector.empty()) return;
  store_.write([&](Store& store) {
    const auto [it, inserted] = store.vectors.insert_or_assign(text, std::move(vector));
    if (inserted) store.insertionOrder.push_back(text);
    while (store.insertionOrder.size() > capacity_) {
      store.vectors.erase(store.insertionOrder.front());
      store.insertionOrder.pop_front();
    }
  });
}

}  // namespace lattix
