// The steering records that chat bodies carry: the steering options of a
// chat request (OrlanzaRequestOptions) and the JSON form of the sampling
// tone that steering chose for a turn (the core's OrlanzaTone). The
// steering diagnostics of an on-device turn (LocalOrlanzaDiagnostics) are
// the JSON object the on-device runner reports, passed on as it is. Plain
// values.
#pragma once

#include "Quib/core/Orlanza.h"
#include "platform/json/CodecFwd.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

// The steering diagnostics of one on-device turn, as the runner wrote them.
using LocalOrlanzaDiagnostics = nlohmann::json;

// "mode", "trace", "seed" (unsigned 64-bit), "record": each read only when
// present and written only when present. Values are not checked while
// decoding; the chat route asks `refusal` afterwards.
struct OrlanzaRequestOptions {
  static constexpr std::array<std::string_view, 3> modes{"off", "lexical", "dense"};
  static constexpr std::array<std::string_view, 4> traces{"automatic", "off", "summary", "full"};

  std::optional<std::string> mode;
  std::optional<std::string> trace;
  std::optional<std::uint64_t> seed;
  std::optional<bool> record;

  // Why the chat route refuses these options with 400, checking the mode
  // first: "orlanza.mode must be one of off, lexical, dense" or
  // "orlanza.trace must be one of automatic, off, summary, full"; nothing
  // when an absent or allowed mode and trace pass.
  std::optional<std::string> refusal() const;

  void encode(platform::json::Encoder& out) const;
  static OrlanzaRequestOptions decode(const platform::json::Decoder& in);
  friend bool operator==(const OrlanzaRequestOptions&, const OrlanzaRequestOptions&) = default;
};

}  // namespace quib

// The steering tone in answers: "temperature", "top_p",
// "repetition_penalty" (32-bit floats) and "repetition_context_size", all
// always written and required.
template <>
struct platform::json::Codec<quib::OrlanzaTone> {
  static void encode(Encoder& out, const quib::OrlanzaTone& tone);
  static quib::OrlanzaTone decode(const Decoder& in);
};
