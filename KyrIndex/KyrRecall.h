// What an app receives when it recalls from its memory: the hits of one
// search with what the knowledge graph contributed (KyrRecall), and a hit
// paired with the app's own value decoded from its record (Match).
//
// Plain values, read-only once built.
#pragma once

#include "Kyr/records/KyrRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

struct KyrRecall {
  struct Hit {
    std::string documentID;
    std::string partitionID;
    std::string text;
    float distance = 0;  // the score Lattix reported, unchanged
    std::optional<std::string> name;
    std::optional<std::string> groupID;
    std::optional<KyrRecord> record;
    std::optional<std::string> url;

    // A hit's identity among hits: its partition.
    const std::string& id() const noexcept { return partitionID; }
    // The picture region the url's fragment (after its first "#") names.
    std::optional<KyrRecord::Region> region() const;
  };

  struct Trace {
    std::vector<std::string> matchedEntityNames;
    std::int64_t expandedDocumentCount = 0;
    friend bool operator==(const Trace&, const Trace&) = default;
  };

  template <class Value>
  struct Match {
    Value value;
    Hit hit;
  };

  std::vector<Hit> hits;
  Trace trace;
};

}  // namespace kyr
