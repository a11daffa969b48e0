#include "Quib/api/OdreyRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

http::server::HttpError odreyUnavailable() {
  return http::server::HttpError(503, "Odrey requires Lattix-hosted HNSW graph — not yet implemented");
}

void OdreyOpenResponse::encode(Encoder& out) const {
  out.object()
      .field("question", question)
      .field("anchor_document_id", anchorDocumentId)
      .field("anchor_title", anchorTitle)
      .field("confidence", confidence)
      .field("trigger", trigger);
}

OdreyOpenResponse OdreyOpenResponse::decode(const Decoder& in) {
  auto object = in.object();
  OdreyOpenResponse response;
  response.question = object.required<std::string>("question");
  response.anchorDocumentId = object.required<std::string>("anchor_document_id");
  response.anchorTitle = object.required<std::string>("anchor_title");
  response.confidence = object.required<float>("confidence");
  response.trigger = object.required<OdreyOpenTrigger>("trigger");
  return response;
}

void OdreyProactiveResponse::encode(Encoder& out) const {
  out.object().field("available", available).field("score", score);
}

OdreyProactiveResponse OdreyProactiveResponse::decode(const Decoder& in) {
  auto object = in.object();
  OdreyProactiveResponse response;
  response.available = object.required<bool>("available");
  response.score = object.required<float>("score");
  return response;
}

void OdreyInterjectResponse::encode(Encoder& out) const {
  out.object()
      .field("should_interject", shouldInterject)
      .field("question", question)
      .field("anchor_document_id", anchorDocumentId)
      .field("anchor_title", anchorTitle)
      .field("score", score);
}

OdreyInterjectResponse OdreyInterjectResponse::decode(const Decoder& in) {
  auto object = in.object();
  OdreyInterjectResponse response;
  response.shouldInterject = object.required<bool>("should_interject");
  response.question = object.optional<std::string>("question");
  response.anchorDocumentId = object.optional<std::string>("anchor_document_id");
  response.anchorTitle = object.optional<std::string>("anchor_title");
  response.score = object.required<float>("score");
  return response;
}

void OdreyBridgeResponse::encode(Encoder& out) const {
  out.object()
      .field("question", question)
      .field("bridge_type", bridgeType)
      .field("anchor_document_id_a", anchorDocumentIdA)
      .field("anchor_document_id_b", anchorDocumentIdB)
      .field("overlap_score", overlapScore);
}

OdreyBridgeResponse OdreyBridgeResponse::decode(const Decoder& in) {
  auto object = in.object();
  OdreyBridgeResponse response;
  response.question = object.required<std::string>("question");
  response.bridgeType = object.required<OdreybridgeType>("bridge_type");
  response.anchorDocumentIdA = object.optional<std::string>("anchor_document_id_a");
  response.anchorDocumentIdB = object.optional<std::string>("anchor_document_id_b");
  response.overlapScore = object.required<float>("overlap_score");
  return response;
}

}  // namespace quib
