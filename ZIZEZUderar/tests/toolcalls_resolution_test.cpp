// Finding a model's tool-call dialect from the files of its tokenizer
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ZIZEZUderar/toolcalls/ToolCallFormatResolution.h"
#include "platform/ids/Uuid.h"

namespace zizezuderar {
namespace {

class TokenizerDirectory {
 public:
  TokenizerDirectory()
      : path_(std::filesystem::temp_directory_path() / ("toolcalls-" + platform::ids::Uuid::random().text())) {
    std::filesystem::create_directories(path_);
  }
  ~TokenizerDirectory() { std::filesystem::remove_all(path_); }

  TokenizerDirectory& write(const std::string& name, const std::string& text) {
    std::ofstream(path_ / name) << text;
    return *this;
  }
  TokenizerDirectory& config(const nlohmann::json& document) { return write("tokenizer_config.json", document.dump()); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

constexpr const char* jsonTemplate = "{% for t in tools %}<tool_call>{{ tool_call.name }}</tool_call>{% endfor %}";

TEST(ToolcallsResolution, ResolvesFromParserNameTemplateAndDeclaredDialect) {
  using F = ToolCallFormat;
  struct Case {
    const char* name;
    nlohmann::json config;
    std::optional<std::string> jinja;
    std::optional<F> declared;
    std::optional<F> expected;
  };
  const std::vector<Case> cases{
      {"explicit name in capitals wins", {{"tool_parser_type", "QWEN3_CODER"}, {"chat_template", jsonTemplate}},
       std::nullopt, F::gptOSS, F::xmlFunction},
      {"unknown name, qwen3_5 declared", {{"tool_parser_type", "qwen3_5"}, {"chat_template", jsonTemplate}},
       std::nullopt, F::qwen35, F::qwen35},
      {"unknown name, nothing declared", {{"tool_parser_type", "qwen3_5"}, {"chat_template", jsonTemplate}},
       std::nullopt, std::nullopt, F::json},
      {"declared gpt_oss stays", {{"chat_template", jsonTemplate}}, std::nullopt, F::gptOSS, F::gptOSS},
      {"template beats declared llama3", {{"chat_template", jsonTemplate}}, std::nullopt, F::llama3, F::json},
      {"tag without tool_call.name", {{"chat_template", "<tool_call>"}}, std::nullopt, F::llama3, F::llama3},
      {"first signature row wins", {{"chat_template", "[TOOL_CALLS] <minimax:tool_call>"}}, std::nullopt,
       std::nullopt, F::minimaxM2},
      {"escaped line feed", {{"chat_template", "<tool_call>\\n<function="}}, std::nullopt, std::nullopt,
       F::xmlFunction},
      {"named templates: tool_use first",
       {{"chat_template", {{{"name", "default"}, {"template", "[TOOL_CALLS]"}},
                           {{"name", "tool_use"}, {"template", "<arg_key>"}}}}},
       std::nullopt, std::nullopt, F::glm4},
      {"named templates without either name use the jinja file",
       {{"chat_template", {{{"name", "other"}, {"template", "[TOOL_CALLS]"}}}}}, "<|tool_list_start|>",
       std::nullopt, F::lfm2},
      {"config template wins over the jinja file", {{"chat_template", "<start_function_call>"}},
       "<|tool_list_start|>", std::nullopt, F::gemma},
      {"a numeric template voids the whole file", {{"chat_template", 3}, {"tool_parser_type", "mistral"}},
       std::nullopt, F::json, F::json},
  };
  for (const Case& c : cases) {
    TokenizerDirectory directory;
    directory.config(c.config);
    if (c.jinja) directory.write("chat_template.jinja", *c.jinja);
    EXPECT_EQ(resolvedToolCallFormat(directory.path(), c.declared), c.expected) << c.name;
  }

  TokenizerDirectory empty;
  EXPECT_EQ(resolvedToolCallFormat(empty.path(), ToolCallFormat::mistral), ToolCallFormat::mistral);
  EXPECT_EQ(resolvedToolCallFormat(empty.path(), std::nullopt), std::nullopt);
  TokenizerDirectory broken;
  broken.write("tokenizer_config.json", "{not json").write("chat_template.jinja", "<|tool_calls_section_begin|>");
  EXPECT_EQ(resolvedToolCallFormat(broken.path(), std::nullopt), ToolCallFormat::kimiK2);
}

TEST(ToolcallsResolution, ExplicitParserNames) {
  EXPECT_EQ(toolCallFormatFromParserType("function_gemma"), ToolCallFormat::gemma);
  EXPECT_EQ(toolCallFormatFromParserType("GLM47"), ToolCallFormat::glm4);
  EXPECT_EQ(toolCallFormatFromParserType("pythonic"), ToolCallFormat::lfm2);
  EXPECT_EQ(toolCallFormatFromParserType("json_tools"), ToolCallFormat::json);
  for (const char* refused : {"vovo", "llama3", "gpt_oss", "qwen3_5", " json"}) {
    EXPECT_EQ(toolCallFormatFromParserType(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace zizezuderar
