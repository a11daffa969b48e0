// Chat templates over any bytes: parse, then render with a small
// conversation, under tight limits so a run stays fast.
#include "Attempt.h"

#include "tokenizers/Error.h"
#include "tokenizers/chat/ChatTemplate.h"

#include <nlohmann/json.hpp>

namespace {

const nlohmann::ordered_json& conversation() {
  static const auto context = nlohmann::ordered_json::parse(R"({
    "messages": [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Hi ü 🙂"},
                 {"role": "assistant", "content": "Hello", "tool_calls": [{"function": {"name": "f", "arguments": {"a": 1}}}]},
                 {"role": "tool", "content": "42"}],
    "tools": [{"type": "function", "function": {"name": "f", "parameters": {"type": "object"}}}],
    "add_generation_prompt": true, "bos_token": "<s>", "eos_token": "</s>", "n": 3, "x": 2.5})");
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kyr::fuzz::attempt<tokenizers::TokenizerError>([&] {
    const tokenizers::chat::ChatTemplate parsed(kyr::fuzz::bytesOf(data, size));
    const tokenizers::chat::RenderLimits limits{
        .maximumTextBytes = 1 << 20, .maximumListLength = 10'000, .maximumIterations = 20'000};
    parsed.render(conversation(), limits);
  });
  return 0;
}
