// The contract of the memory service's embedding providers: texts in,
// vectors out, under a vector-space label, with preprocessing slots that
// bound how many documents are prepared at once.
//
// The service makes exactly one provider at start and hands it to the
// document store, the routes, the gRPC services and graph enrichment. Every
// member may be called from any thread; run() blocks its caller until the
// vectors are there or the call has failed.
#pragma once

#include "Lattix/providers/embedding/EmbedderHealth.h"
#include "Lattix/records/EmbeddingData.h"
#include "Lattix/providers/vendor/Requests.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace spdlog {
class logger;
}

namespace lattix {

// Why texts are embedded. Queries are served before waiting document work.
enum class EmbeddingRole { query, document };

// "query" or "document".
std::string_view rawValue(EmbeddingRole role) noexcept;

using EmbeddingUsage = Requests::Embedding::Get::Result::Usage;

// One vector per input text (`index` is the text's position in the input)
// and the token counts of the call.
struct EmbeddingResult {
  std::vector<EmbeddingData> result;
  EmbeddingUsage usage;
};

class EmbeddingProviding {
 public:
  virtual ~EmbeddingProviding() = default;

  // Returns holding one preprocessing slot, waiting in arrival order.
  virtual void acquirePreprocessSlot() = 0;
  // Gives one preprocessing slot back.
  virtual void releasePreprocessSlot() = 0;

  // Embeds `texts` for `role`, logging to the caller's `logger`. Throws
  // EmbedderNotReady while the model is not ready,
  // EmbeddingBackpressureError when document work cannot even wait, or the
  // back end's own error.
  virtual EmbeddingResult run(const std::vector<std::string>& texts, spdlog::logger& logger, EmbeddingRole role) = 0;

  // The label of the space the vectors live in; vectors of different labels
  // are never compared. Never blocks.
  virtual std::optional<std::string> vectorSpace() const = 0;
  // The model's lifecycle; absent for a provider without one. Never blocks.
  virtual std::optional<EmbedderHealth> health() const = 0;
  // Why the last call to the provider's outside service failed, until a
  // call succeeds; nothing when it succeeded or the provider calls no
  // outside service. Never blocks.
  virtual std::optional<std::string> serviceFailure() const { return std::nullopt; }
  // Asks the provider to make its model ready ahead of the first call.
  virtual void warmup() noexcept = 0;

  // Runs `body` while holding a preprocessing slot, which is given back
  // whether `body` returns or throws; returns its result or rethrows.
  template <class Body>
  std::invoke_result_t<Body&> withPreprocessSlot(Body&& body) {
    acquirePreprocessSlot();
    struct Release {
      EmbeddingProviding* provider;
      ~Release() { provider->releasePreprocessSlot(); }
    } release{this};
    return body();
  }
};

}  // namespace lattix
