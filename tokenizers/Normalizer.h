// Normalisers: the first stage of the pipeline, rewriting the input text
// before it is split (Unicode forms, case, accents, replacements).
// Immutable once built; safe from any number of threads.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace tokenizers {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual std::string normalize(std::string_view text) const = 0;
};

// Builds the normaliser a tokenizer.json "normalizer" object describes:
// NFC, NFD, NFKC, NFKD, Lowercase, Strip, StripAccents, Replace, Prepend,
// BertNormalizer, Precompiled, Nmt or Sequence. Throws TokenizerError for
// other types and malformed members.
std::unique_ptr<Normalizer> makeNormalizer(const nlohmann::json& description);

}  // namespace tokenizers
