// The part of a model folder's config.json that every architecture shares:
// the model type, how the stored weights are quantised (with per-layer
// exceptions), and the end-of-sequence token ids.
//
// Model factories decode it (with the JSON5 decoder, JSONDecoder::json5())
// before the architecture's own configuration, to choose the architecture
// and to know how the checkpoint's layers are quantised. Keys it does not
// name are ignored, and a null counts as an absent key.
//
//   "model_type"    required string
//   "quantization"  optional object: "group_size" and "bits" (required
//                   positive integers), "mode" (optional: "affine", "mxfp4",
//                   "mxfp8" or "nvfp4"); "quant_method", "linear_class" and
//                   "quantization_mode" are ignored; every other key is a
//                   module path whose value is false (leave the module
//                   unquantised), true (the default) or an object with its
//                   own "group_size", "bits" and "mode".
//   "text_config"   optional object, of which only "eos_token_id" is read
//   "eos_token_id"  optional integer or array of integers
//
// Decoding failures are platform::json::DecodeError naming the coding path.
// Values are immutable once decoded and may be copied and shared freely.
#pragma once

#include "ZIZEZUderar/config/LooseValues.h"
#include "array/Quantization.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace zizezuderar {

class BaseConfiguration {
 public:
  // How one module's weights are quantised.
  class Quantization {
   public:
    // A quantisation with no stored mode (which reads as affine).
    Quantization(int groupSize, int bits) : groupSize_(groupSize), bits_(bits) {}
    Quantization(int groupSize, int bits, std::optional<nd::QuantizationMode> storedMode)
        : groupSize_(groupSize), bits_(bits), storedMode_(storedMode) {}

    int groupSize() const noexcept { return groupSize_; }
    int bits() const noexcept { return bits_; }
    // The mode as stored in the file, if any.
    const std::optional<nd::QuantizationMode>& storedMode() const noexcept { return storedMode_; }
    // The stored mode, or affine when none is stored.
    nd::QuantizationMode mode() const noexcept { return storedMode_.value_or(nd::QuantizationMode::affine); }
    // (groupSize, bits, mode): what the weight loader hands to quantisation.
    std::tuple<int, int, nd::QuantizationMode> asTuple() const noexcept { return {groupSize_, bits_, mode()}; }

    // Compares the stored mode: no mode differs from a stored "affine".
    bool operator==(const Quantization&) const = default;

    static Quantization decode(const platform::json::Decoder& in);
    void encode(platform::json::Encoder& out) const;
    // Writes "group_size", "bits" and, when stored, "mode" into `object`.
    void encodeMembers(platform::json::KeyedEncoder& object) const;

   private:
    int groupSize_;
    int bits_;
    std::optional<nd::QuantizationMode> storedMode_;
  };

  // The choice for one module: quantise it with given parameters, or skip it.
  class QuantizationOption {
   public:
    static QuantizationOption quantize(Quantization quantization) { return QuantizationOption(quantization); }
    static QuantizationOption skip() { return QuantizationOption(std::nullopt); }

    bool isSkip() const noexcept { return !quantization_; }
    // The parameters of a `quantize` option; nothing for `skip`.
    const std::optional<Quantization>& quantization() const noexcept { return quantization_; }

    bool operator==(const QuantizationOption&) const = default;

   private:
    explicit QuantizationOption(std::optional<Quantization> quantization) : quantization_(quantization) {}
    std::optional<Quantization> quantization_;
  };

  // A default quantisation with exceptions by module path.
  class PerLayerQuantization {
   public:
    PerLayerQuantization(std::optional<Quantization> quantization,
                         std::map<std::string, QuantizationOption> perLayerQuantization)
        : quantization_(quantization), perLayerQuantization_(std::move(perLayerQuantization)) {}

    // The default for modules without an entry of their own.
    const std::optional<Quantization>& quantization() const noexcept { return quantization_; }
    const std::map<std::string, QuantizationOption>& perLayerQuantization() const noexcept {
      return perLayerQuantization_;
    }

    // The quantisation of the module at `layer` (its dotted path from the
    // model's root, matched exactly): its own entry (nothing for `skip`), or
    // the default, which may itself be absent.
    std::optional<Quantization> quantization(std::string_view layer) const;

   private:
    std::optional<Quantization> quantization_;
    std::map<std::string, QuantizationOption> perLayerQuantization_;
  };

  // The decoded "quantization" object: its own quantisation, which is also
  // the per-layer record's default.
  struct QuantizationContainer {
    Quantization quantization;
    PerLayerQuantization perLayerQuantization;

    static QuantizationContainer decode(const platform::json::Decoder& in);
    void encode(platform::json::Encoder& out) const;
  };

  // A configuration with the given members; a "text_config" is present
  // exactly when `textConfigurationEOSTokenIds` is.
  explicit BaseConfiguration(std::string modelType, std::optional<QuantizationContainer> quantizationContainer = {},
                             std::optional<IntOrIntArray> textConfigurationEOSTokenIds = {},
                             std::optional<IntOrIntArray> eosTokenIds = {});

  const std::string& modelType() const noexcept { return modelType_; }
  const std::optional<QuantizationContainer>& quantizationContainer() const noexcept { return quantizationContainer_; }
  const std::optional<IntOrIntArray>& eosTokenIds() const noexcept { return eosTokenIds_; }

  // The container's default quantisation; nothing without a container.
  std::optional<Quantization> quantization() const;
  // The container's per-layer record; nothing without a container.
  std::optional<PerLayerQuantization> perLayerQuantization() const;
  // The top-level "eos_token_id" values when that key is present (even an
  // empty array), else those of "text_config", else the empty set.
  std::set<std::int64_t> effectiveEOSTokenIds() const;

  static BaseConfiguration decode(const platform::json::Decoder& in);
  // "model_type", then "quantization", "text_config" and "eos_token_id" when
  // present. Per-layer entries that were true are not stored, so not written.
  void encode(platform::json::Encoder& out) const;

 private:
  // The "text_config" object, of which only "eos_token_id" is kept.
  struct TextConfiguration {
    std::optional<IntOrIntArray> eosTokenIds;
    static TextConfiguration decode(const platform::json::Decoder& in);
    void encode(platform::json::Encoder& out) const;
  };

  std::string modelType_;
  std::optional<QuantizationContainer> quantizationContainer_;
  std::optional<TextConfiguration> textConfiguration_;
  std::optional<IntOrIntArray> eosTokenIds_;
};

}  // namespace zizezuderar

template <>
struct platform::json::Codec<nd::QuantizationMode> {
  static void encode(Encoder& out, nd::QuantizationMode mode);
  // "affine", "mxfp4", "mxfp8" or "nvfp4"; any other string is corrupted.
  static nd::QuantizationMode decode(const Decoder& in);
};
