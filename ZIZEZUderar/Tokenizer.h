// The tokenizer interface of the language-model layer: how generation and
// model code encode prompts, decode tokens and render chats, whatever library
// serves the tokenizer. The stack's implementation is embedder's
// TokenizerAdapter; tests may bring their own.
//
// Tokenizers are shared (std::shared_ptr) and immutable: every operation may
// run on any thread, and none changes the tokenizer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

using TokenId = std::int64_t;

// A chat message, tool description or template variable: a map from text to
// any value, as the chat template sees it. Key order is kept.
using TemplateValue = nlohmann::ordered_json;

class StreamingDetokenizer;

// The errors of tokenizers themselves (libraries may throw their own).
class TokenizerError : public std::runtime_error {
 public:
  enum class Kind { missingChatTemplate };

  explicit TokenizerError(Kind kind);
  Kind kind() const noexcept { return kind_; }
  bool operator==(const TokenizerError& other) const noexcept { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

class Tokenizer : public std::enable_shared_from_this<Tokenizer> {
 public:
  virtual ~Tokenizer() = default;

  // --- what every tokenizer provides ---------------------------------------
  virtual std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const = 0;
  virtual std::string decode(std::span<const TokenId> tokenIds, bool skipSpecialTokens) const = 0;
  // The id of a vocabulary entry, or nothing.
  virtual std::optional<TokenId> convertTokenToId(std::string_view token) const = 0;
  // The text of an id, or nothing.
  virtual std::optional<std::string> convertIdToToken(TokenId id) const = 0;
  // A new detokenizer for one generation stream. The default is a
  // NaiveStreamingDetokenizer over this tokenizer (which must be owned by a
  // std::shared_ptr).
  virtual std::unique_ptr<StreamingDetokenizer> makeStreamingDetokenizer() const;
  virtual std::optional<std::string> bosToken() const = 0;
  virtual std::optional<std::string> eosToken() const = 0;
  virtual std::optional<std::string> unknownToken() const = 0;
  // The prompt's ids for a chat. Throws when there is no chat template or it
  // fails to render.
  virtual std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>& messages,
                                                 const std::optional<std::vector<TemplateValue>>& tools,
                                                 const std::optional<TemplateValue>& additionalContext) const = 0;

  // --- shorter forms, in terms of the above ---------------------------------
  // Implementations bring these into scope with `using Tokenizer::encode;`
  // and likewise for decode and applyChatTemplate.
  std::vector<TokenId> encode(std::string_view text) const { return encode(text, true); }
  std::string decode(std::span<const TokenId> tokenIds) const { return decode(tokenIds, false); }
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>& messages) const {
    return applyChatTemplate(messages, std::nullopt, std::nullopt);
  }
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>& messages,
                                         const std::optional<std::vector<TemplateValue>>& tools) const {
    return applyChatTemplate(messages, tools, std::nullopt);
  }

  std::optional<TokenId> eosTokenId() const;
  std::optional<TokenId> unknownTokenId() const;

  // The id of a text that is exactly one token (and not the unknown token):
  // its vocabulary entry, else its encoding when that is one id.
  std::optional<TokenId> singleTokenID(std::string_view text) const;
};

// Hands out generated text as tokens arrive. One detokenizer serves one
// generation stream; it is not synchronised.
class StreamingDetokenizer {
 public:
  virtual ~StreamingDetokenizer() = default;
  virtual void append(TokenId token) = 0;
  // The text that became available since the last call, or nothing while the
  // tokens so far end inside a character.
  virtual std::optional<std::string> next() = 0;
  // Whatever is held back, then a fresh state. The default has nothing.
  virtual std::optional<std::string> finish() { return std::nullopt; }
};

// Re-decodes the running segment at every step and hands out only the new,
// complete characters. A segment ends at a line break, which keeps each step
// short.
class NaiveStreamingDetokenizer final : public StreamingDetokenizer {
 public:
  explicit NaiveStreamingDetokenizer(std::shared_ptr<const Tokenizer> tokenizer);

  void append(TokenId token) override;
  std::optional<std::string> next() override;
  std::optional<std::string> finish() override;
  // Keeps only the last token as the context of the next segment.
  void startNewSegment();

 private:
  std::optional<std::string> next(bool isFinal);

  std::shared_ptr<const Tokenizer> tokenizer_;
  std::vector<TokenId> segmentTokens_;
  std::string segment_;
};

}  // namespace zizezuderar
