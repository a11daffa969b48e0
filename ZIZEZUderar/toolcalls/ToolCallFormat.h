// The tool-call dialect of a model: how its tool calls look in generated
// text. A loaded model's configuration carries one; rejected calls record
// the dialect in force; the dialect makes the parser that reads its calls.
//
// Dialects are named by their raw values ("json", "xml_function", ...),
// matched exactly and case-sensitively. Plain values, safe from any thread.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/CodecFwd.h"

namespace zizezuderar {

class ToolCallParser;

enum class ToolCallFormat {
  json,
  lfm2,
  xmlFunction,
  qwen35,
  glm4,
  gemma,
  gemma4,
  kimiK2,
  minimaxM2,
  miniCPM5,
  vovo,
  mistral,
  llama3,
  gptOSS,
};

// Every dialect in declaration order.
inline constexpr std::array<ToolCallFormat, 14> allToolCallFormats{
    ToolCallFormat::json,    ToolCallFormat::lfm2,      ToolCallFormat::xmlFunction, ToolCallFormat::qwen35,
    ToolCallFormat::glm4,    ToolCallFormat::gemma,     ToolCallFormat::gemma4,      ToolCallFormat::kimiK2,
    ToolCallFormat::minimaxM2, ToolCallFormat::miniCPM5, ToolCallFormat::vovo,       ToolCallFormat::mistral,
    ToolCallFormat::llama3,  ToolCallFormat::gptOSS};

std::string_view rawValue(ToolCallFormat format) noexcept;
// The dialect whose raw value is exactly `text`, or nothing.
std::optional<ToolCallFormat> toolCallFormat(std::string_view rawValue) noexcept;

// A new parser of the dialect, with the dialect's markers and options.
std::shared_ptr<const ToolCallParser> createParser(ToolCallFormat format);

}  // namespace zizezuderar

// Written and read as its raw value; an unknown raw value fails decoding.
template <>
struct platform::json::Codec<zizezuderar::ToolCallFormat> {
  static void encode(Encoder& out, zizezuderar::ToolCallFormat format);
  static zizezuderar::ToolCallFormat decode(const Decoder& in);
};
