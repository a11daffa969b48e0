// GET "/health": the memory service's liveness answer, its side of the
// stack's health challenge, and what its embedder and graph extractor are
// doing.
//
// The route needs no secret (the gate lets "/health" through) and never
// fails. The challenge is answered only to a loopback peer: a proof made
// with one of the stack's secrets is not handed to another machine.
//
// JSON of the answer (keys in this order, absent members left out):
// "status" ("healthy"), "timestamp" (ISO 8601, UTC, whole seconds),
// "stack", "proof", "app", "contract", "label", "embedder", "extractor".
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/http/records/ExtractorStatus.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/store/embedder/EmbedderStamp.h"
#include "http/server/Router.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lattix {

// The "embedder" member: keys "model", "revision", "vectorSpace", "phase"
// (always), "progress", "error", "index", "indexedWith".
struct HealthEmbedder {
  std::optional<std::string> model;
  std::optional<std::string> revision;
  std::optional<std::string> vectorSpace;
  std::string phase;
  std::optional<double> progress;
  std::optional<std::string> error;
  std::optional<std::string> index;
  std::optional<std::string> indexedWith;

  // From the provider's health (a provider without one counts as ready,
  // or as failed with the reason while its outside service fails) and the
  // index state, when the start-up has compared it.
  static HealthEmbedder make(const EmbeddingProviding& provider, const std::optional<IndexState>& index);

  void encode(platform::json::Encoder& out) const;
  static HealthEmbedder decode(const platform::json::Decoder& in);
  friend bool operator==(const HealthEmbedder&, const HealthEmbedder&) = default;
};

struct HealthResponse {
  std::string status;
  std::string timestamp;
  std::string stack;
  std::optional<std::string> proof;
  std::optional<std::string> app;
  std::int64_t contract = 0;
  std::optional<std::string> label;
  std::optional<HealthEmbedder> embedder;
  std::optional<ExtractorStatus> extractor;

  void encode(platform::json::Encoder& out) const;
  static HealthResponse decode(const platform::json::Decoder& in);
};

using EmbedderAnswer = std::function<std::optional<HealthEmbedder>()>;
using ExtractorAnswer = std::function<std::optional<ExtractorStatus>()>;

void registerHealthRoute(http::server::Router& router, kyr::StackMode stack, EmbedderAnswer embedder,
                         ExtractorAnswer extractor);

}  // namespace lattix
