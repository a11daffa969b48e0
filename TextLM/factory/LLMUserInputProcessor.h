// The input processor of every text model the factory loads: the prompt is
// rendered into message dictionaries by the model's message generator, and
// the tokenizer's chat template turns them, with the input's tools and
// extra context, into the prompt's token ids. The result holds only text
// tokens (one-dimensional, no mask, no media); pictures, videos and audio
// reach the template only as far as the generator writes them into the
// messages.
//
// A tokenizer without a chat template (TokenizerError missingChatTemplate)
// is not an error: a notice is printed to standard output and the string
// "content" of every message, joined by a blank line, is encoded with the
// special tokens. Every other failure of the template passes unchanged.
//
// An immutable value; any thread.
#pragma once

#include <memory>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/loading/MessageGenerator.h"
#include "ZIZEZUderar/loading/ModelConfiguration.h"
#include "ZIZEZUderar/loading/UserInput.h"

namespace textlm {

class LLMUserInputProcessor final : public zizezuderar::UserInputProcessor {
 public:
  LLMUserInputProcessor(std::shared_ptr<const zizezuderar::Tokenizer> tokenizer,
                        zizezuderar::ModelConfiguration configuration,
                        std::shared_ptr<const zizezuderar::MessageGenerator> messageGenerator)
      : tokenizer_(std::move(tokenizer)),
        configuration_(std::move(configuration)),
        messageGenerator_(std::move(messageGenerator)) {}

  zizezuderar::LMInput prepare(const zizezuderar::UserInput& input) const override;

  const zizezuderar::ModelConfiguration& configuration() const noexcept { return configuration_; }

 private:
  std::shared_ptr<const zizezuderar::Tokenizer> tokenizer_;
  zizezuderar::ModelConfiguration configuration_;
  std::shared_ptr<const zizezuderar::MessageGenerator> messageGenerator_;
};

}  // namespace textlm
