// The answers that the chat service's Odrey routes declare. The feature
// needs a graph the memory service does not host yet, so every route
// refuses with `odreyUnavailable()` and no code builds these records; they
// code in both directions all the same.
//
// Keys are written in the order below, absent optionals left out; on
// reading every non-optional key is required, unknown keys are ignored, and
// a trigger or bridge kind outside its values fails. Plain values.
#pragma once

#include "Quib/core/RawStringCoding.h"
#include "http/server/HttpError.h"

#include <array>
#include <optional>
#include <string>

namespace quib {

enum class OdreyOpenTrigger { requested, proactive, scheduled };
enum class OdreybridgeType { overlap, contrast };

template <>
struct RawStrings<OdreyOpenTrigger> {
  static constexpr std::string_view typeName = "OdreyOpenTrigger";
  static constexpr std::array<std::pair<OdreyOpenTrigger, std::string_view>, 3> values{{
      {OdreyOpenTrigger::requested, "requested"},
      {OdreyOpenTrigger::proactive, "proactive"},
      {OdreyOpenTrigger::scheduled, "scheduled"},
  }};
};

template <>
struct RawStrings<OdreybridgeType> {
  static constexpr std::string_view typeName = "OdreybridgeType";
  static constexpr std::array<std::pair<OdreybridgeType, std::string_view>, 2> values{{
      {OdreybridgeType::overlap, "overlap"},
      {OdreybridgeType::contrast, "contrast"},
  }};
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::OdreyOpenTrigger)
QUIB_RAW_STRING_CODING(quib::OdreybridgeType)

namespace quib {

// The refusal of every Odrey route: 503 "Odrey requires Lattix-hosted HNSW
// graph — not yet implemented".
http::server::HttpError odreyUnavailable();

// "question", "anchor_document_id", "anchor_title", "confidence", "trigger".
struct OdreyOpenResponse {
  std::string question;
  std::string anchorDocumentId;
  std::string anchorTitle;
  float confidence = 0;
  OdreyOpenTrigger trigger = OdreyOpenTrigger::requested;

  void encode(platform::json::Encoder& out) const;
  static OdreyOpenResponse decode(const platform::json::Decoder& in);
};

// "available", "score".
struct OdreyProactiveResponse {
  bool available = false;
  float score = 0;

  void encode(platform::json::Encoder& out) const;
  static OdreyProactiveResponse decode(const platform::json::Decoder& in);
};

// "should_interject", "question", "anchor_document_id", "anchor_title",
// "score".
struct OdreyInterjectResponse {
  bool shouldInterject = false;
  std::optional<std::string> question;
  std::optional<std::string> anchorDocumentId;
  std::optional<std::string> anchorTitle;
  float score = 0;

  void encode(platform::json::Encoder& out) const;
  static OdreyInterjectResponse decode(const platform::json::Decoder& in);
};

// "question", "bridge_type", "anchor_document_id_a", "anchor_document_id_b",
// "overlap_score".
struct OdreyBridgeResponse {
  std::string question;
  OdreybridgeType bridgeType = OdreybridgeType::overlap;
  std::optional<std::string> anchorDocumentIdA;
  std::optional<std::string> anchorDocumentIdB;
  float overlapScore = 0;

  void encode(platform::json::Encoder& out) const;
  static OdreyBridgeResponse decode(const platform::json::Decoder& in);
};

}  // namespace quib
