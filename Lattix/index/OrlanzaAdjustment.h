// The steering record of one per-document index search: the candidates'
// distances before and after re-sorting, the distance threshold in force
// and one entry per candidate. Plain value.
//
// The record itself is never written out. Its entries are, in JSON
// {"partition_id", "original_distance", "adjusted_distance", "threshold"},
// all required when decoding; keys they do not know are ignored.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lattix {

struct OrlanzaAdjustment {
  struct Entry {
    std::string partitionId;
    float originalDistance = 0;
    float adjustedDistance = 0;
    float threshold = 0;

    void encode(platform::json::Encoder& out) const;
    static Entry decode(const platform::json::Decoder& in);
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::int64_t partitionCount = 0;
  std::vector<std::string> original;  // distances as "%.4f" text
  std::vector<std::string> inferred;
  float pqDistanceThreshold = 0;
  std::vector<Entry> entries;

  friend bool operator==(const OrlanzaAdjustment&, const OrlanzaAdjustment&) = default;
};

}  // namespace lattix
