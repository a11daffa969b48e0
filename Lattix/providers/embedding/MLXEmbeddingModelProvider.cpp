#include "Lattix/providers/embedding/MLXEmbeddingModelProvider.h"

#include <spdlog/logger.h>

namespace lattix {

namespace {
EmbedderHealth::Phase healthPhase(embedder::EmbedderStatus::Phase phase) {
  using Phase = embedder::EmbedderStatus::Phase;
  switch (phase) {
    case Phase::idle: return EmbedderHealth::Phase::idle;
    case Phase::downloading: return EmbedderHealth::Phase::downloading;
    case Phase::loading: return EmbedderHealth::Phase::loading;
    case Phase::ready: return EmbedderHealth::Phase::ready;
    case Phase::failed: return EmbedderHealth::Phase::failed;
  }
  return EmbedderHealth::Phase::idle;
}
}  // namespace

MLXEmbeddingModelProvider::MLXEmbeddingModelProvider(std::string_view modelId,
                                                     std::optional<std::filesystem::path> modelsHome)
    : embedder_(modelId, modelsHome) {
  const auto& source = embedder_.profile().source;
  std::string place;
  if (const auto* directory = std::get_if<embedder::Profile::Directory>(&source)) {
    place = "put the model's files in " + directory->folder.string();
  } else {
    const auto& hub = std::get<embedder::Profile::Hub>(source);
    place = "put a snapshot of " + hub.id + (hub.revision ? " at " + *hub.revision : std::string()) + " in " +
            (modelsHome ? (*modelsHome / "models" / hub.id).string() : std::string("the hub cache")) +
            " or name a model folder with --mlx-model";
  }
  remedy_ = ". To embed on this machine, " + place +
            "; to embed through the hosted API instead, save MISTRAL_API_KEY in the stack home's "
            "keys/providers.json and start Lattix without --use-mlx.";
}

MLXEmbeddingModelProvider::~MLXEmbeddingModelProvider() {
  std::lock_guard guard(warmupsLock_);
  for (auto& warmup : warmups_) warmup.wait();
}

void MLXEmbeddingModelProvider::acquirePreprocessSlot() { preprocessSlots_.acquire(); }

void MLXEmbeddingModelProvider::releasePreprocessSlot() { preprocessSlots_.release(); }

std::optional<std::string> MLXEmbeddingModelProvider::vectorSpace() const { return embedder_.profile().vectorSpace; }

std::optional<EmbedderHealth> MLXEmbeddingModelProvider::health() const {
  const auto status = embedder_.status();
  std::optional<std::string> error = status.error;
  if (error && status.phase == embedder::EmbedderStatus::Phase::failed) *error += remedy_;
  return EmbedderHealth{status.model,      status.revision, status.vectorSpace, healthPhase(status.phase),
                        status.fraction, std::move(error)};
}

void MLXEmbeddingModelProvider::warmup() noexcept {
  try {
    embedder_.warmup();
  } catch (...) {
    // Shows as phase "failed" with the embedder's error in the next health.
  }
}

void MLXEmbeddingModelProvider::startBackgroundWarmup() {
  std::lock_guard guard(warmupsLock_);
  // Finished warm-ups leave the list; at most the running ones stay.
  std::erase_if(warmups_, [](const std::future<void>& warmup) {
    return warmup.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  warmups_.push_back(std::async(std::launch::async, [this] { warmup(); }));
}

EmbeddingResult MLXEmbeddingModelProvider::run(const std::vector<std::string>& texts, spdlog::logger& logger,
                                               EmbeddingRole role) {
  const EmbedderHealth seen = *health();
  switch (seen.phase) {
    case EmbedderHealth::Phase::ready:
      break;
    case EmbedderHealth::Phase::idle:
    case EmbedderHealth::Phase::failed:
      startBackgroundWarmup();
      throw EmbedderNotReady(seen);
    case EmbedderHealth::Phase::downloading:
    case EmbedderHealth::Phase::loading:
      throw EmbedderNotReady(seen);
  }
  const auto usage = embedder_.embedWithUsage(
      texts, role == EmbeddingRole::query ? embedder::Role::query : embedder::Role::document);
  if (!loggedModelReady_.exchange(true)) {
    logger.info("MLX embedding model ready: {} ({})", embedder_.profile().model(), embedder_.profile().vectorSpace);
  }
  EmbeddingResult result;
  for (std::size_t i = 0; i < usage.embeddings.size(); ++i) {
    result.result.push_back(
        EmbeddingData{"embedding", EmbeddingOutput::floats(usage.embeddings[i]), static_cast<std::int64_t>(i)});
  }
  result.usage.promptTokens = usage.promptTokens;
  result.usage.totalTokens = usage.promptTokens;
  result.usage.completionTokens = 0;
  return result;
}

}  // namespace lattix
