// The unit that flows through a tokenizer's pipeline: a stretch of input text
// on its way to becoming tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tokenizers {

using TokenId = std::int64_t;

// One stretch of text. `offset` is where it started in the input (bytes), so
// components that treat the start of the input specially can tell. A fragment
// with an `id` is an added token already matched; the pipeline leaves it alone.
struct Fragment {
  std::string text;
  std::size_t offset = 0;
  std::optional<TokenId> id;
};

using Fragments = std::vector<Fragment>;

}  // namespace tokenizers
