#include "ZIZEZUderar/toolcalls/ToolCallFormatResolution.h"

#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CaseMapping.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>
#include <vector>

namespace zizezuderar {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(text).str();
}

// Template text of a named-template list: "tool_use", else "default".
// `valid` turns false when the list is not a list of {name, template}.
std::optional<std::string> namedTemplateText(const nlohmann::json& list, bool& valid) {
  std::optional<std::string> toolUse;
  std::optional<std::string> fallback;
  for (const nlohmann::json& entry : list) {
    const auto name = entry.is_object() ? entry.find("name") : entry.end();
    const auto text = entry.is_object() ? entry.find("template") : entry.end();
    if (!entry.is_object() || name == entry.end() || !name->is_string() || text == entry.end() ||
        !text->is_string()) {
      valid = false;
      return std::nullopt;
    }
    if (!toolUse && *name == "tool_use") toolUse = text->get<std::string>();
    if (!fallback && *name == "default") fallback = text->get<std::string>();
  }
  return toolUse ? toolUse : fallback;
}

struct Signature {
  ToolCallFormat format;
  // Any alternative matches when all of its texts occur.
  std::vector<std::vector<std::string_view>> alternatives;
};

const std::vector<Signature>& signatures() {
  static const std::vector<Signature> rows{
      {ToolCallFormat::minimaxM2, {{"<minimax:tool_call>"}}},
      {ToolCallFormat::miniCPM5, {{"<function name=\"", "<param name=\""}}},
      {ToolCallFormat::gemma4, {{"<|tool_call>", "<tool_call|>"}}},
      {ToolCallFormat::gemma, {{"<start_function_call>"}}},
      {ToolCallFormat::glm4, {{"<arg_key>"}}},
      {ToolCallFormat::lfm2, {{"<|tool_list_start|>"}}},
      {ToolCallFormat::xmlFunction, {{"<tool_call>\n<function="}, {"<tool_call>\\n<function="}}},
      {ToolCallFormat::kimiK2, {{"<|tool_calls_section_begin|>"}}},
      {ToolCallFormat::mistral, {{"[TOOL_CALLS]"}}},
      {ToolCallFormat::json, {{"<tool_call>", "tool_call.name"}}},
  };
  return rows;
}

}  // namespace

TokenizerToolCallConfiguration TokenizerToolCallConfiguration::read(const std::filesystem::path& directory) {
  TokenizerToolCallConfiguration configuration;
  std::optional<std::string> templateFromConfig;
  if (auto text = readFile(directory / "tokenizer_config.json")) {
    if (auto document = parseJSONText(*text); document && document->is_object()) {
      bool valid = true;
      std::optional<std::string> parserType;
      if (auto found = document->find("tool_parser_type"); found != document->end() && !found->is_null()) {
        if (found->is_string()) {
          parserType = found->get<std::string>();
        } else {
          valid = false;
        }
      }
      if (auto found = document->find("chat_template"); found != document->end() && !found->is_null()) {
        if (found->is_string()) {
          templateFromConfig = found->get<std::string>();
        } else if (found->is_array()) {
          templateFromConfig = namedTemplateText(*found, valid);
        } else {
          valid = false;
        }
      }
      if (valid) {
        configuration.toolParserType = std::move(parserType);
      } else {
        templateFromConfig.reset();
      }
    }
  }
  configuration.chatTemplate = templateFromConfig ? templateFromConfig : readFile(directory / "chat_template.jinja");
  return configuration;
}

std::optional<ToolCallFormat> toolCallFormatFromParserType(std::string_view toolParserType) {
  static const std::vector<std::pair<std::string_view, ToolCallFormat>> names{
      {"minimax_m2", ToolCallFormat::minimaxM2},  {"minicpm5", ToolCallFormat::miniCPM5},
      {"gemma4", ToolCallFormat::gemma4},         {"function_gemma", ToolCallFormat::gemma},
      {"gemma", ToolCallFormat::gemma},           {"glm4", ToolCallFormat::glm4},
      {"glm47", ToolCallFormat::glm4},            {"pythonic", ToolCallFormat::lfm2},
      {"lfm2", ToolCallFormat::lfm2},             {"qwen3_coder", ToolCallFormat::xmlFunction},
      {"qwen3_xml", ToolCallFormat::xmlFunction}, {"xml_function", ToolCallFormat::xmlFunction},
      {"kimi_k2", ToolCallFormat::kimiK2},        {"mistral", ToolCallFormat::mistral},
      {"json_tools", ToolCallFormat::json},       {"json", ToolCallFormat::json},
  };
  const std::string lowered = platform::unicode::lowercased(toolParserType);
  for (const auto& [name, format] : names) {
    if (name == lowered) return format;
  }
  return std::nullopt;
}

std::optional<ToolCallFormat> inferredToolCallFormat(std::string_view chatTemplate) {
  for (const Signature& row : signatures()) {
    for (const auto& alternative : row.alternatives) {
      const bool matches = std::all_of(alternative.begin(), alternative.end(), [&](std::string_view text) {
        return chatTemplate.find(text) != std::string_view::npos;
      });
      if (matches) return row.format;
    }
  }
  return std::nullopt;
}

std::optional<ToolCallFormat> resolvedToolCallFormat(const std::filesystem::path& tokenizerDirectory,
                                                     std::optional<ToolCallFormat> modelFormat) {
  const TokenizerToolCallConfiguration hints = TokenizerToolCallConfiguration::read(tokenizerDirectory);
  if (hints.toolParserType) {
    if (auto explicitFormat = toolCallFormatFromParserType(*hints.toolParserType)) return explicitFormat;
  }
  if (!hints.chatTemplate) return modelFormat;
  const std::optional<ToolCallFormat> inferred = inferredToolCallFormat(*hints.chatTemplate);
  if (!inferred) return modelFormat;
  if (modelFormat == ToolCallFormat::vovo || modelFormat == ToolCallFormat::gptOSS) return modelFormat;
  if (modelFormat == ToolCallFormat::qwen35 &&
      (*inferred == ToolCallFormat::json || *inferred == ToolCallFormat::xmlFunction)) {
    return modelFormat;
  }
  return inferred;
}

}  // namespace zizezuderar
