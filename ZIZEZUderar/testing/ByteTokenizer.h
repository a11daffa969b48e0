// ByteTokenizer: a tokenizer over a small list of byte-string tokens, for
// tests of code that encodes, decodes and streams text. Ids are positions in
// the list. Immutable once set up; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"

namespace zizezuderar::testing {

// Tokens are byte strings; decoding joins them and spells an unfinished
// UTF-8 tail as U+FFFD. With `capitalizeLong`, a text longer than three bytes
// comes back with its first letter upper-cased (a decoder that rewrites
// text already shown).
class ByteTokenizer final : public Tokenizer {
 public:
  explicit ByteTokenizer(std::vector<std::string> vocabulary, bool capitalizeLong = false)
      : vocabulary_(std::move(vocabulary)), capitalizeLong_(capitalizeLong) {}

  using Tokenizer::applyChatTemplate;
  using Tokenizer::decode;
  using Tokenizer::encode;

  std::vector<TokenId> encode(std::string_view text, bool) const override {
    // Greedy longest match, enough for these tests.
    std::vector<TokenId> ids;
    std::size_t at = 0;
    while (at < text.size()) {
      std::optional<TokenId> best;
      std::size_t bestLength = 0;
      for (std::size_t id = 0; id < vocabulary_.size(); ++id) {
        const auto& token = vocabulary_[id];
        if (!token.empty() && token.size() > bestLength && text.substr(at, token.size()) == token) {
          best = static_cast<TokenId>(id);
          bestLength = token.size();
        }
      }
      if (!best) return {0};
      ids.push_back(*best);
      at += bestLength;
    }
    return ids;
  }
  std::string decode(std::span<const TokenId> ids, bool) const override {
    std::string text;
    for (TokenId id : ids) text += vocabulary_.at(static_cast<std::size_t>(id));
    // Cut an unfinished last character.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
      const auto lead = static_cast<unsigned char>(text[start - 1]);
      const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (text.size() - (start - 1) < needed) text = text.substr(0, start - 1) + "\xEF\xBF\xBD";
    }
    if (capitalizeLong_ && text.size() > 3 && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
    return text;
  }
  std::optional<TokenId> convertTokenToId(std::string_view token) const override {
    for (std::size_t id = 0; id < vocabulary_.size(); ++id) {
      if (vocabulary_[id] == token) return static_cast<TokenId>(id);
    }
    return std::nullopt;
  }
  std::optional<std::string> convertIdToToken(TokenId id) const override {
    if (id < 0 || static_cast<std::size_t>(id) >= vocabulary_.size()) return std::nullopt;
    return vocabulary_[static_cast<std::size_t>(id)];
  }
  std::optional<std::string> bosToken() const override { return std::nullopt; }
  std::optional<std::string> eosToken() const override { return eos_; }
  std::optional<std::string> unknownToken() const override { return "<unk>"; }
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>&, const std::optional<std::vector<TemplateValue>>&,
                                         const std::optional<TemplateValue>&) const override {
    throw TokenizerError(TokenizerError::Kind::missingChatTemplate);
  }

  std::optional<std::string> eos_;

 private:
  std::vector<std::string> vocabulary_;
  bool capitalizeLong_;
};

}  // namespace zizezuderar::testing
