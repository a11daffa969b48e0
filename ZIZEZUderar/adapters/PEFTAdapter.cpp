#include "ZIZEZUderar/adapters/PEFTAdapter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "ZIZEZUderar/adapters/AdapterFiles.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "array/Ops.h"
#include "array/Safetensors.h"
#include "platform/json/Codec.h"
#include "platform/json/Errors.h"

namespace zizezuderar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "base_model.model.";
constexpr std::string_view kLoRAAEnding = ".lora_A.weight";
constexpr std::string_view kLoRABEnding = ".lora_B.weight";

bool isDecimalInteger(const std::string& text) {
  std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (start >= text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::vector<std::string> splitKeepingEmpty(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> stripLayerPrefix(const std::string& path) {
  const std::vector<std::string> parts = splitKeepingEmpty(path);
  if (parts.size() < 3) return std::nullopt;
  for (std::size_t j = 1; j + 1 < parts.size(); ++j) {
    if (parts[j] != "layers" || parts[j + 1].empty() || !isDecimalInteger(parts[j + 1])) continue;
    std::string key;
    for (std::size_t k = j + 2; k < parts.size(); ++k) {
      if (k > j + 2) key += '.';
      key += parts[k];
    }
    if (key.empty()) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

PEFTAdapterConfiguration PEFTAdapterConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  PEFTAdapterConfiguration configuration;
  configuration.peftType = object.optional<std::string>("peft_type").value_or("LORA");
  configuration.r = object.required<std::int64_t>("r");
  configuration.loraAlpha = object.required<float>("lora_alpha");
  configuration.loraDropout = object.optional<float>("lora_dropout").value_or(0.0f);
  if (!(configuration.loraDropout >= 0.0f && configuration.loraDropout < 1.0f)) {
    throw platform::json::DecodeError::dataCorrupted(object.member("lora_dropout").codingPath(),
                                                     "PEFT LoRA dropout must be in the range [0, 1)");
  }
  configuration.targetModules = object.required<std::vector<std::string>>("target_modules");
  configuration.useDora = object.optional<bool>("use_dora").value_or(false);
  return configuration;
}

void PEFTAdapterConfiguration::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("peft_type", peftType);
  object.field("r", r);
  object.field("lora_alpha", loraAlpha);
  object.field("lora_dropout", loraDropout);
  object.field("target_modules", targetModules);
  object.field("use_dora", useDora);
}

LoRAContainer loraContainerFromPEFT(const fs::path& directory, std::int64_t numLayers) {
  const std::string bytes = readAdapterFile(directory / "adapter_config.json");
  const auto peft = JSONDecoder().decode<PEFTAdapterConfiguration>(bytes);
  std::string upper = peft.peftType;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper != "LORA") {
    throw ModelAdapterError::unsupportedAdapterType("PEFT adapter type " + peft.peftType +
                                                    " (only LORA is supported)");
  }
  if (peft.useDora) throw ModelAdapterError::unsupportedAdapterType("PEFT LORA with use_dora=true");

  std::map<std::string, nd::Array> renamed;
  std::set<std::string> keys;
  for (const auto& [stored, array] : nd::loadArrays(directory / "adapter_model.safetensors")) {
    std::string name = stored;
    if (name.starts_with(kPrefix)) name.erase(0, kPrefix.size());
    std::string ending;
    if (name.ends_with(kLoRAAEnding)) {
      ending = ".lora_a";
    } else if (name.ends_with(kLoRABEnding)) {
      ending = ".lora_b";
    } else {
      continue;
    }
    const std::string modulePath = name.substr(0, name.size() - kLoRAAEnding.size());
    renamed.insert_or_assign(modulePath + ending, nd::transpose(array));
    if (auto key = stripLayerPrefix(modulePath)) keys.insert(std::move(*key));
  }

  LoRAConfiguration configuration;
  configuration.numLayers = numLayers;
  configuration.fineTuneType = LoRAConfiguration::FineTuneType::lora;
  configuration.loraParameters.rank = peft.r;
  configuration.loraParameters.scale = peft.loraAlpha / static_cast<float>(peft.r);
  configuration.loraParameters.dropout = peft.loraDropout;
  configuration.loraParameters.keys = std::vector<std::string>(keys.begin(), keys.end());
  return LoRAContainer(std::move(configuration), nd::nn::ParameterTree::unflattened(renamed));
}

}  // namespace zizezuderar
