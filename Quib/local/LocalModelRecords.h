// The JSON bodies of the on-device model routes: the disk state of model ids
// (LocalModelInfo, LocalModelsResponse), the body naming one model
// (LocalModelRequest), and a catalogue model with its disk state
// (CatalogModelInfo). Optional members are left out when absent; on
// decoding they may be missing or null, every other key is required.
#pragma once

#include "Kyr/home/KyrModels.h"
#include "Quib/local/LocalModelStore.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// The `state` text of a disk state: "downloading", "failed", "absent" or
// "installed".
std::string_view stateName(const LocalModelDisk& disk);

struct LocalModelInfo {
  std::string id;
  std::string state;
  std::optional<double> progress;  // only while "downloading"
  std::optional<std::string> reason;  // the failure's text, only when "failed"

  LocalModelInfo() = default;
  LocalModelInfo(std::string id, std::string state, std::optional<double> progress = std::nullopt,
                 std::optional<std::string> reason = std::nullopt)
      : id(std::move(id)), state(std::move(state)), progress(progress), reason(std::move(reason)) {}
  LocalModelInfo(std::string id, const LocalModelDisk& disk);

  bool operator==(const LocalModelInfo&) const = default;
  void encode(platform::json::Encoder& out) const;
  static LocalModelInfo decode(const platform::json::Decoder& in);
};

struct LocalModelsResponse {
  std::vector<LocalModelInfo> models;

  bool operator==(const LocalModelsResponse&) const = default;
  void encode(platform::json::Encoder& out) const;
  static LocalModelsResponse decode(const platform::json::Decoder& in);
};

struct LocalModelRequest {
  std::string model;

  void encode(platform::json::Encoder& out) const;
  static LocalModelRequest decode(const platform::json::Decoder& in);
};

// One model of the stack's catalogue with its disk state; a failed download
// reads "failed" without its message.
struct CatalogModelInfo {
  std::string id;
  std::string role;
  std::string vendor;
  std::string displayName;
  std::optional<std::string> revision;
  std::string state;
  std::optional<double> progress;
  std::int64_t downloadBytes = 0;
  std::int64_t minimumMemoryGB = 0;
  bool kept = false;

  CatalogModelInfo() = default;
  CatalogModelInfo(const kyr::KyrModels::Entry& entry, const LocalModelDisk& disk);

  bool operator==(const CatalogModelInfo&) const = default;
  void encode(platform::json::Encoder& out) const;
  static CatalogModelInfo decode(const platform::json::Decoder& in);
};

}  // namespace quib
