#include "Lattix/http/routes/HealthRoute.h"

#include "Kyr/trust/StackSecret.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "platform/json/Json.h"
#include "platform/time/Timestamp.h"

#include <chrono>

namespace lattix {

HealthEmbedder HealthEmbedder::make(const EmbeddingProviding& provider, const std::optional<IndexState>& index) {
  HealthEmbedder embedder;
  if (auto health = provider.health()) {
    embedder.model = health->model;
    embedder.revision = health->revision;
    embedder.vectorSpace = health->vectorSpace;
    embedder.phase = std::string(EmbedderHealth::rawValue(health->phase));
    embedder.progress = health->progress;
    embedder.error = health->error;
  } else if (auto failure = provider.serviceFailure()) {
    // The service it embeds through failed its last call.
    embedder.phase = "failed";
    embedder.error = std::move(failure);
    embedder.vectorSpace = provider.vectorSpace();
  } else {
    embedder.phase = "ready";
    embedder.vectorSpace = provider.vectorSpace();
  }
  if (index) {
    if (const auto* mismatch = std::get_if<IndexState::Mismatch>(&index->value)) {
      embedder.index = "mismatch";
      embedder.indexedWith = mismatch->stamped;
    } else {
      embedder.index = std::holds_alternative<IndexState::Matches>(index->value) ? "matches" : "unstamped";
    }
  }
  return embedder;
}

void HealthEmbedder::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model", model)
      .field("revision", revision)
      .field("vectorSpace", vectorSpace)
      .field("phase", phase)
      .field("progress", progress)
      .field("error", error)
      .field("index", index)
      .field("indexedWith", indexedWith);
}

HealthEmbedder HealthEmbedder::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return HealthEmbedder{object.optional<std::string>("model"),      object.optional<std::string>("revision"),
                        object.optional<std::string>("vectorSpace"), object.required<std::string>("phase"),
                        object.optional<double>("progress"),         object.optional<std::string>("error"),
                        object.optional<std::string>("index"),       object.optional<std::string>("indexedWith")};
}

void HealthResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("status", status)
      .field("timestamp", timestamp)
      .field("stack", stack)
      .field("proof", proof)
      .field("app", app)
      .field("contract", contract)
      .field("label", label)
      .field("embedder", embedder)
      .field("extractor", extractor);
}

HealthResponse HealthResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  HealthResponse response;
  response.status = object.required<std::string>("status");
  response.timestamp = object.required<std::string>("timestamp");
  response.stack = object.required<std::string>("stack");
  response.proof = object.optional<std::string>("proof");
  response.app = object.optional<std::string>("app");
  response.contract = object.required<std::int64_t>("contract");
  response.label = object.optional<std::string>("label");
  response.embedder = object.optional<HealthEmbedder>("embedder");
  response.extractor = object.optional<ExtractorStatus>("extractor");
  return response;
}

void registerHealthRoute(http::server::Router& router, kyr::StackMode stack, EmbedderAnswer embedder,
                         ExtractorAnswer extractor) {
  router.get("/health", [stack = std::move(stack), embedder = std::move(embedder), extractor = std::move(extractor)](
                            const http::server::Request& request, http::server::Context& context) {
    // A challenge from another machine gets no proof: it would let that
    // machine pass for the stack's own service elsewhere.
    const bool loopbackPeer = kyr::StackMode::isLoopbackPeer(context.peer().address);
    const auto nonce = loopbackPeer ? request.headers.get(kyr::StackSecret::nonceHeaderName) : std::nullopt;
    const auto answer = stack.healthAnswer(nonce, request.headers.get(kyr::StackSecret::appHeaderName));

    HealthResponse response;
    response.status = "healthy";
    response.timestamp = platform::time::formatISO8601(std::chrono::system_clock::now());
    response.stack = answer.stack;
    response.proof = answer.proof;
    if (answer.app) response.app = answer.app->rawValue();
    response.contract = answer.contract;
    response.label = answer.label;
    response.embedder = embedder();
    if (extractor) response.extractor = extractor();
    return jsonAnswer(response);
  });
}

}  // namespace lattix
