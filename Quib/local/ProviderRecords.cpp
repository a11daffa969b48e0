#include "Quib/local/ProviderRecords.h"

#include "platform/json/Json.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

void ProviderCapabilities::encode(Encoder& out) const {
  out.object()
      .field("chat", chat)
      .field("skills", skills)
      .field("code", code)
      .field("complete", complete)
      .field("vision", vision)
      .field("embeddings", embeddings)
      .field("speech", speech);
}

ProviderCapabilities ProviderCapabilities::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<bool>("chat"),   object.required<bool>("skills"),     object.required<bool>("code"),
          object.required<bool>("complete"), object.required<bool>("vision"), object.required<bool>("embeddings"),
          object.required<bool>("speech")};
}

void ProviderInfo::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("display_name", displayName)
      .field("available", available)
      .field("default", isDefault)
      .field("state", state)
      .field("progress", progress)
      .field("model", model)
      .field("capabilities", capabilities)
      .field("reason", reason);
}

ProviderInfo ProviderInfo::decode(const Decoder& in) {
  auto object = in.object();
  ProviderInfo info;
  info.id = object.required<std::string>("id");
  info.displayName = object.required<std::string>("display_name");
  info.available = object.required<bool>("available");
  info.isDefault = object.required<bool>("default");
  info.state = object.required<std::string>("state");
  info.progress = object.optional<double>("progress");
  info.model = object.required<std::string>("model");
  info.capabilities = object.required<ProviderCapabilities>("capabilities");
  info.reason = object.optional<std::string>("reason");
  return info;
}

void ProvidersResponse::encode(Encoder& out) const {
  out.object().field("providers", providers).field("default", defaultProvider).field("catalog", catalog);
}

ProvidersResponse ProvidersResponse::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<std::vector<ProviderInfo>>("providers"), object.required<std::string>("default"),
          object.required<std::vector<CatalogModelInfo>>("catalog")};
}

void ProviderWarmRequest::encode(Encoder& out) const { out.object().field("model", model).field("load", load); }

ProviderWarmRequest ProviderWarmRequest::decode(const Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("model"), object.optional<bool>("load")};
}

void ProviderWarmResponse::encode(Encoder& out) const {
  out.object().field("accepted", accepted).field("state", state).field("model", model);
}

ProviderWarmResponse ProviderWarmResponse::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<bool>("accepted"), object.required<std::string>("state"),
          object.required<std::string>("model")};
}

}  // namespace quib
