#include "Quib/api/ChatResponses.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/json/Json.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

void CompletionUsage::encode(Encoder& out) const {
  out.object()
      .field("prompt_tokens", promptTokens)
      .field("completion_tokens", completionTokens)
      .field("total_tokens", totalTokens);
}

CompletionUsage CompletionUsage::decode(const Decoder& in) {
  auto object = in.object();
  CompletionUsage usage;
  usage.promptTokens = object.required<std::int64_t>("prompt_tokens");
  usage.completionTokens = object.required<std::int64_t>("completion_tokens");
  usage.totalTokens = object.required<std::int64_t>("total_tokens");
  return usage;
}

void ChatCompletionResponse::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("object", object)
      .field("created", created)
      .field("model", model)
      .field("choices", choices)
      .field("usage", usage)
      .field("service_tier", serviceTier)
      .field("references", references)
      .field("contribution", contribution)
      .field("auto_memory", autoMemory)
      .field("tone", tone)
      .field("personality", personality)
      .field("orlanza", orlanza);
}

ChatCompletionResponse ChatCompletionResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  ChatCompletionResponse response;
  response.id = keyed.required<std::string>("id");
  response.created = keyed.required<std::int64_t>("created");
  response.model = keyed.required<std::string>("model");
  response.choices = keyed.required<std::vector<ChatCompletionChoice>>("choices");
  response.usage = keyed.required<CompletionUsage>("usage");
  response.serviceTier = keyed.optional<std::string>("service_tier");
  response.references = keyed.required<std::vector<DocumentReference>>("references");
  response.contribution = keyed.optional<Varo::Contribution>("contribution");
  response.autoMemory = keyed.required<bool>("auto_memory");
  response.tone = keyed.optional<OrlanzaTone>("tone");
  response.personality = keyed.optional<std::string>("personality");
  response.orlanza = keyed.optional<LocalOrlanzaDiagnostics>("orlanza");
  return response;
}

void ChatCompletionDelta::encode(Encoder& out) const {
  out.object().field("role", role).field("content", content).field("reasoning", reasoning);
}

ChatCompletionDelta ChatCompletionDelta::decode(const Decoder& in) {
  auto object = in.object();
  ChatCompletionDelta delta;
  delta.role = object.optional<std::string>("role");
  delta.content = object.optional<std::string>("content");
  delta.reasoning = object.optional<std::string>("reasoning");
  return delta;
}

void ChatCompletionChoiceDelta::encode(Encoder& out) const {
  out.object().field("index", index).field("delta", delta).field("finish_reason", finishReason);
}

ChatCompletionChoiceDelta ChatCompletionChoiceDelta::decode(const Decoder& in) {
  auto object = in.object();
  ChatCompletionChoiceDelta choice;
  choice.index = object.required<std::int64_t>("index");
  choice.delta = object.required<ChatCompletionDelta>("delta");
  choice.finishReason = object.optional<std::string>("finish_reason");
  return choice;
}

void ChatCompletionChunkResponse::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("object", object)
      .field("created", created)
      .field("model", model)
      .field("choices", choices)
      .field("system_fingerprint", systemFingerprint)
      .field("references", references)
      .field("contribution", contribution)
      .field("auto_memory", autoMemory)
      .field("personality", personality)
      .field("orlanza", orlanza);
}

ChatCompletionChunkResponse ChatCompletionChunkResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  ChatCompletionChunkResponse chunk;
  chunk.id = keyed.required<std::string>("id");
  chunk.created = keyed.required<std::int64_t>("created");
  chunk.model = keyed.required<std::string>("model");
  chunk.choices = keyed.required<std::vector<ChatCompletionChoiceDelta>>("choices");
  chunk.systemFingerprint = keyed.optional<std::string>("system_fingerprint");
  chunk.references = keyed.required<std::vector<DocumentReference>>("references");
  chunk.contribution = keyed.optional<Varo::Contribution>("contribution");
  chunk.autoMemory = keyed.required<bool>("auto_memory");
  chunk.personality = keyed.optional<std::string>("personality");
  chunk.orlanza = keyed.optional<LocalOrlanzaDiagnostics>("orlanza");
  return chunk;
}

void CompletionChunkResponse::Choice::encode(Encoder& out) const {
  out.object()
      .field("text", text)
      .field("index", index)
      .field("logprobs", logprobs)
      .field("finish_reason", finishReason);
}

CompletionChunkResponse::Choice CompletionChunkResponse::Choice::decode(const Decoder& in) {
  auto object = in.object();
  Choice choice;
  choice.text = object.required<std::string>("text");
  choice.logprobs = object.optional<std::string>("logprobs");
  choice.finishReason = object.optional<std::string>("finish_reason");
  return choice;
}

void CompletionChunkResponse::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("object", object)
      .field("created", created)
      .field("model", model)
      .field("choices", choices)
      .field("system_fingerprint", systemFingerprint);
}

CompletionChunkResponse CompletionChunkResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  CompletionChunkResponse chunk;
  chunk.id = keyed.required<std::string>("id");
  chunk.created = keyed.required<std::int64_t>("created");
  chunk.model = keyed.required<std::string>("model");
  chunk.choices = keyed.required<std::vector<Choice>>("choices");
  chunk.systemFingerprint = keyed.required<std::string>("system_fingerprint");
  return chunk;
}

}  // namespace quib
