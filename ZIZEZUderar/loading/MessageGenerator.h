// MessageGenerator: renders a user input's prompt into the message
// dictionaries a chat template takes. The default rendering: a text prompt
// is one user message ({"role": "user", "content": text}), message
// dictionaries stay as they are, a chat gives one {"role", "content"}
// dictionary per message. Model families override `generate(message)` for
// their own shape of one chat message.
//
// MessageGeneratorUserInputProcessor renders the prompt with a generator
// (after clearing picture labels that hold the tokenizer's special tokens,
// when it has a tokenizer) and hands the input, now with a messages prompt
// and its media lists unchanged, to another processor.
//
// Values without shared state; any thread.
#pragma once

#include <memory>
#include <vector>

#include "ZIZEZUderar/loading/UserInput.h"

namespace zizezuderar {

class MessageGenerator {
 public:
  virtual ~MessageGenerator() = default;
  virtual MessageDictionary generate(const ChatMessage& message) const;
  virtual std::vector<MessageDictionary> generate(const UserInput& input) const;
};

class MessageGeneratorUserInputProcessor final : public UserInputProcessor {
 public:
  MessageGeneratorUserInputProcessor(std::shared_ptr<const UserInputProcessor> processor,
                                     std::shared_ptr<const MessageGenerator> messageGenerator,
                                     std::shared_ptr<const Tokenizer> tokenizer = nullptr)
      : processor_(std::move(processor)),
        messageGenerator_(std::move(messageGenerator)),
        tokenizer_(std::move(tokenizer)) {}

  LMInput prepare(const UserInput& input) const override;

 private:
  std::shared_ptr<const UserInputProcessor> processor_;
  std::shared_ptr<const MessageGenerator> messageGenerator_;
  std::shared_ptr<const Tokenizer> tokenizer_;
};

}  // namespace zizezuderar
