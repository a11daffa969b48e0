// The shared test material of the tokenizer differential tests: hard texts,
// seeded random texts and chat conversations.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tokenizers::testing {

// Mixed scripts, emoji and ZWJ sequences, combining marks, white space runs,
// digits, contractions, special tokens inside text, ill-formed UTF-8.
std::vector<std::string> hardTexts();

// Random strings over characters that stress the split patterns and merges,
// the same every run.
std::vector<std::string> fuzzTexts();

// hardTexts() followed by fuzzTexts().
std::vector<std::string> corpus();

// Conversations for chat templates: system prompts, tools, tool calls and
// results, multi-turn, reasoning, assistant prefill, content parts, roles
// that do not alternate. Each is a template context without special tokens.
std::vector<nlohmann::ordered_json> conversations();

}  // namespace tokenizers::testing
