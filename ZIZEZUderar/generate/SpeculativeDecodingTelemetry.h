// SpeculativeDecodingTelemetry: the round and call counters of speculative
// decoding, copied into a generation's completion record. A plain value.
#pragma once

#include <cstdint>
#include <optional>

namespace zizezuderar {

struct SpeculativeDecodingTelemetry {
  std::int64_t roundCount = 0;
  std::int64_t draftTokenCount = 0;
  std::int64_t acceptedDraftTokenCount = 0;
  std::int64_t targetModelCallCount = 0;
  std::int64_t draftModelCallCount = 0;
  std::int64_t targetVerifiedTokenCount = 0;
  std::int64_t emittedTokenCount = 0;

  /// One round with one target-model call; draft calls default to the
  /// drafted count.
  void recordRound(std::int64_t drafted, std::int64_t accepted, std::int64_t targetVerified,
                   std::optional<std::int64_t> draftModelCalls = std::nullopt) {
    ++roundCount;
    draftTokenCount += drafted;
    acceptedDraftTokenCount += accepted;
    targetVerifiedTokenCount += targetVerified;
    ++targetModelCallCount;
    draftModelCallCount += draftModelCalls.value_or(drafted);
  }
  void recordGeneratedToken() { ++emittedTokenCount; }
  void discardGeneratedToken() {
    if (emittedTokenCount > 0) --emittedTokenCount;
  }

  bool operator==(const SpeculativeDecodingTelemetry&) const = default;
};

}  // namespace zizezuderar
