#include "ZIZEZUderar/config/BaseConfiguration.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <array>

namespace zizezuderar {
namespace {

// Keys of the "quantization" object that are neither its own parameters nor
// module paths.
constexpr std::array<std::string_view, 6> kNonLayerQuantizationKeys = {
    "group_size", "bits", "mode", "quant_method", "linear_class", "quantization_mode"};

bool isLayerKey(std::string_view key) {
  for (std::string_view reserved : kNonLayerQuantizationKeys) {
    if (key == reserved) return false;
  }
  return true;
}

int positiveMember(const platform::json::KeyedDecoder& object, std::string_view key) {
  const int value = object.required<int>(key);
  if (value <= 0) {
    object.member(key).failCorrupted(std::string(key) + " must be positive; received " + std::to_string(value) + ".");
  }
  return value;
}

}  // namespace

BaseConfiguration::Quantization BaseConfiguration::Quantization::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  const int groupSize = positiveMember(object, "group_size");
  const int bits = positiveMember(object, "bits");
  return Quantization(groupSize, bits, object.optional<nd::QuantizationMode>("mode"));
}

void BaseConfiguration::Quantization::encodeMembers(platform::json::KeyedEncoder& object) const {
  object.field("group_size", groupSize_).field("bits", bits_).field("mode", storedMode_);
}

void BaseConfiguration::Quantization::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  encodeMembers(object);
}

std::optional<BaseConfiguration::Quantization> BaseConfiguration::PerLayerQuantization::quantization(
    std::string_view layer) const {
  const auto entry = perLayerQuantization_.find(std::string(layer));
  if (entry == perLayerQuantization_.end()) return quantization_;
  return entry->second.quantization();
}

BaseConfiguration::QuantizationContainer BaseConfiguration::QuantizationContainer::decode(
    const platform::json::Decoder& in) {
  const Quantization quantization = in.decode<Quantization>();
  std::map<std::string, QuantizationOption> perLayer;
  in.object().forEach([&perLayer](std::string_view key, const platform::json::Decoder& value) {
    if (!isLayerKey(key)) return;
    if (value.isBoolean()) {
      // false leaves the module unquantised; true means the default, which
      // needs no entry.
      if (!value.boolean()) perLayer.insert_or_assign(std::string(key), QuantizationOption::skip());
      return;
    }
    perLayer.insert_or_assign(std::string(key), QuantizationOption::quantize(value.decode<Quantization>()));
  });
  return {quantization, PerLayerQuantization(quantization, std::move(perLayer))};
}

void BaseConfiguration::QuantizationContainer::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  quantization.encodeMembers(object);
  for (const auto& [path, option] : perLayerQuantization.perLayerQuantization()) {
    if (option.isSkip()) {
      object.field(path, false);
    } else {
      object.field(path, *option.quantization());
    }
  }
}

BaseConfiguration::TextConfiguration BaseConfiguration::TextConfiguration::decode(const platform::json::Decoder& in) {
  return {in.object().optional<IntOrIntArray>("eos_token_id")};
}

void BaseConfiguration::TextConfiguration::encode(platform::json::Encoder& out) const {
  out.object().field("eos_token_id", eosTokenIds);
}

BaseConfiguration::BaseConfiguration(std::string modelType, std::optional<QuantizationContainer> quantizationContainer,
                                     std::optional<IntOrIntArray> textConfigurationEOSTokenIds,
                                     std::optional<IntOrIntArray> eosTokenIds)
    : modelType_(std::move(modelType)),
      quantizationContainer_(std::move(quantizationContainer)),
      eosTokenIds_(std::move(eosTokenIds)) {
  if (textConfigurationEOSTokenIds) textConfiguration_ = TextConfiguration{std::move(textConfigurationEOSTokenIds)};
}

std::optional<BaseConfiguration::Quantization> BaseConfiguration::quantization() const {
  if (!quantizationContainer_) return std::nullopt;
  return quantizationContainer_->quantization;
}

std::optional<BaseConfiguration::PerLayerQuantization> BaseConfiguration::perLayerQuantization() const {
  if (!quantizationContainer_) return std::nullopt;
  return quantizationContainer_->perLayerQuantization;
}

std::set<std::int64_t> BaseConfiguration::effectiveEOSTokenIds() const {
  const auto asSet = [](const IntOrIntArray& ids) {
    return std::set<std::int64_t>(ids.values().begin(), ids.values().end());
  };
  if (eosTokenIds_) return asSet(*eosTokenIds_);
  if (textConfiguration_ && textConfiguration_->eosTokenIds) return asSet(*textConfiguration_->eosTokenIds);
  return {};
}

BaseConfiguration BaseConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  BaseConfiguration configuration(object.required<std::string>("model_type"),
                                  object.optional<QuantizationContainer>("quantization"), std::nullopt,
                                  object.optional<IntOrIntArray>("eos_token_id"));
  configuration.textConfiguration_ = object.optional<TextConfiguration>("text_config");
  return configuration;
}

void BaseConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType_)
      .field("quantization", quantizationContainer_)
      .field("text_config", textConfiguration_)
      .field("eos_token_id", eosTokenIds_);
}

}  // namespace zizezuderar

void platform::json::Codec<nd::QuantizationMode>::encode(Encoder& out, nd::QuantizationMode mode) {
  out.string(nd::quantizationModeName(mode));
}

nd::QuantizationMode platform::json::Codec<nd::QuantizationMode>::decode(const Decoder& in) {
  const std::string name = in.string();
  const auto mode = nd::quantizationModeFromName(name);
  if (!mode) in.failCorrupted("\"" + name + "\" is not a quantization mode (affine, mxfp4, mxfp8 or nvfp4).");
  return *mode;
}
