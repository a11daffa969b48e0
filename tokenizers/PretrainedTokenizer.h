// A model folder's tokenizer: tokenizer.json with the settings of
// tokenizer_config.json (special tokens, chat template) and the template
// overrides chat_template.jinja and chat_template.json.
//
// What a folder holds: `config.json` (its "model_type" picks a fallback
// configuration when tokenizer_config.json is missing or names no tokenizer
// class), `tokenizer.json`, `tokenizer_config.json`, and optionally
// `chat_template.jinja` (the template as plain text) or else
// `chat_template.json` (its "chat_template" member).
//
// Immutable once loaded; every operation may run on any number of threads.
#pragma once

#include "tokenizers/Tokenizer.h"
#include "tokenizers/chat/ChatTemplate.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hub {
class HubClient;
}

namespace tokenizers {

class PretrainedTokenizer {
 public:
  struct LoadOptions {
    // Refuse a tokenizer class the library does not know instead of treating
    // the folder as a generic tokenizer.json tokenizer.
    bool strict = true;
    // The hub client through which a tokenizer named by a repository id
    // rather than a local folder would be fetched. Loading from a folder
    // never downloads: the client is only kept (see hub()). Not owned; it
    // must outlive the tokenizer.
    const hub::HubClient* hub = nullptr;
  };

  // Reads the folder. Throws TokenizerError for missing or unreadable files,
  // invalid JSON, a missing tokenizer configuration, an unknown tokenizer
  // class (when strict) and unsupported components.
  static std::unique_ptr<PretrainedTokenizer> fromFolder(const std::filesystem::path& folder, LoadOptions options);
  static std::unique_ptr<PretrainedTokenizer> fromFolder(const std::filesystem::path& folder) {
    return fromFolder(folder, LoadOptions{});
  }

  std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens = true) const {
    return tokenizer_->encode(text, addSpecialTokens);
  }
  std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens = false) const {
    return tokenizer_->decode(ids, skipSpecialTokens);
  }
  std::optional<TokenId> tokenToId(std::string_view token) const { return tokenizer_->tokenToId(token); }
  std::optional<std::string> idToToken(TokenId id) const { return tokenizer_->idToToken(id); }

  const std::optional<std::string>& bosToken() const { return bosToken_; }
  const std::optional<std::string>& eosToken() const { return eosToken_; }
  const std::optional<std::string>& unknownToken() const { return unknownToken_; }
  const std::optional<std::string>& padToken() const { return padToken_; }
  // The folder's tokenizer class, "Fast" suffix removed.
  const std::string& tokenizerClass() const { return tokenizerClass_; }
  const Tokenizer& tokenizer() const { return *tokenizer_; }
  // The hub client of the load options; nothing when none was given.
  const hub::HubClient* hub() const { return hub_; }

  // Renders the chat template (the "tool_use" one when tools are given and
  // the folder has one) with the messages, the tools, the special tokens and
  // `additionalContext`, with the generation prompt added. Throws
  // TokenizerError when there is no template or rendering fails.
  std::string renderChatTemplate(const std::vector<nlohmann::ordered_json>& messages,
                                 const std::optional<std::vector<nlohmann::ordered_json>>& tools,
                                 const std::optional<nlohmann::ordered_json>& additionalContext) const;

  // The ids of the rendered chat, encoded without adding special tokens (the
  // template writes them).
  std::vector<TokenId> applyChatTemplate(const std::vector<nlohmann::ordered_json>& messages,
                                         const std::optional<std::vector<nlohmann::ordered_json>>& tools,
                                         const std::optional<nlohmann::ordered_json>& additionalContext) const;

 private:
  PretrainedTokenizer() = default;

  std::unique_ptr<Tokenizer> tokenizer_;
  std::string tokenizerClass_;
  const hub::HubClient* hub_ = nullptr;
  std::optional<std::string> bosToken_, eosToken_, unknownToken_, padToken_;
  std::map<std::string, std::shared_ptr<const chat::ChatTemplate>> chatTemplates_;  // by name, "default" first
};

// The tokenizer configuration the library carries for a model type (as
// tokenizer_config.json would give it), or nothing.
std::optional<nlohmann::json> fallbackTokenizerConfiguration(const std::string& modelType);

// Whether the library knows the tokenizer class ("Fast" suffix removed).
bool isKnownTokenizerClass(const std::string& tokenizerClass);

}  // namespace tokenizers
