#include "Lattix/providers/embedding/EmbeddingModelProvider.h"

#include "Lattix/providers/vendor/UpstreamError.h"
#include "platform/crypto/Sha256Stream.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace lattix {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The SHA-256 digest of the role's name and every text, each text after
// its length: equal for identical requests, and small whatever their size.
std::string requestKey(EmbeddingRole role, const std::vector<std::string>& texts) {
  platform::crypto::Sha256Stream digest;
  auto add = [&](std::string_view bytes) {
    digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  };
  add(rawValue(role));
  for (const auto& text : texts) {
    const std::uint64_t length = text.size();
    add({reinterpret_cast<const char*>(&length), sizeof length});
    add(text);
  }
  const auto hash = digest.finish();
  return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

}  // namespace

EmbeddingModelProvider::EmbeddingModelProvider(std::shared_ptr<spdlog::logger> logger)
    : EmbeddingModelProvider(logger, NetworkService(logger, NetworkService::BaseEndpoint::global)) {}

EmbeddingModelProvider::EmbeddingModelProvider(std::shared_ptr<spdlog::logger> logger, NetworkService network)
    : logger_(std::move(logger)), network_(std::move(network)) {}

void EmbeddingModelProvider::acquirePreprocessSlot() { preprocessSlots_.acquire(); }

void EmbeddingModelProvider::releasePreprocessSlot() { preprocessSlots_.release(); }

std::optional<std::string> EmbeddingModelProvider::vectorSpace() const { return std::string(vectorSpaceLabel); }

std::optional<EmbedderHealth> EmbeddingModelProvider::health() const { return std::nullopt; }

std::optional<std::string> EmbeddingModelProvider::serviceFailure() const {
  if (!network_.hasKey()) return UpstreamError::notConfiguredMessage(UpstreamError::embeddingsService);
  std::lock_guard lock(failureMutex_);
  return serviceFailure_;
}

EmbeddingResult EmbeddingModelProvider::run(const std::vector<std::string>& texts, spdlog::logger& logger,
                                            EmbeddingRole role) {
  if (logger.should_log(spdlog::level::debug)) logger.debug("Generating embeddings for {} text(s)", texts.size());

  auto key = requestKey(role, texts);
  std::promise<EmbeddingResult> outcome;
  {
    std::unique_lock lock(inflightMutex_);
    if (auto running = inflightTasks_.find(key); running != inflightTasks_.end()) {
      auto shared = running->second;
      lock.unlock();
      return shared.get();
    }
    inflightTasks_.emplace(key, outcome.get_future().share());
  }

  try {
    auto result = embed(texts, logger, role == EmbeddingRole::query);
    removeInflight(key);
    outcome.set_value(result);
    return result;
  } catch (...) {
    removeInflight(key);
    outcome.set_exception(std::current_exception());
    throw;
  }
}

EmbeddingResult EmbeddingModelProvider::embed(const std::vector<std::string>& texts, spdlog::logger& logger,
                                              bool priority) {
  auto waitStart = Clock::now();
  if (!slots_.acquire(priority ? HandOverSlots::Line::priority : HandOverSlots::Line::bulk)) {
    throw EmbeddingBackpressureError();
  }
  HandOverSlots::Held slot(slots_);

  auto waited = millisecondsSince(waitStart);
  if (waited > 50 && logger.should_log(spdlog::level::info)) {
    logger.info("[timing] embed slot wait {}ms (priority={})", waited, priority ? "true" : "false");
  }

  auto start = Clock::now();
  EmbeddingResult embedded;
  embedded.result.reserve(texts.size());
  std::size_t batches = 0;
  for (std::size_t first = 0; first < texts.size(); first += vendorBatchSize, ++batches) {
    auto last = std::min(texts.size(), first + vendorBatchSize);
    Requests::Embedding::Get request{
        {texts.begin() + static_cast<std::ptrdiff_t>(first), texts.begin() + static_cast<std::ptrdiff_t>(last)},
        std::string(model),
        "float"};
    Requests::Embedding::Get::Result answer;
    try {
      answer = callUpstream(UpstreamError::embeddingsService, [&] { return network_.request(request); });
    } catch (const UpstreamError& failure) {
      // A missing key is reported from the key itself, so it clears as soon
      // as one is saved.
      if (failure.kind() != UpstreamError::Kind::notConfigured) {
        std::lock_guard lock(failureMutex_);
        serviceFailure_ = failure.what();
      }
      throw;
    }
    {
      std::lock_guard lock(failureMutex_);
      serviceFailure_.reset();
    }
    for (auto& item : answer.data) {
      embedded.result.push_back({"embedding", EmbeddingOutput::floats(std::move(item.embedding)),
                                 item.index + static_cast<std::int64_t>(first)});
    }
    embedded.usage.promptTokens += answer.usage.promptTokens;
    embedded.usage.totalTokens += answer.usage.totalTokens;
    embedded.usage.completionTokens += answer.usage.completionTokens;
  }

  if (logger.should_log(spdlog::level::debug)) {
    logger.debug("Received embeddings in {}ms ({} batch(es), {} text(s))", millisecondsSince(start), batches,
                 texts.size());
  }
  return embedded;
}

void EmbeddingModelProvider::removeInflight(const std::string& key) {
  std::lock_guard lock(inflightMutex_);
  inflightTasks_.erase(key);
}

}  // namespace lattix
