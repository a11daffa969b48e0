// The embedding provider that embeds through the hosted vendor's embeddings
// API ("mistral-embed", 1024 dimensions).
//
// It guards the vendor with three slots: at most three requests talk to the
// vendor at once, queries wait in a priority line that overtakes waiting
// document work, and document work waits in a line of at most 50 callers,
// beyond which it is refused at once with EmbeddingBackpressureError.
// Identical requests in flight (same role, same texts in the same order)
// share one series of vendor calls and its outcome, error included. A request
// sends its texts 256 at a time, one call after another, holding its slot
// throughout. Nothing is retried here. A vendor that cannot be reached, that
// refuses or that answers unreadably fails the call with an UpstreamError,
// and is reported as failing (serviceFailure) until a call succeeds. Without
// a vendor key no call is made: run() fails at once with a 503 UpstreamError
// saying how to set the key, and serviceFailure says the same while no key
// is set.
//
// Thread-safety: every member may be called from any thread; run() blocks
// its caller. Lives for the life of the service.
#pragma once

#include "Lattix/providers/HandOverSlots.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/vendor/NetworkService.h"

#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lattix {

class EmbeddingModelProvider final : public EmbeddingProviding {
 public:
  static constexpr std::string_view model = "mistral-embed";
  static constexpr std::string_view vectorSpaceLabel = "mistral-embed@1024";
  static constexpr std::size_t maxConcurrent = 3;
  static constexpr std::size_t maxNormalWaiters = 50;
  static constexpr std::size_t maxPreprocessConcurrent = 30;
  // Texts per vendor call.
  static constexpr std::size_t vendorBatchSize = 256;

  // A provider with its own vendor client at the configured address.
  explicit EmbeddingModelProvider(std::shared_ptr<spdlog::logger> logger);
  // A provider that calls the vendor through `network`.
  EmbeddingModelProvider(std::shared_ptr<spdlog::logger> logger, NetworkService network);

  void acquirePreprocessSlot() override;
  void releasePreprocessSlot() override;
  EmbeddingResult run(const std::vector<std::string>& texts, spdlog::logger& logger, EmbeddingRole role) override;
  // Always "mistral-embed@1024".
  std::optional<std::string> vectorSpace() const override;
  // Always absent: the vendor's model has no lifecycle here.
  std::optional<EmbedderHealth> health() const override;
  std::optional<std::string> serviceFailure() const override;
  void warmup() noexcept override {}

  // The embedding slots: taken, and callers waiting per line.
  HandOverSlots::Load load() const { return slots_.load(); }

 private:
  // One key's vendor calls, run by the first caller of that key.
  EmbeddingResult embed(const std::vector<std::string>& texts, spdlog::logger& logger, bool priority);
  void removeInflight(const std::string& key);

  std::shared_ptr<spdlog::logger> logger_;
  NetworkService network_;
  HandOverSlots slots_{maxConcurrent, maxNormalWaiters};
  HandOverSlots preprocessSlots_{maxPreprocessConcurrent};
  mutable std::mutex failureMutex_;
  std::optional<std::string> serviceFailure_;
  std::mutex inflightMutex_;
  std::map<std::string, std::shared_future<EmbeddingResult>> inflightTasks_;
};

}  // namespace lattix
