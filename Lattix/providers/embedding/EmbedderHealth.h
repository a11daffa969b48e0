// What an embedding provider with a model lifecycle reports about its model,
// and the error it refuses calls with while that model is not ready.
#pragma once

#include "http/server/HttpError.h"
#include "platform/json/CodecFwd.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lattix {

// JSON keys "model", "revision", "vectorSpace", "phase", "progress",
// "error"; "model", "vectorSpace" and "phase" are required, the others are
// left out when absent. A phase other than the five raw values fails
// decoding.
struct EmbedderHealth {
  enum class Phase { idle, downloading, loading, ready, failed };

  std::string model;
  std::optional<std::string> revision;
  std::string vectorSpace;
  Phase phase = Phase::idle;
  std::optional<double> progress;    // download progress 0...1, while downloading
  std::optional<std::string> error;  // why loading failed, when failed

  // "idle", "downloading", "loading", "ready" or "failed".
  static std::string_view rawValue(Phase phase) noexcept;

  void encode(platform::json::Encoder& out) const;
  static EmbedderHealth decode(const platform::json::Decoder& in);
  friend bool operator==(const EmbedderHealth&, const EmbedderHealth&) = default;
};

// A call refused because the model is not ready (HTTP 503, an HttpError so
// the routes answer it as such); what() describes the health at the moment
// of refusal:
//   failed       "embedding model failed to load: <error or unknown error>"
//   downloading  "embedding model downloading[ <whole percent>%]"
//   otherwise    "embedding model <phase>"
class EmbedderNotReady : public http::server::HttpError {
 public:
  explicit EmbedderNotReady(EmbedderHealth health);

  const EmbedderHealth& health() const noexcept { return health_; }

  static std::string describe(const EmbedderHealth& health);

 private:
  EmbedderHealth health_;
};

// The API provider's bulk waiting line is full; the caller reports it.
class EmbeddingBackpressureError : public std::runtime_error {
 public:
  enum class Kind { normalWaiterQueueFull };

  EmbeddingBackpressureError() : std::runtime_error("normalWaiterQueueFull") {}

  Kind kind() const noexcept { return Kind::normalWaiterQueueFull; }
};

}  // namespace lattix
