#include "Quib/api/OrlanzaRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <algorithm>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

namespace {

template <std::size_t N>
bool allowed(const std::optional<std::string>& value, const std::array<std::string_view, N>& values) {
  return !value || std::find(values.begin(), values.end(), *value) != values.end();
}

}  // namespace

std::optional<std::string> OrlanzaRequestOptions::refusal() const {
  if (!allowed(mode, modes)) return "orlanza.mode must be one of off, lexical, dense";
  if (!allowed(trace, traces)) return "orlanza.trace must be one of automatic, off, summary, full";
  return std::nullopt;
}

void OrlanzaRequestOptions::encode(Encoder& out) const {
  out.object().field("mode", mode).field("trace", trace).field("seed", seed).field("record", record);
}

OrlanzaRequestOptions OrlanzaRequestOptions::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaRequestOptions options;
  options.mode = object.optional<std::string>("mode");
  options.trace = object.optional<std::string>("trace");
  options.seed = object.optional<std::uint64_t>("seed");
  options.record = object.optional<bool>("record");
  return options;
}

}  // namespace quib

namespace platform::json {

void Codec<quib::OrlanzaTone>::encode(Encoder& out, const quib::OrlanzaTone& tone) {
  out.object()
      .field("temperature", tone.temperature)
      .field("top_p", tone.topP)
      .field("repetition_penalty", tone.repetitionPenalty)
      .field("repetition_context_size", tone.repetitionContextSize);
}

quib::OrlanzaTone Codec<quib::OrlanzaTone>::decode(const Decoder& in) {
  auto object = in.object();
  quib::OrlanzaTone tone;
  tone.temperature = object.required<float>("temperature");
  tone.topP = object.required<float>("top_p");
  tone.repetitionPenalty = object.required<float>("repetition_penalty");
  tone.repetitionContextSize = object.required<std::int64_t>("repetition_context_size");
  return tone;
}

}  // namespace platform::json
