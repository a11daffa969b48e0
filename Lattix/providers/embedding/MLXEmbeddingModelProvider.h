// The embedding provider that computes vectors on this machine with the
// stack's own embedder (embedder::BrevantEmbedder) instead of a hosted API.
//
// It adds a readiness gate: while the model is absent, downloading or
// loading, run() refuses at once with EmbedderNotReady instead of waiting;
// a refused call that finds the model idle or failed starts a load in the
// background. After the first successful call it logs, once, that the model
// is ready. Up to 30 preprocessing slots, waiting in arrival order.
//
// Thread-safety: every member may be called from any thread; run() blocks
// its caller while the embedder works. Background loads are joined when the
// provider is destroyed. Lives for the life of the service.
#pragma once

#include "Lattix/providers/HandOverSlots.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "embedder/BrevantEmbedder.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace lattix {

class MLXEmbeddingModelProvider final : public EmbeddingProviding {
 public:
  static constexpr std::size_t maxPreprocessConcurrent = 30;

  // The embedder of the profile `modelId` resolves to, with snapshots found
  // under `modelsHome`. Nothing is loaded here. Throws std::invalid_argument
  // for a model id that names no repository or folder.
  MLXEmbeddingModelProvider(std::string_view modelId, std::optional<std::filesystem::path> modelsHome);
  ~MLXEmbeddingModelProvider() override;

  void acquirePreprocessSlot() override;
  void releasePreprocessSlot() override;
  EmbeddingResult run(const std::vector<std::string>& texts, spdlog::logger& logger, EmbeddingRole role) override;
  std::optional<std::string> vectorSpace() const override;
  // Always present: the embedder's status; a failed load's error goes on to
  // say how to give the service a model or a vendor key instead.
  std::optional<EmbedderHealth> health() const override;
  // Loads the model and embeds once; a failure is dropped (it shows in
  // health()).
  void warmup() noexcept override;

 private:
  void startBackgroundWarmup();

  embedder::BrevantEmbedder embedder_;
  std::string remedy_;
  std::atomic<bool> loggedModelReady_{false};
  HandOverSlots preprocessSlots_{maxPreprocessConcurrent};
  std::mutex warmupsLock_;
  std::vector<std::future<void>> warmups_;
};

}  // namespace lattix
