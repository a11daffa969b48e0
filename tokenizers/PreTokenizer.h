// Pre-tokenisers: split normalised text into the fragments the model tokenises
// one at a time, and may rewrite them (byte-level spelling, metaspace).
// Immutable once built; safe from any number of threads.
#pragma once

#include "tokenizers/Fragment.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace tokenizers {

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Splits every fragment of `fragments` that has no id; fragments with an id stay.
  virtual void split(Fragments& fragments) const = 0;
};

// Builds the pre-tokeniser a tokenizer.json "pre_tokenizer" object describes:
// ByteLevel, Split, Metaspace, Whitespace, WhitespaceSplit, BertPreTokenizer,
// Punctuation, Digits, CharDelimiterSplit or Sequence. Throws TokenizerError
// for other types and malformed members.
std::unique_ptr<PreTokenizer> makePreTokenizer(const nlohmann::json& description);

}  // namespace tokenizers
