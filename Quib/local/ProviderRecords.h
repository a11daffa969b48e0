// The JSON bodies of the provider list and the on-device warm-up: which
// providers can answer a turn (ProvidersResponse with its ProviderInfo rows
// and the catalogue's CatalogModelInfo rows), and the warm request and
// answer. Optional members are left out when absent; on decoding they may
// be missing or null, every other key is required.
#pragma once

#include "Quib/local/LocalModelRecords.h"
#include "platform/json/CodecFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

struct ProviderCapabilities {
  bool chat = false;
  bool skills = false;
  bool code = false;
  bool complete = false;
  bool vision = false;
  bool embeddings = false;
  bool speech = false;

  bool operator==(const ProviderCapabilities&) const = default;
  void encode(platform::json::Encoder& out) const;
  static ProviderCapabilities decode(const platform::json::Decoder& in);
};

struct ProviderInfo {
  std::string id;
  std::string displayName;
  bool available = false;
  bool isDefault = false;
  std::string state;
  std::optional<double> progress;
  std::string model;
  ProviderCapabilities capabilities;
  std::optional<std::string> reason;

  bool operator==(const ProviderInfo&) const = default;
  void encode(platform::json::Encoder& out) const;
  static ProviderInfo decode(const platform::json::Decoder& in);
};

struct ProvidersResponse {
  std::vector<ProviderInfo> providers;
  std::string defaultProvider;
  std::vector<CatalogModelInfo> catalog;

  void encode(platform::json::Encoder& out) const;
  static ProvidersResponse decode(const platform::json::Decoder& in);
};

struct ProviderWarmRequest {
  std::optional<std::string> model;  // absent or empty keeps the current one
  std::optional<bool> load;          // false chooses without loading

  void encode(platform::json::Encoder& out) const;
  static ProviderWarmRequest decode(const platform::json::Decoder& in);
};

struct ProviderWarmResponse {
  bool accepted = true;
  std::string state;
  std::string model;

  void encode(platform::json::Encoder& out) const;
  static ProviderWarmResponse decode(const platform::json::Decoder& in);
};

}  // namespace quib
