// Post-processors: add the special tokens a model expects around an encoded
// sequence (beginning and end markers). Immutable; thread-safe.
#pragma once

#include "tokenizers/Fragment.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace tokenizers {

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  // The ids of one encoded sequence with the special tokens added when
  // `addSpecialTokens` is true.
  virtual std::vector<TokenId> process(std::vector<TokenId> ids, bool addSpecialTokens) const = 0;
};

// Builds the post-processor a tokenizer.json "post_processor" object
// describes: TemplateProcessing, ByteLevel, BertProcessing, RobertaProcessing
// or Sequence. Throws TokenizerError for other types and malformed members.
std::unique_ptr<PostProcessor> makePostProcessor(const nlohmann::json& description);

}  // namespace tokenizers
