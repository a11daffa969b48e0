// Finding a model's tool-call dialect from its tokenizer directory, when
// neither the model configuration nor the chat-conventions registry names
// one. The tokenizer configuration's explicit "tool_parser_type" wins; then
// the chat template's text is recognised by the dialect markers it writes;
// the dialect the model type declares arbitrates.
//
// Nothing here throws or logs: missing or malformed files count as absent
// hints. Pure functions over the files they read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"

namespace zizezuderar {

// The tool-call hints of a tokenizer directory: "tool_parser_type" of
// "tokenizer_config.json", and the chat template of that file ("chat_template"
// as a string, or from a list of named templates "tool_use" then "default")
// or else of "chat_template.jinja". A configuration file that is missing, not
// JSON, or whose two members have the wrong types counts as absent as a
// whole.
struct TokenizerToolCallConfiguration {
  std::optional<std::string> chatTemplate;
  std::optional<std::string> toolParserType;

  static TokenizerToolCallConfiguration read(const std::filesystem::path& directory);
};

// The dialect of an explicit parser name, compared in lower case ("qwen3_coder"
// and "xml_function" give `xml_function`, ...); nothing for any other name.
std::optional<ToolCallFormat> toolCallFormatFromParserType(std::string_view toolParserType);

// The dialect of the first marker signature the template text contains.
std::optional<ToolCallFormat> inferredToolCallFormat(std::string_view chatTemplate);

// The dialect to use for a model: the explicit parser name when it is known;
// without a template, `modelFormat`; otherwise the template's dialect, except
// that a declared `vovo` or `gpt_oss` stays, and a declared `qwen3_5` stays
// over a `json` or `xml_function` template.
std::optional<ToolCallFormat> resolvedToolCallFormat(const std::filesystem::path& tokenizerDirectory,
                                                     std::optional<ToolCallFormat> modelFormat);

}  // namespace zizezuderar
