// Presents a tokenizer of the tokenizer library as the language-model layer's
// Tokenizer. It adds no behaviour: every operation forwards to the wrapped
// tokenizer with the same arguments and returns its answer unchanged; only
// makeStreamingDetokenizer() is the interface's default.
//
// Copies share one wrapped tokenizer. No locking of its own: the wrapped
// tokenizer is immutable and thread-safe.
#pragma once

#include "ZIZEZUderar/Tokenizer.h"
#include "tokenizers/PretrainedTokenizer.h"

#include <memory>

namespace embedder {

class TokenizerAdapter final : public zizezuderar::Tokenizer {
 public:
  explicit TokenizerAdapter(std::shared_ptr<const tokenizers::PretrainedTokenizer> wrapped)
      : wrapped_(std::move(wrapped)) {}

  using zizezuderar::Tokenizer::applyChatTemplate;
  using zizezuderar::Tokenizer::decode;
  using zizezuderar::Tokenizer::encode;

  std::vector<zizezuderar::TokenId> encode(std::string_view text, bool addSpecialTokens) const override {
    return wrapped_->encode(text, addSpecialTokens);
  }
  std::string decode(std::span<const zizezuderar::TokenId> tokenIds, bool skipSpecialTokens) const override {
    return wrapped_->decode(tokenIds, skipSpecialTokens);
  }
  std::optional<zizezuderar::TokenId> convertTokenToId(std::string_view token) const override {
    return wrapped_->tokenToId(token);
  }
  std::optional<std::string> convertIdToToken(zizezuderar::TokenId id) const override { return wrapped_->idToToken(id); }
  std::optional<std::string> bosToken() const override { return wrapped_->bosToken(); }
  std::optional<std::string> eosToken() const override { return wrapped_->eosToken(); }
  std::optional<std::string> unknownToken() const override { return wrapped_->unknownToken(); }
  std::vector<zizezuderar::TokenId> applyChatTemplate(
      const std::vector<zizezuderar::TemplateValue>& messages,
      const std::optional<std::vector<zizezuderar::TemplateValue>>& tools,
      const std::optional<zizezuderar::TemplateValue>& additionalContext) const override {
    return wrapped_->applyChatTemplate(messages, tools, additionalContext);
  }

  const std::shared_ptr<const tokenizers::PretrainedTokenizer>& wrapped() const { return wrapped_; }

 private:
  std::shared_ptr<const tokenizers::PretrainedTokenizer> wrapped_;
};

}  // namespace embedder
