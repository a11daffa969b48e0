// The graph-extraction status the extractor routes and the health answer
// report: the extraction gate's state, the code-relation queue's counters and
// the ML runtime's memory counters.
//
// JSON (camelCase keys, in this order): "enabled", "backend", "model"
// (when the backend has one), "loaded", "reading", "waiting", "yieldingTo",
// "readings", "lastReadingSeconds" (after the first reading),
// "idleReleaseSeconds", "relationsPending", "relationsRead",
// "relationsDropped", "gpu" (when the runtime has a GPU). Absent members are
// left out; on reading, missing or null means absent. Plain value.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

struct NodeGPU {
  std::int64_t activeBytes = 0;
  std::int64_t cacheBytes = 0;
  std::int64_t peakBytes = 0;

  void encode(platform::json::Encoder& out) const;
  static NodeGPU decode(const platform::json::Decoder& in);
  friend bool operator==(const NodeGPU&, const NodeGPU&) = default;
};

struct ExtractorStatus {
  bool enabled = false;
  std::string backend;
  std::optional<std::string> model;
  bool loaded = false;
  bool reading = false;
  std::int64_t waiting = 0;
  std::vector<std::string> yieldingTo;
  std::int64_t readings = 0;
  std::optional<double> lastReadingSeconds;
  std::int64_t idleReleaseSeconds = 0;
  std::int64_t relationsPending = 0;
  std::int64_t relationsRead = 0;
  std::int64_t relationsDropped = 0;
  std::optional<NodeGPU> gpu;

  void encode(platform::json::Encoder& out) const;
  static ExtractorStatus decode(const platform::json::Decoder& in);
  friend bool operator==(const ExtractorStatus&, const ExtractorStatus&) = default;
};

}  // namespace lattix
