#include "ZIZEZUderar/rope/RoPEFactory.h"

#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEVariants.h"

#include <cmath>

namespace zizezuderar {
namespace {

const StringOrNumber* entry(const std::optional<LooseDictionary>& dictionary, const std::string& key) {
  if (!dictionary) return nullptr;
  const auto found = dictionary->find(key);
  return found == dictionary->end() ? nullptr : &found->second;
}

// The "type" entry, or "rope_type" when "type" is missing.
const StringOrNumber* typeEntry(const std::optional<LooseDictionary>& dictionary) {
  if (const StringOrNumber* type = entry(dictionary, "type")) return type;
  return entry(dictionary, "rope_type");
}

float numberOr(const std::optional<LooseDictionary>& dictionary, const std::string& key, float fallback) {
  const StringOrNumber* value = entry(dictionary, key);
  return value ? value->asFloat().value_or(fallback) : fallback;
}

std::int64_t integerOr(const std::optional<LooseDictionary>& dictionary, const std::string& key,
                       std::int64_t fallback) {
  const StringOrNumber* value = entry(dictionary, key);
  return value ? value->asInt().value_or(fallback) : fallback;
}

RotaryLayer plainRoPE(int dims, bool traditional, float base, float scale) {
  if (dims < 1 || dims % 2 != 0) {
    throw ModelFactoryError::invalidSetting("RoPE dimensions", "must be a positive even number", dims);
  }
  if (!std::isfinite(base) || base <= 0)
    throw ModelFactoryError::invalidSetting("rope_theta", "must be positive", base);
  return RotaryLayer(std::make_shared<nd::nn::RoPE>(dims, traditional, base, scale));
}

RotaryLayer longRoPE(int dims, float base, const std::optional<LooseDictionary>& scalingConfig,
                     std::optional<std::int64_t> maxPositionEmbeddings) {
  if (!scalingConfig) throw ModelFactoryError::invalidConfiguration("longrope requires scaling_config");
  const StringOrNumber* original = entry(scalingConfig, "original_max_position_embeddings");
  if (!original || !original->asInt()) {
    throw ModelFactoryError::invalidConfiguration("longrope requires original_max_position_embeddings");
  }
  const StringOrNumber* shortFactor = entry(scalingConfig, "short_factor");
  if (!shortFactor || !shortFactor->asFloats())
    throw ModelFactoryError::invalidConfiguration("longrope requires short_factor");
  const StringOrNumber* longFactor = entry(scalingConfig, "long_factor");
  if (!longFactor || !longFactor->asFloats())
    throw ModelFactoryError::invalidConfiguration("longrope requires long_factor");
  return RotaryLayer(std::make_shared<SuScaledRoPE>(dims, base, maxPositionEmbeddings.value_or(131072),
                                                    *original->asInt(), *shortFactor->asFloats(),
                                                    *longFactor->asFloats()));
}

[[noreturn]] void failValidation(std::string_view context, const std::string& message) {
  throw ModelFactoryError::invalidConfiguration(std::string(context) + ": " + message);
}

}  // namespace

const std::set<std::string>& yarnTypes() {
  static const std::set<std::string> types = {"yarn", "deepseek_yarn", "telechat3-yarn"};
  return types;
}

const std::set<std::string>& supportedRoPETypes() {
  static const std::set<std::string> types = [] {
    std::set<std::string> names = {"default", "linear", "proportional", "llama3", "longrope", "mrope"};
    names.insert(yarnTypes().begin(), yarnTypes().end());
    return names;
  }();
  return types;
}

std::optional<std::string> ropeType(const std::optional<LooseDictionary>& scalingConfig) {
  const StringOrNumber* type = typeEntry(scalingConfig);
  return type ? type->stringValue() : std::nullopt;
}

RotaryLayer initializeRope(int dims, float base, bool traditional, const std::optional<LooseDictionary>& scalingConfig,
                           std::optional<std::int64_t> maxPositionEmbeddings) {
  const std::string type = ropeType(scalingConfig).value_or("default");
  if (type == "default") return plainRoPE(dims, traditional, base, 1.0f);
  if (type == "linear") {
    const std::optional<float> factor =
        entry(scalingConfig, "factor") ? entry(scalingConfig, "factor")->asFloat() : std::nullopt;
    if (factor && !(*factor > 0 && std::isfinite(*factor))) {
      throw ModelFactoryError::invalidSetting("factor", "must be a positive number", *factor);
    }
    return plainRoPE(dims, traditional, base, factor ? 1.0f / *factor : 1.0f);
  }
  if (type == "proportional")
    return RotaryLayer(std::make_shared<ProportionalRoPE>(dims, traditional, base, scalingConfig));
  if (type == "llama3") {
    return RotaryLayer(
        std::make_shared<Llama3RoPE>(dims, maxPositionEmbeddings.value_or(2048), traditional, base, scalingConfig));
  }
  if (yarnTypes().contains(type)) {
    return RotaryLayer(std::make_shared<YarnRoPE>(
        dims, traditional, maxPositionEmbeddings.value_or(2048), base, numberOr(scalingConfig, "factor", 32.0f),
        integerOr(scalingConfig, "original_max_position_embeddings", 4096), numberOr(scalingConfig, "beta_fast", 32.0f),
        numberOr(scalingConfig, "beta_slow", 1.0f), numberOr(scalingConfig, "mscale", 1.0f),
        numberOr(scalingConfig, "mscale_all_dim", 0.0f)));
  }
  if (type == "longrope") return longRoPE(dims, base, scalingConfig, maxPositionEmbeddings);
  if (type == "mrope") {
    const StringOrNumber* section = entry(scalingConfig, "mrope_section");
    if (section && section->asInts() && section->asInts()->size() != 3) {
      throw ModelFactoryError::invalidSetting("mrope_section", "must contain three entries",
                                              static_cast<double>(section->asInts()->size()));
    }
    return plainRoPE(dims, traditional, base, 1.0f);
  }
  throw ModelFactoryError::invalidConfiguration("Unsupported RoPE type: " + type);
}

void validateRoPEConfiguration(const std::optional<LooseDictionary>& scalingConfig, std::string_view context,
                               const std::optional<std::set<std::string>>& supportedTypes) {
  if (!scalingConfig) return;
  const std::set<std::string>& accepted = supportedTypes ? *supportedTypes : supportedRoPETypes();
  if (const StringOrNumber* type = typeEntry(scalingConfig)) {
    const std::optional<std::string> name = type->stringValue();
    if (!name) failValidation(context, "type must be a string");
    if (!accepted.contains(*name)) failValidation(context, "unsupported type '" + *name + "'");
  }
  if (const StringOrNumber* factor = entry(scalingConfig, "factor"); factor && !factor->asFloat()) {
    failValidation(context, "factor must be numeric");
  }
  const std::optional<std::string> type = ropeType(scalingConfig);
  if (!type) return;
  if (*type == "llama3") {
    for (const char* key : {"low_freq_factor", "high_freq_factor", "original_max_position_embeddings"}) {
      const StringOrNumber* value = entry(scalingConfig, key);
      if (value && !value->asFloat()) failValidation(context, std::string(key) + " must be numeric");
    }
  } else if (*type == "longrope") {
    const StringOrNumber* original = entry(scalingConfig, "original_max_position_embeddings");
    if (!original || !original->asInt()) failValidation(context, "longrope requires original_max_position_embeddings");
    const StringOrNumber* shortFactor = entry(scalingConfig, "short_factor");
    if (!shortFactor || !shortFactor->asFloats()) failValidation(context, "longrope requires numeric short_factor");
    const StringOrNumber* longFactor = entry(scalingConfig, "long_factor");
    if (!longFactor || !longFactor->asFloats()) failValidation(context, "longrope requires numeric long_factor");
  } else if (*type == "mrope") {
    validateMROPESection(scalingConfig, context);
  }
}

void validateMROPESection(const std::optional<LooseDictionary>& scalingConfig, std::string_view context) {
  const StringOrNumber* section = entry(scalingConfig, "mrope_section");
  const std::optional<std::vector<std::int64_t>> values = section ? section->asInts() : std::nullopt;
  if (!values) failValidation(context, "mrope_section must be an array of integers");
  if (values->size() != 3) failValidation(context, "mrope_section must contain three positive integers");
  for (std::int64_t value : *values) {
    if (value <= 0) failValidation(context, "mrope_section must contain three positive integers");
  }
}

}  // namespace zizezuderar
