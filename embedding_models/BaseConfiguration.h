// The part of a checkpoint's `config.json` that every embedding checkpoint
// shares: its `model_type` and an optional whole-checkpoint quantisation.
// Plain values; keys other than these are ignored when reading.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/Codec.h"

namespace embedding_models {

struct ModelType {
  std::string rawValue;

  bool operator==(const ModelType&) const = default;
  void encode(platform::json::Encoder& out) const { out.string(rawValue); }
  static ModelType decode(const platform::json::Decoder& in) { return {in.string()}; }
};

struct BaseConfiguration {
  struct Quantization {
    int groupSize = 64;
    int bits = 4;

    bool operator==(const Quantization&) const = default;
    void encode(platform::json::Encoder& out) const;
    static Quantization decode(const platform::json::Decoder& in);
  };

  ModelType modelType;
  std::optional<Quantization> quantization;

  void encode(platform::json::Encoder& out) const;
  /// Fails with platform::json::DecodeError without `model_type`, or with a
  /// `quantization` object lacking `group_size` or `bits`.
  static BaseConfiguration decode(const platform::json::Decoder& in);
};

/// The whole text of a configuration file. Throws std::system_error naming
/// the file when it cannot be read.
std::string readConfigurationFile(const std::filesystem::path& file);

/// Reads and decodes a configuration file as T (platform::json codec).
template <class T>
T decodeConfigurationFile(const std::filesystem::path& file);

}  // namespace embedding_models

#include "platform/json/Json.h"

namespace embedding_models {
template <class T>
T decodeConfigurationFile(const std::filesystem::path& file) {
  return platform::json::decode<T>(readConfigurationFile(file));
}
}  // namespace embedding_models
