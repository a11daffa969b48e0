#include "Quib/api/ChatRequest.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/json/Errors.h"
#include "platform/url/Rfc3986.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;
using platform::json::KeyedDecoder;
using platform::time::Timestamp;

namespace {

// An optional member that must hold a URL string.
std::optional<std::string> optionalURL(const KeyedDecoder& object, std::string_view key) {
  auto text = object.optional<std::string>(key);
  if (text && (text->empty() || !platform::url::isURIReference(*text))) {
    object.member(key).failCorrupted("Invalid URL string.");
  }
  return text;
}

}  // namespace

void ContentFragment::encode(Encoder& out) const {
  out.object().field("type", type).field("text", text).field("image_url", imageUrl).field("video_url", videoUrl);
}

ContentFragment ContentFragment::decode(const Decoder& in) {
  auto object = in.object();
  ContentFragment fragment;
  fragment.type = object.required<std::string>("type");
  fragment.text = object.optional<std::string>("text");
  fragment.imageUrl = optionalURL(object, "image_url");
  fragment.videoUrl = optionalURL(object, "video_url");
  return fragment;
}

void ChatPersona::encode(Encoder& out) const {
  out.object().field("name", name).field("voice", voice).field("user_name", userName);
}

ChatPersona ChatPersona::decode(const Decoder& in) {
  auto object = in.object();
  ChatPersona persona;
  persona.name = object.optional<std::string>("name");
  persona.voice = object.optional<std::string>("voice");
  persona.userName = object.optional<std::string>("user_name");
  return persona;
}

std::optional<std::string> ChatMessageRequestData::ContentFragmentType::asString() const {
  if (const auto* text = textValue()) return *text;
  const auto* parts = fragmentsValue();
  if (!parts) return std::nullopt;
  std::optional<std::string> joined;
  for (const auto& part : *parts) {
    if (part.type != "text" || !part.text) continue;
    if (!joined) joined.emplace();
    *joined += *part.text;
  }
  return joined;
}

void ChatMessageRequestData::ContentFragmentType::encode(Encoder& out) const {
  if (const auto* text = textValue()) {
    out.string(*text);
  } else if (const auto* parts = fragmentsValue()) {
    out.encode(*parts);
  } else {
    out.null();
  }
}

ChatMessageRequestData::ContentFragmentType ChatMessageRequestData::ContentFragmentType::decode(const Decoder& in) {
  if (in.isString()) return text(in.string());
  if (in.isArray()) {
    try {
      return fragments(in.decode<std::vector<ContentFragment>>());
    } catch (const platform::json::DecodeError&) {
      // The fault inside the array is reported as the content's shape below.
    }
  }
  if (in.isNull()) return none();
  in.failCorrupted("Expected String, [ContentFragment], or nil");
}

void ChatMessageRequestData::encode(Encoder& out) const {
  out.object().field("role", role).field("content", content).field("timestamp", timestamp);
}

ChatMessageRequestData ChatMessageRequestData::decode(const Decoder& in) {
  auto object = in.object();
  ChatMessageRequestData message;
  message.role = object.required<ChatMessageRequestRole>("role");
  message.content = object.member("content").decode<ContentFragmentType>();
  message.timestamp = object.optional<Timestamp>("timestamp");
  return message;
}

void ChatCompletionRequest::encode(Encoder& out) const {
  out.object()
      .field("messages", messages)
      .field("model", model)
      .field("temperature", temperature)
      .field("stream", stream)
      .field("stop", stop)
      .field("resize", resize)
      .field("quib", quib)
      .field("resonate", resonate)
      .field("instructions", instructions)
      .field("debug", debug)
      .field("client", client)
      .field("provider", provider)
      .field("orlanza", orlanza)
      .field("recap", recap)
      .field("recap_reset", recapReset)
      .field("personality", personality)
      .field("persona", persona)
      .field("max_tokens", maxTokens)
      .field("top_p", topP)
      .field("repetition_penalty", repetitionPenalty)
      .field("repetition_context_size", repetitionContextSize)
      .field("kv_bits", kvBits)
      .field("kv_group_size", kvGroupSize)
      .field("quantized_kv_start", quantizedKVStart);
}

ChatCompletionRequest ChatCompletionRequest::decode(const Decoder& in) {
  auto object = in.object();
  ChatCompletionRequest request;
  // Read in coding-key order, so the first faulty member is the one named.
  request.messages = object.required<std::vector<ChatMessageRequestData>>("messages");
  request.model = object.optional<std::string>("model");
  request.temperature = object.optional<float>("temperature");
  request.stream = object.optional<bool>("stream");
  request.stop = object.optional<std::vector<std::string>>("stop");
  request.resize = object.optional<std::vector<double>>("resize");
  request.quib = object.required<QuibRequest>("quib");
  request.resonate = object.optional<bool>("resonate");
  request.instructions = object.optional<std::string>("instructions");
  request.debug = object.optional<bool>("debug");
  request.client = object.optional<std::string>("client");
  request.provider = object.optional<LLMProvider>("provider");
  request.orlanza = object.optional<OrlanzaRequestOptions>("orlanza");
  request.recap = object.optional<bool>("recap");
  request.recapReset = object.optional<bool>("recap_reset");
  request.personality = object.optional<std::string>("personality");
  request.persona = object.optional<ChatPersona>("persona");
  request.maxTokens = object.optional<std::int64_t>("max_tokens");
  request.topP = object.optional<float>("top_p");
  request.repetitionPenalty = object.optional<float>("repetition_penalty");
  request.repetitionContextSize = object.optional<std::int64_t>("repetition_context_size");
  request.kvBits = object.optional<std::int64_t>("kv_bits");
  request.kvGroupSize = object.optional<std::int64_t>("kv_group_size");
  request.quantizedKVStart = object.optional<std::int64_t>("quantized_kv_start");
  return request;
}

}  // namespace quib
