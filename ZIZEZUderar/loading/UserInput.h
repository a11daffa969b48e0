// UserInput: what a caller hands to a model's input processor — the prompt
// (plain text, message dictionaries in template form, or a chat whose
// messages carry their own media), the pictures, videos and audio clips, the
// tool descriptions and extra template variables, and media hints.
//
// For a chat prompt the input's media lists are always those of its
// messages, in message order (recomputed whenever a chat prompt is set);
// setting a text or messages prompt leaves the lists as they were.
//
// UserInputProcessor turns a UserInput into the model's LMInput; the
// stand-in processor refuses every input with
// UserInputError::notImplemented. Plain values; safe to share.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/loading/UserInputMedia.h"
#include "ZIZEZUderar/model/LMInput.h"

namespace zizezuderar {

/// A message, a tool description or extra context as a chat template gets
/// it: a JSON object.
using MessageDictionary = nlohmann::json;

/// One message of a chat, with the media it carries.
struct ChatMessage {
  std::string role;
  std::string content;
  std::vector<UserInputImage> images;
  std::vector<UserInputVideo> videos;
  std::vector<UserInputAudio> audios;
};

class UserInput {
 public:
  using Prompt = std::variant<std::string, std::vector<MessageDictionary>, std::vector<ChatMessage>>;

  /// A chat of one user message holding the text and the media.
  static UserInput fromText(std::string text, std::vector<UserInputImage> images = {},
                            std::vector<UserInputVideo> videos = {}, std::vector<UserInputAudio> audios = {});
  /// A chat prompt takes its media from its messages; text and message
  /// prompts keep the lists given.
  explicit UserInput(Prompt prompt, std::vector<UserInputImage> images = {}, std::vector<UserInputVideo> videos = {},
                     std::vector<UserInputAudio> audios = {}, UserInputProcessing processing = {});

  const Prompt& prompt() const noexcept { return prompt_; }
  void setPrompt(Prompt prompt);
  /// Text: itself; messages: each dictionary's JSON; chat: each content;
  /// joined by line feeds.
  std::string description() const;

  std::vector<UserInputImage> images;
  std::vector<UserInputVideo> videos;
  std::vector<UserInputAudio> audios;
  std::optional<std::vector<MessageDictionary>> tools;
  std::optional<MessageDictionary> additionalContext;
  UserInputProcessing processing;

  /// The input with every picture label that holds a special token of the
  /// tokenizer cleared (in the chat's messages too).
  UserInput removingSpecialTokenLabels(const Tokenizer& tokenizer) const;

 private:
  void collectChatMedia();
  Prompt prompt_;
};

/// The special tokens that a picture label's prompt text holds, each named
/// once in order of appearance ("token <id>" when the tokenizer has no
/// text for it); nothing when it holds none.
std::optional<std::vector<std::string>> specialTokenNames(const Tokenizer& tokenizer, const std::string& label);

class UserInputProcessor {
 public:
  virtual ~UserInputProcessor() = default;
  virtual LMInput prepare(const UserInput& input) const = 0;
};

class StandInUserInputProcessor final : public UserInputProcessor {
 public:
  LMInput prepare(const UserInput& input) const override;
};

}  // namespace zizezuderar
