// Memory policies for work that keeps memory resident, and measuring what a
// loaded model needs for a prompt.
//
// Wired-memory tickets (array/WiredMemory.h) run under these policies. Each
// answers the limit to apply for a baseline and the sizes of its active
// tickets, and whether one more ticket may start:
//   WiredSumPolicy    the baseline plus every active size, bounded by the cap
//                     (or the recommended working-set size);
//   WiredMaxPolicy    the largest of the baseline and the active sizes;
//   WiredFixedPolicy  a fixed limit;
//   WiredBudgetPolicy the sum plus a base amount, bounded like the sum;
//                     budgets are the same policy when their ids are equal.
// The sum and budget policies admit a ticket while the new total stays
// within their bound; the others always admit.
//
// `tuneWiredMemory` measures one prefill of a synthetic prompt (the seed
// text repeated until it encodes to enough tokens), of a prepared input or
// of a user input (prepared by the context's processor): the caches are
// made, checked against and brought in line with the parameters' cache plan
// as a generation would. It reports weight bytes, key-value cache bytes
// after the prefill, the working space beyond both at the peak, and the
// prefill step. It runs the model on the caller's thread: call it where
// nothing else uses the model (inside the container's perform).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/generate/ModelContext.h"
#include "ZIZEZUderar/loading/UserInput.h"
#include "ZIZEZUderar/model/LMInput.h"

namespace zizezuderar {

struct WiredSumPolicy {
  std::optional<std::int64_t> cap;
  std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const;
  bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes, std::int64_t newSize) const;
  bool operator==(const WiredSumPolicy&) const = default;
};

struct WiredMaxPolicy {
  std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const;
  bool canAdmit(std::int64_t, const std::vector<std::int64_t>&, std::int64_t) const { return true; }
  bool operator==(const WiredMaxPolicy&) const = default;
};

struct WiredFixedPolicy {
  std::int64_t bytes = 0;
  std::int64_t limit(std::int64_t, const std::vector<std::int64_t>&) const { return bytes; }
  bool canAdmit(std::int64_t, const std::vector<std::int64_t>&, std::int64_t) const { return true; }
  bool operator==(const WiredFixedPolicy&) const = default;
};

class WiredBudgetPolicy {
 public:
  /// A negative base is stored as 0.
  WiredBudgetPolicy(std::int64_t baseBytes, std::optional<std::int64_t> cap, std::string identifier);
  std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const;
  bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes, std::int64_t newSize) const;
  const std::string& identifier() const noexcept { return identifier_; }
  std::int64_t baseBytes() const noexcept { return baseBytes_; }
  bool operator==(const WiredBudgetPolicy& other) const { return identifier_ == other.identifier_; }

 private:
  std::string identifier_;
  std::int64_t baseBytes_;
  std::optional<std::int64_t> cap_;
};

struct WiredMemoryMeasurement {
  std::int64_t weightBytes = 0;
  std::int64_t kvBytes = 0;
  std::int64_t workspaceBytes = 0;
  std::int64_t peakActiveBytes = 0;
  std::int64_t tokenCount = 0;
  std::int64_t prefillStepSize = 0;
  std::int64_t totalBytes() const noexcept;
};

/// `count` ids of the seed text repeated (padded with the end-of-sequence,
/// else unknown, else 0 id).
std::vector<TokenId> syntheticPromptTokens(std::int64_t count, const Tokenizer& tokenizer, const std::string& seedText);

WiredMemoryMeasurement tuneWiredMemory(const ModelContext& context, std::int64_t tokenCount,
                                       const GenerateParameters& parameters, const std::string& seedText,
                                       bool resetPeakMemory);
WiredMemoryMeasurement tuneWiredMemory(const LMInput& input, const ModelContext& context,
                                       const GenerateParameters& parameters, bool resetPeakMemory);
/// Prepares the user input with the context's processor first.
WiredMemoryMeasurement tuneWiredMemory(const UserInput& input, const ModelContext& context,
                                       const GenerateParameters& parameters, bool resetPeakMemory);

}  // namespace zizezuderar
