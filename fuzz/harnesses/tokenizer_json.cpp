// tokenizer.json files over any bytes: load, then encode a few texts and
// decode the ids back (and a few ids of the fuzzer's choosing).
#include "Attempt.h"

#include "tokenizers/Error.h"
#include "tokenizers/Tokenizer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto description = nlohmann::json::parse(kyr::fuzz::bytesOf(data, size), nullptr, false);
  if (description.is_discarded()) return 0;
  kyr::fuzz::attempt<tokenizers::TokenizerError>([&] {
    const auto tokenizer = tokenizers::Tokenizer::fromJson(description);
    const std::string texts[] = {"Hello, world! 123", " \t\n  spaced  out ", "ünïcödé 漢字 🙂", "a\u00e9\u0301b",
                                 std::string(kyr::fuzz::bytesOf(data, size < 64 ? size : 64))};
    for (const auto& text : texts) {
      kyr::fuzz::attempt<tokenizers::TokenizerError>([&] {
        const auto ids = tokenizer->encode(text, true);
        tokenizer->decode(ids, false);
        tokenizer->decode(ids, true);
      });
    }
    const std::vector<tokenizers::TokenId> chosen = {0, 1, 2, -1, static_cast<tokenizers::TokenId>(size), 1 << 20};
    kyr::fuzz::attempt<tokenizers::TokenizerError>([&] { tokenizer->decode(chosen, false); });
  });
  return 0;
}
