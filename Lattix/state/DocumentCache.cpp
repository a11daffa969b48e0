#include "Lattix/state/DocumentCache.h"

namespace lattix {

std::optional<Document> DocumentCache::get(const std::string& id) const {
  return store_.read([&](const std::map<std::string, Document>& documents) -> std::optional<Document> {
    const auto it = documents.find(id);
    if (it == documents.end()) return std::nullopt;
    return it->second;
  });
}

void DocumentCache::cacheBatch(const std::vector<Document>& documents) {
  store_.write([&](std::map<std::string, Document>& cached) {
    for (const auto& document : documents) cached.insert_or_assign(document.id, document);
  });
}

void DocumentCache::remove(const std::string& id) {
  store_.write([&](std::map<std::string, Document>& cached) { cached.erase(id); });
}

void DocumentCache::replaceAll(std::map<std::string, Document> documents) {
  store_.write([&](std::map<std::string, Document>& cached) { cached = std::move(documents); });
}

}  // namespace lattix
