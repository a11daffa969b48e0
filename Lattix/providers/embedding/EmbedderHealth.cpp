#include "Lattix/providers/embedding/EmbedderHealth.h"

#include "platform/json/Json.h"

#include <cmath>

namespace lattix {

std::string_view EmbedderHealth::rawValue(Phase phase) noexcept {
  switch (phase) {
    case Phase::idle: return "idle";
    case Phase::downloading: return "downloading";
    case Phase::loading: return "loading";
    case Phase::ready: return "ready";
    case Phase::failed: return "failed";
  }
  return "idle";
}

void EmbedderHealth::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model", model)
      .field("revision", revision)
      .field("vectorSpace", vectorSpace)
      .field("phase", rawValue(phase))
      .field("progress", progress)
      .field("error", error);
}

EmbedderHealth EmbedderHealth::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  EmbedderHealth health;
  health.model = object.required<std::string>("model");
  health.revision = object.optional<std::string>("revision");
  health.vectorSpace = object.required<std::string>("vectorSpace");
  auto phase = object.member("phase");
  auto text = phase.string();
  bool known = false;
  for (auto candidate : {Phase::idle, Phase::downloading, Phase::loading, Phase::ready, Phase::failed}) {
    if (text == rawValue(candidate)) {
      health.phase = candidate;
      known = true;
    }
  }
  if (!known) phase.failCorrupted("Cannot initialize Phase from invalid String value " + text);
  health.progress = object.optional<double>("progress");
  health.error = object.optional<std::string>("error");
  return health;
}

std::string EmbedderNotReady::describe(const EmbedderHealth& health) {
  switch (health.phase) {
    case EmbedderHealth::Phase::failed:
      return "embedding model failed to load: " + health.error.value_or("unknown error");
    case EmbedderHealth::Phase::downloading: {
      std::string text = "embedding model downloading";
      // A progress that is not a finite number shows no percentage.
      if (health.progress && std::isfinite(*health.progress)) {
        double percent = std::trunc(*health.progress * 100);
        if (percent >= -1e15 && percent <= 1e15) text += " " + std::to_string(static_cast<long long>(percent)) + "%";
      }
      return text;
    }
    default: return "embedding model " + std::string(EmbedderHealth::rawValue(health.phase));
  }
}

EmbedderNotReady::EmbedderNotReady(EmbedderHealth health)
    : http::server::HttpError(503, describe(health)), health_(std::move(health)) {}

}  // namespace lattix
