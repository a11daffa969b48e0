// BrevantEmbedder: turns texts into vectors on this machine with one
// embedding profile.
//
// On first use it finds (or fetches) the model's snapshot through the hub
// downloader, loads it through the embedding-model loader and keeps it for
// its whole life. Texts are encoded with the role's instruction, cut to the
// profile's token budget, ordered by length and run in batches of at most
// maxInputsPerBatch(); the vectors come back in input order.
//
// Status: a snapshot readable at any time from any thread without waiting.
// Phases: idle → downloading (hub source) → loading → ready, or failed; a
// failed load is tried again by the next call.
//
// Thread-safety: every member may be called from any thread. Callers that
// need the model while it loads wait for that one load; embedding calls share
// the model one batch at a time, each receiving exactly its own vectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embedder/EmbeddingProfile.h"
#include "embedder/TokenFraming.h"
#include "embedding_models/ModelContainer.h"
#include "platform/json/Codec.h"

namespace embedder {

struct EmbedderStatus {
  enum class Phase { idle, downloading, loading, ready, failed };

  std::string model;
  std::optional<std::string> revision;
  std::string vectorSpace;
  Phase phase = Phase::idle;
  std::optional<double> fraction;  // download progress 0...1 while downloading
  std::optional<std::string> error;

  bool operator==(const EmbedderStatus&) const = default;
  static std::string_view rawValue(Phase phase) noexcept;
  void encode(platform::json::Encoder& out) const;
  static EmbedderStatus decode(const platform::json::Decoder& in);
};

class BrevantEmbedder {
 public:
  using Profile = embedder::Profile;
  using Role = embedder::Role;
  using Status = EmbedderStatus;

  struct Usage {
    std::vector<Vector> embeddings;
    std::int64_t promptTokens = 0;  // ids fed to the model, padding excluded
  };

  /// The snapshot files fetched for a hub source.
  static const std::vector<std::string>& snapshotPatterns();
  /// Process-wide settings, read once from BREVANT_MAX_BATCH (default 8),
  /// BREVANT_CACHE_LIMIT (20 MiB) and BREVANT_CACHE_CLEAR_INTERVAL (32).
  static std::int64_t maxInputsPerBatch();
  static std::int64_t cacheLimitBytes();
  static std::int64_t cacheClearInterval();
  /// A setting's value: a decimal integer with an optional sign, nothing
  /// else; otherwise `fallback`.
  static std::int64_t settingValue(const char* text, std::int64_t fallback);

  /// Loads nothing. `modelsHome`: the folder under which snapshots are found
  /// and fetched; absent, the default hub locations.
  BrevantEmbedder(Profile profile, std::optional<std::filesystem::path> modelsHome);
  /// The profile Profile::resolve gives for `modelId`.
  BrevantEmbedder(std::string_view modelId, std::optional<std::filesystem::path> modelsHome);
  BrevantEmbedder(const BrevantEmbedder&) = delete;
  BrevantEmbedder& operator=(const BrevantEmbedder&) = delete;

  const Profile& profile() const noexcept { return profile_; }
  Status status() const;

  /// One vector per text, in input order. Throws the load's error, an
  /// EmbedderFailure or the model's error.
  std::vector<Vector> embed(const std::vector<std::string>& texts, Role role);
  Usage embedWithUsage(const std::vector<std::string>& texts, Role role);
  /// Loads the model and embeds one short query.
  void warmup();
  /// Empties the array layer's buffer cache; the model stays loaded.
  void trimMemory();

  /// Successful calls since the buffer cache was last emptied.
  std::int64_t requestsSinceCacheClear() const;

 private:
  struct Loaded {
    std::shared_ptr<embedding_models::ModelContainer> container;
    std::filesystem::path folder;
  };

  std::shared_ptr<embedding_models::ModelContainer> container();
  Loaded load();
  std::filesystem::path snapshotDirectory();
  void setStatus(Status::Phase phase, std::optional<double> fraction, std::optional<std::string> error);
  void countSuccessfulCall();

  const Profile profile_;
  const std::optional<std::filesystem::path> modelsHome_;

  mutable std::mutex statusLock_;
  Status status_;

  mutable std::mutex lock_;  // guards the fields below
  std::shared_ptr<embedding_models::ModelContainer> loadedContainer_;
  std::optional<std::shared_future<Loaded>> loadingTask_;
  embedding_models::Tokenizer cachedTokenizer_;
  std::optional<TokenFrame> tokenFrame_;
  std::map<Role, std::string> snapshotPrompts_;
  std::int64_t requestsSinceCacheClear_ = 0;
};

/// Whether the model that `modelId` names can be loaded without the network:
/// its folder, or a complete local snapshot serving its revision under
/// `modelsHome` (the embedder's lookup roots). Never fails.
bool hasLocalModel(std::string_view modelId, const std::filesystem::path& modelsHome) noexcept;

/// The instructions of a snapshot's "config_sentence_transformers.json":
/// "prompts"."query" for queries, "document" (else "passage") for
/// documents. Empty when the file is missing or unreadable.
std::map<Role, std::string> snapshotPrompts(const std::filesystem::path& folder);

}  // namespace embedder
