#include "tokenizers/testing/Corpus.h"

#include <cstdint>

namespace tokenizers::testing {

using Json = nlohmann::ordered_json;

std::vector<std::string> hardTexts() {
  const std::vector<std::string> texts = {
      "",
      "Hello world!",
      " leading space",
      "trailing space ",
      "   three leading spaces and    runs   of spaces   ",
      "tabs\tand\t\ttabs\n\nnewlines\r\nwindows\rcarriage",
      "\n\n\n\n",
      " \n \n\t ",
      "digits 1 12 123 1234 12345 3.14159 1,000,000 0x1F",
      "I'm sure you'll see they've done what we'd said; it's DON'T WON'T Y'ALL",
      "Mixed scripts: English, Русский текст, 中文字符, 日本語のテキスト, 한국어, العربية, עברית, हिन्दी, ไทย",
      "Emoji: 😀 👍🏽 👨‍👩‍👧‍👦 🏳️‍🌈 🇫🇷 ❤️ 🧑🏿‍🚀",
      "Combining: e\xCC\x81 a\xCC\x88 o\xCC\x83\xCC\x81 Z\xCD\x91\xCD\x8A\xCD\x98 \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",
      "Precomposed vs decomposed: \xC3\xA9 e\xCC\x81 \xEF\xAC\x81 \xE2\x84\xAB \xE2\x91\xA0",
      "Zero width: a\xE2\x80\x8B" "b\xE2\x80\x8C" "c\xE2\x80\x8D" "d\xEF\xBB\xBF" "e",
      "Odd spaces:\xC2\xA0" "nbsp\xE2\x80\x83" "em\xE3\x80\x80" "ideographic\xE2\x80\xAF" "narrow",
      "code: for (int i = 0; i < n; ++i) { x[i] += y[i] * 2; } // done",
      "def f(x):\n    return x ** 2\n\n\nprint(f(3))\n",
      "URL https://example.com/path?q=1&r=two#frag and mail a.b@c.de",
      "Punctuation!!! ??? ... --- ((())) [[]] {{}} \"quoted\" 'single' `back`",
      "<|im_start|>user\nHi there<|im_end|>\n<|im_start|>assistant\n",
      "<|begin_of_text|><|start_header_id|>user<|end_header_id|>\n\nHello<|eot_id|>",
      "<bos><start_of_turn>user\nHello<end_of_turn>\n<start_of_turn>model\n",
      "special inside words: abc<|im_end|>def <|endoftext|>ghi<eos>jkl <pad>",
      "<think>\nreasoning\n</think>\n\nanswer",
      "Invalid bytes: \xFF\xFE then \xC3 alone and \xE2\x82 cut",
      "Lone surrogates: \xED\xA0\x80 and \xED\xBF\xBF",
      "Overlong: \xC0\xAF and \xE0\x80\xAF",
      "Private use \xEE\x80\x80" " and noncharacter \xEF\xBF\xBE and max \xF4\x8F\xBF\xBF",
      "Math: ∑_{i=1}^{n} i² = n(n+1)/2, √2 ≈ 1.414, ∞ ≠ 0, α β γ",
      "Repeated: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "Long word: Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherung",
      "Control chars: \x01\x02\x07\x1b[31mred\x1b[0m\x7f",
      "Ümlaut ÄÖÜ ß ẞ İstanbul ǅ Σίσυφος ΣΑΣ",
      "\xE2\x96\x81" "metaspace\xE2\x96\x81" "chars and <0x41> byte lookalike",
      "UPPER CASE CONTRACTIONS: IT'S WE'LL THEY'VE I'D",
      "1234567890123456789012345 and 3,14 and ١٢٣ and 一二三 and ⅫⅣ",
      // Numbers Unicode added after version 14: Kaktovik, Kawi, Nag Mundari,
      // Kirat Rai and outlined digits, each after a space.
      "Newer digits: a \U0001D2C0\U0001D2C1\U0001D2D3 b \U00011F50\U00011F59 c \U0001E4F0 d \U00016D70 e \U0001CCF0 f",
      "\xD9\x85\xD9\x8E\xD8\xB1\xD9\x92\xD8\xAD\xD9\x8E\xD8\xA8\xD9\x8B\xD8\xA7 \xE1\x84\x80\xE1\x85\xA1 mixed RTL \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
      "    indented\n\t\ttabbed\n  \n   \n",
      "line\x0Bvertical\x0C" "formfeed\xC2\x85" "nel\xE2\x80\xA8" "ls\xE1\xA0\x8E" "mvs",
  };
  return texts;
}

std::vector<std::string> fuzzTexts() {
  static const std::vector<std::string> pool = {
      "a", "Z", "q", "é", "ß", "İ", "ж", "Ω", "中", "日", "한", "ب", "א", "ก", "0", "7", "٣", "½", "'", "'s", "'LL", " ",
      "  ", "\t", "\n", "\r\n", "\xC2\xA0", "\xE3\x80\x80", "\xCC\x81", "\xE2\x80\x8D", "\xEF\xB8\x8F", "😀",
      "👍🏽", "!", "?", ".", ",", "-", "_", "(", ")", "<", ">", "|", "\"", "$", "€", "<|im_end|>", "<eos>", "<|eot_id|>",
      "\xE2\x96\x81", "http", "://", "\\", "\x01", "\xFF"};
  std::vector<std::string> texts;
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int i = 0; i < 150; ++i) {
    std::string text;
    const std::uint32_t length = 1 + next() % 24;
    for (std::uint32_t k = 0; k < length; ++k) text += pool[next() % pool.size()];
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<std::string> corpus() {
  std::vector<std::string> texts = hardTexts();
  for (auto& text : fuzzTexts()) texts.push_back(std::move(text));
  return texts;
}

namespace {

Json message(const char* role, Json content) { return Json{{"role", role}, {"content", std::move(content)}}; }

}  // namespace

std::vector<Json> conversations() {
  const Json weatherTool = Json::parse(R"({"type": "function", "function": {"name": "get_weather",
      "description": "Weather for a city — in °C", "parameters": {"type": "object",
      "properties": {"city": {"type": "string", "description": "City name, e.g. \"Zürich\""},
                     "days": {"type": "integer"}}, "required": ["city"]}}})");
  const Json toolCall = Json::parse(R"([{"type": "function", "function": {"name": "get_weather",
      "arguments": {"city": "Zürich", "days": 2}}}])");
  std::vector<Json> list;
  list.push_back({{"messages", {message("user", "Hello!")}}});
  list.push_back({{"messages", {message("system", "You are terse."), message("user", "  Hi  \n")}}});
  list.push_back({{"messages",
                   {message("user", "What is 2+2?"), message("assistant", "4"), message("user", "And 3+3? 日本語 😀")}}});
  list.push_back({{"messages", {message("user", "Weather in Zürich?")}}, {"tools", {weatherTool}}});
  list.push_back({{"messages", {message("system", "Use tools."), message("user", "Weather?")}}, {"tools", {weatherTool}}});
  {
    Json assistant = message("assistant", "");
    assistant["tool_calls"] = toolCall;
    list.push_back({{"messages", {message("user", "Weather in Zürich?"), assistant,
                                  message("tool", "{\"temperature\": 21}"), message("tool", "sunny")}},
                    {"tools", {weatherTool}}});
  }
  list.push_back({{"messages", {message("user", "Think first."),
                                message("assistant", "<think>\nSome reasoning.\n</think>\n\nThe answer."),
                                message("user", "Again")}}});
  // Assistant prefill: the conversation ends with a partial assistant turn.
  list.push_back({{"messages", {message("user", "Write a poem"), message("assistant", "Roses are")}},
                  {"add_generation_prompt", false}});
  list.push_back({{"messages", {message("user", "Hi")}}, {"enable_thinking", false}});
  list.push_back({{"messages", {message("user", Json::array({Json{{"type", "image"}},
                                                             Json{{"type", "text"}, {"text", " Describe "}}}))}}});
  // Roles that do not alternate make some templates raise.
  list.push_back({{"messages", {message("user", "a"), message("user", "b")}}});
  return list;
}

}  // namespace tokenizers::testing
