#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"

#include "ZIZEZUderar/toolcalls/ElementToolCallParsers.h"
#include "ZIZEZUderar/toolcalls/GemmaFunctionParser.h"
#include "ZIZEZUderar/toolcalls/JSONToolCallParsers.h"
#include "ZIZEZUderar/toolcalls/MarkerToolCallParsers.h"
#include "ZIZEZUderar/toolcalls/PythonicToolCallParser.h"
#include "ZIZEZUderar/toolcalls/VOVOToolCallParser.h"
#include "ZIZEZUderar/toolcalls/XMLFunctionParsers.h"
#include "platform/json/Json.h"

namespace zizezuderar {

std::string_view rawValue(ToolCallFormat format) noexcept {
  switch (format) {
    case ToolCallFormat::json:
      return "json";
    case ToolCallFormat::lfm2:
      return "lfm2";
    case ToolCallFormat::xmlFunction:
      return "xml_function";
    case ToolCallFormat::qwen35:
      return "qwen3_5";
    case ToolCallFormat::glm4:
      return "glm4";
    case ToolCallFormat::gemma:
      return "gemma";
    case ToolCallFormat::gemma4:
      return "gemma4";
    case ToolCallFormat::kimiK2:
      return "kimi_k2";
    case ToolCallFormat::minimaxM2:
      return "minimax_m2";
    case ToolCallFormat::miniCPM5:
      return "minicpm5";
    case ToolCallFormat::vovo:
      return "vovo";
    case ToolCallFormat::mistral:
      return "mistral";
    case ToolCallFormat::llama3:
      return "llama3";
    case ToolCallFormat::gptOSS:
      return "gpt_oss";
  }
  return "";
}

std::optional<ToolCallFormat> toolCallFormat(std::string_view text) noexcept {
  for (ToolCallFormat format : allToolCallFormats) {
    if (rawValue(format) == text) return format;
  }
  return std::nullopt;
}

std::shared_ptr<const ToolCallParser> createParser(ToolCallFormat format) {
  switch (format) {
    case ToolCallFormat::json:
      return std::make_shared<JSONToolCallParser>("<tool_call>", "</tool_call>", true);
    case ToolCallFormat::gptOSS:
      return std::make_shared<JSONToolCallParser>("<tool_call>", "</tool_call>", false);
    case ToolCallFormat::mistral:
      return std::make_shared<MistralToolCallParser>();
    case ToolCallFormat::llama3:
      return std::make_shared<Llama3ToolCallParser>();
    case ToolCallFormat::xmlFunction:
      return std::make_shared<XMLFunctionParser>("<tool_call>", "</tool_call>");
    case ToolCallFormat::qwen35:
      return std::make_shared<Qwen35ToolCallParser>("<tool_call>", "</tool_call>");
    case ToolCallFormat::glm4:
      return std::make_shared<GLM4ToolCallParser>();
    case ToolCallFormat::kimiK2:
      return std::make_shared<KimiK2ToolCallParser>();
    case ToolCallFormat::miniCPM5:
      return std::make_shared<MiniCPM5ToolCallParser>();
    case ToolCallFormat::minimaxM2:
      return std::make_shared<MiniMaxM2ToolCallParser>();
    case ToolCallFormat::gemma:
      return std::make_shared<GemmaFunctionParser>("<start_function_call>", "<end_function_call>", "<escape>");
    case ToolCallFormat::gemma4:
      return std::make_shared<GemmaFunctionParser>("<|tool_call>", "<tool_call|>", "<|\"|>");
    case ToolCallFormat::vovo:
      return std::make_shared<VOVOToolCallParser>();
    case ToolCallFormat::lfm2:
      return std::make_shared<PythonicToolCallParser>("<|tool_call_start|>", "<|tool_call_end|>");
  }
  return std::make_shared<JSONToolCallParser>("<tool_call>", "</tool_call>", true);
}

}  // namespace zizezuderar

void platform::json::Codec<zizezuderar::ToolCallFormat>::encode(Encoder& out, zizezuderar::ToolCallFormat format) {
  out.string(std::string(zizezuderar::rawValue(format)));
}

zizezuderar::ToolCallFormat platform::json::Codec<zizezuderar::ToolCallFormat>::decode(const Decoder& in) {
  const std::string text = in.string();
  const auto format = zizezuderar::toolCallFormat(text);
  if (!format) in.failCorrupted("Cannot initialize ToolCallFormat from invalid String value " + text);
  return *format;
}
