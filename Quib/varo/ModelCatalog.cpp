#include "Quib/varo/ModelCatalog.h"

#include "Quib/varo/VaroRecords.h"

#include <map>
#include <string>

namespace quib::Varo {
namespace {

const std::map<std::string, ModelPricing, std::less<>>& table() {
  static const std::map<std::string, ModelPricing, std::less<>> rows{
      {"mistral-large-4", {0.000136, 0.000418}},
      {"mistral-large-latest", {0.000136, 0.000418}},
      {"mistral-medium", {0.00015, 0.00075}},
      {"mistral-medium-latest", {0.00015, 0.00075}},
      {"mistral-small", {0.000015, 0.00006}},
      {"mistral-small-latest", {0.000015, 0.00006}},
      {"mistral-tiny", {0.000025, 0.000025}},
      {"thinkingmachines/Inkling-Small", {0.0001, 0.0003}},
  };
  return rows;
}

}  // namespace

ModelPricing ModelCatalog::pricing(std::string_view model) {
  const auto& rows = table();
  if (auto row = rows.find(model); row != rows.end()) return row->second;
  std::string_view fallback = "mistral-medium";
  if (model.starts_with("mistral-large")) {
    fallback = "mistral-large-4";
  } else if (model.starts_with("mistral-small")) {
    fallback = "mistral-small";
  } else if (model.starts_with("tinker://")) {
    fallback = "thinkingmachines/Inkling-Small";
  }
  return rows.find(fallback)->second;
}

std::int64_t StreamBilling::estimatedPromptTokens(const std::vector<nlohmann::json>& messages) {
  std::size_t bytes = 0;
  bool first = true;
  for (const auto& message : messages) {
    if (!message.is_object()) continue;
    auto content = message.find("content");
    if (content == message.end() || !content->is_string()) continue;
    bytes += content->get_ref<const std::string&>().size() + (first ? 0 : 1);
    first = false;
  }
  return bytes > 3 ? static_cast<std::int64_t>(bytes / 4) : 1;
}

void TokenLedger::record(const std::string& model, std::int64_t promptTokens, std::int64_t completionTokens) {
  const auto price = ModelCatalog::pricing(model);
  const double credits = price.promptCreditsPerToken * static_cast<double>(promptTokens) +
                         price.completionCreditsPerToken * static_cast<double>(completionTokens);
  lines.push_back({model, promptTokens, completionTokens, credits});
}

std::int64_t TokenLedger::totalTokens() const {
  std::int64_t prompt = 0;
  std::int64_t completion = 0;
  for (const auto& line : lines) {
    prompt += line.promptTokens;
    completion += line.completionTokens;
  }
  return prompt + completion;
}

}  // namespace quib::Varo
