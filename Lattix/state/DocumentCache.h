// Every document record of the node in memory, keyed by id, so searches,
// listings and group building never read document files. No capacity and
// no eviction: its owner adds and removes entries with the documents.
//
// Any thread may use it: lookups share the read lock; each change (a whole
// batch included) takes the write lock once.
#pragma once

#include "Lattix/state/LockBoxes.h"
#include "Lattix/records/Document.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

class DocumentCache {
 public:
  std::optional<Document> get(const std::string& id) const;
  // Stores each under its id; later entries of the list win.
  void cacheBatch(const std::vector<Document>& documents);
  void remove(const std::string& id);
  void replaceAll(std::map<std::string, Document> documents);

 private:
  ReadWriteValue<std::map<std::string, Document>> store_;
};

}  // namespace lattix
