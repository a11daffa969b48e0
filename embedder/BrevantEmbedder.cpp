#include "embedder/BrevantEmbedder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>

#include "array/Memory.h"
#include "Kyr/home/KyrHome.h"
#include "embedder/HubDownloader.h"
#include "embedder/SnapshotChecks.h"
#include "platform/json/Json.h"

namespace embedder {

namespace fs = std::filesystem;

std::string_view EmbedderStatus::rawValue(Phase phase) noexcept {
  switch (phase) {
    case Phase::idle: return "idle";
    case Phase::downloading: return "downloading";
    case Phase::loading: return "loading";
    case Phase::ready: return "ready";
    case Phase::failed: return "failed";
  }
  return "idle";
}

void EmbedderStatus::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model", model)
      .field("revision", revision)
      .field("vectorSpace", vectorSpace)
      .field("phase", std::string(rawValue(phase)))
      .field("fraction", fraction)
      .field("error", error);
}

EmbedderStatus EmbedderStatus::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  EmbedderStatus status;
  status.model = object.required<std::string>("model");
  status.revision = object.optional<std::string>("revision");
  status.vectorSpace = object.required<std::string>("vectorSpace");
  const auto phaseDecoder = object.member("phase");
  const std::string phase = phaseDecoder.string();
  bool known = false;
  for (Phase candidate : {Phase::idle, Phase::downloading, Phase::loading, Phase::ready, Phase::failed}) {
    if (rawValue(candidate) == phase) {
      status.phase = candidate;
      known = true;
    }
  }
  if (!known) phaseDecoder.failCorrupted("Cannot initialize Phase from invalid String value " + phase);
  status.fraction = object.optional<double>("fraction");
  status.error = object.optional<std::string>("error");
  return status;
}

const std::vector<std::string>& BrevantEmbedder::snapshotPatterns() {
  static const std::vector<std::string> patterns{"*.safetensors", "*.json", "*.txt"};
  return patterns;
}

std::int64_t BrevantEmbedder::settingValue(const char* text, std::int64_t fallback) {
  if (!text || !*text) return fallback;
  std::string_view view(text);
  std::string digits;
  if (view.front() == '+' || view.front() == '-') {
    if (view.front() == '-') digits = "-";
    view.remove_prefix(1);
  }
  if (view.empty() || view.find_first_not_of("0123456789") != std::string_view::npos) return fallback;
  digits += view;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
  return value;
}

std::int64_t BrevantEmbedder::maxInputsPerBatch() {
  // Grouping needs a positive size: values below 1 take the default.
  static const std::int64_t value = [] {
    const std::int64_t read = settingValue(std::getenv("BREVANT_MAX_BATCH"), 8);
    return read >= 1 ? read : 8;
  }();
  return value;
}

std::int64_t BrevantEmbedder::cacheLimitBytes() {
  static const std::int64_t value = settingValue(std::getenv("BREVANT_CACHE_LIMIT"), 20971520);
  return value;
}

std::int64_t BrevantEmbedder::cacheClearInterval() {
  static const std::int64_t value = settingValue(std::getenv("BREVANT_CACHE_CLEAR_INTERVAL"), 32);
  return value;
}

BrevantEmbedder::BrevantEmbedder(Profile profile, std::optional<fs::path> modelsHome)
    : profile_(std::move(profile)), modelsHome_(std::move(modelsHome)) {
  ::setenv("MLX_CUDA_SDPA_CACHE_SIZE", "2048", 0);
  status_ = Status{profile_.model(), profile_.revision(), profile_.vectorSpace, Status::Phase::idle, std::nullopt,
                   std::nullopt};
}

BrevantEmbedder::BrevantEmbedder(std::string_view modelId, std::optional<fs::path> modelsHome)
    : BrevantEmbedder(Profile::resolve(modelId), std::move(modelsHome)) {}

BrevantEmbedder::Status BrevantEmbedder::status() const {
  std::lock_guard guard(statusLock_);
  return status_;
}

void BrevantEmbedder::setStatus(Status::Phase phase, std::optional<double> fraction, std::optional<std::string> error) {
  std::lock_guard guard(statusLock_);
  status_.phase = phase;
  status_.fraction = fraction;
  status_.error = std::move(error);
}

std::int64_t BrevantEmbedder::requestsSinceCacheClear() const {
  std::lock_guard guard(lock_);
  return requestsSinceCacheClear_;
}

std::shared_ptr<embedding_models::ModelContainer> BrevantEmbedder::container() {
  std::promise<Loaded> promise;
  {
    std::unique_lock guard(lock_);
    if (loadedContainer_) return loadedContainer_;
    if (loadingTask_) {
      const std::shared_future<Loaded> task = *loadingTask_;
      guard.unlock();
      return task.get().container;
    }
    loadingTask_ = promise.get_future().share();
  }
  // This caller runs the load; callers arriving meanwhile wait for it.
  try {
    Loaded loaded = load();
    auto prompts = snapshotPrompts(loaded.folder);
    {
      std::lock_guard guard(lock_);
      loadedContainer_ = loaded.container;
      snapshotPrompts_ = std::move(prompts);
      loadingTask_.reset();
    }
    setStatus(Status::Phase::ready, std::nullopt, std::nullopt);
    promise.set_value(loaded);
    return loaded.container;
  } catch (...) {
    std::string description = "unknown error";
    try {
      throw;
    } catch (const std::exception& error) {
      description = error.what();
    } catch (...) {
    }
    {
      std::lock_guard guard(lock_);
      loadingTask_.reset();
    }
    setStatus(Status::Phase::failed, std::nullopt, std::move(description));
    promise.set_exception(std::current_exception());
    throw;
  }
}

fs::path BrevantEmbedder::snapshotDirectory() {
  if (const auto* directory = std::get_if<Profile::Directory>(&profile_.source)) return directory->folder;
  const auto& hub = std::get<Profile::Hub>(profile_.source);
  setStatus(Status::Phase::downloading, 0.0, std::nullopt);
  const HubDownloader downloader =
      modelsHome_ ? HubDownloader(*modelsHome_)
                  : HubDownloader(HubDownloader::defaultHub(),
                                  HubDownloader::snapshotRoots(kyr::KyrHome::processEnvironment(),
                                                               HubDownloader::sharedDownloadBase(), false));
  return downloader.download(hub.id, hub.revision, snapshotPatterns(), false, [this](const ::hub::Progress& progress) {
    const double fraction = progress.fractionCompleted();
    std::lock_guard guard(statusLock_);
    status_.fraction = std::isfinite(fraction) ? std::optional<double>(fraction) : std::nullopt;
  });
}

BrevantEmbedder::Loaded BrevantEmbedder::load() {
  const fs::path folder = snapshotDirectory();
  setStatus(Status::Phase::loading, std::nullopt, std::nullopt);
  const HubClient client = modelsHome_ ? HubDownloader::hub(*modelsHome_) : HubDownloader::defaultHub();
  auto container = embedding_models::loadModelContainer(
      client, embedding_models::ModelConfiguration(embedding_models::ModelConfiguration::Directory{folder}));
  return {std::move(container), folder};
}

BrevantEmbedder::Usage BrevantEmbedder::embedWithUsage(const std::vector<std::string>& texts, Role role) {
  const auto model = container();
  embedding_models::Tokenizer tokenizer;
  std::optional<TokenFrame> frame;
  std::optional<std::string> instruction = profile_.prompt(role);
  {
    std::unique_lock guard(lock_);
    if (!cachedTokenizer_) {
      guard.unlock();
      embedding_models::Tokenizer fetched = model->tokenizer();
      const auto with = fetched->encode("a", true);
      const auto without = fetched->encode("a", false);
      auto probed = TokenFrame::probe(TokenIds(with.begin(), with.end()), TokenIds(without.begin(), without.end()));
      guard.lock();
      cachedTokenizer_ = fetched;
      tokenFrame_ = std::move(probed);
    }
    tokenizer = cachedTokenizer_;
    frame = tokenFrame_;
    if (!instruction) {
      const auto found = snapshotPrompts_.find(role);
      if (found != snapshotPrompts_.end()) instruction = found->second;
    }
  }

  std::vector<TokenIds> encoded;
  encoded.reserve(texts.size());
  std::int64_t promptTokens = 0;
  for (const auto& text : texts) {
    encoded.push_back(encodeInput(*tokenizer, instruction, text, frame, profile_.maxTokens));
    promptTokens += static_cast<std::int64_t>(encoded.back().size());
  }
  const std::int64_t padId = tokenizer->eosToken() ? tokenizer->tokenToId(*tokenizer->eosToken()).value_or(0) : 0;

  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return encoded[a].size() < encoded[b].size(); });

  Usage usage{std::vector<Vector>(texts.size()), promptTokens};
  const auto groupSize = static_cast<std::size_t>(maxInputsPerBatch());
  for (std::size_t start = 0; start < order.size(); start += groupSize) {
    const std::size_t end = std::min(order.size(), start + groupSize);
    std::vector<TokenIds> batch;
    for (std::size_t k = start; k < end; ++k) batch.push_back(encoded[order[k]]);
    auto vectors = model->perform([&](embedding_models::EmbeddingModel& embeddingModel,
                                      const tokenizers::PretrainedTokenizer&) {
      return runBatch(batch, padId, profile_.outputDimension, embeddingModel);
    });
    for (std::size_t k = start; k < end; ++k) usage.embeddings[order[k]] = std::move(vectors[k - start]);
  }
  countSuccessfulCall();
  return usage;
}

void BrevantEmbedder::countSuccessfulCall() {
  const std::int64_t interval = cacheClearInterval();
  if (interval < 1) return;
  std::lock_guard guard(lock_);
  if (++requestsSinceCacheClear_ >= interval) {
    nd::memory::clearCache();
    requestsSinceCacheClear_ = 0;
  }
}

std::vector<Vector> BrevantEmbedder::embed(const std::vector<std::string>& texts, Role role) {
  return embedWithUsage(texts, role).embeddings;
}

void BrevantEmbedder::warmup() { embedWithUsage({"warm up"}, Role::query); }

void BrevantEmbedder::trimMemory() {
  nd::memory::clearCache();
  std::lock_guard guard(lock_);
  requestsSinceCacheClear_ = 0;
}

bool hasLocalModel(std::string_view modelId, const fs::path& modelsHome) noexcept {
  try {
    const Profile profile = Profile::resolve(modelId);
    if (const auto* directory = std::get_if<Profile::Directory>(&profile.source))
      return isMaterialized(directory->folder, BrevantEmbedder::snapshotPatterns());
    const auto& hub = std::get<Profile::Hub>(profile.source);
    return HubDownloader::materializedSnapshot(hub.id, hub.revision, BrevantEmbedder::snapshotPatterns(),
                                               HubDownloader::snapshotRoots(modelsHome, kyr::KyrHome::processEnvironment()))
        .has_value();
  } catch (...) {
    return false;
  }
}

std::map<Role, std::string> snapshotPrompts(const fs::path& folder) {
  std::ifstream in(folder / "config_sentence_transformers.json", std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<Role, std::string> prompts;
  try {
    const nlohmann::json document = platform::json::parse(text);
    if (!document.is_object() || !document.contains("prompts") || !document["prompts"].is_object()) return {};
    const auto& members = document["prompts"];
    const auto text = [&](const char* key) -> std::optional<std::string> {
      if (members.contains(key) && members[key].is_string()) return members[key].get<std::string>();
      return std::nullopt;
    };
    if (auto query = text("query")) prompts[Role::query] = *query;
    if (auto document = text("document")) {
      prompts[Role::document] = *document;
    } else if (auto passage = text("passage")) {
      prompts[Role::document] = *passage;
    }
  } catch (const std::exception&) {
    return {};
  }
  return prompts;
}

}  // namespace embedder
