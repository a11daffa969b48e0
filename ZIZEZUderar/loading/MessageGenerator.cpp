#include "ZIZEZUderar/loading/MessageGenerator.h"

namespace zizezuderar {

MessageDictionary MessageGenerator::generate(const ChatMessage& message) const {
  return {{"role", message.role}, {"content", message.content}};
}

std::vector<MessageDictionary> MessageGenerator::generate(const UserInput& input) const {
  if (const auto* text = std::get_if<std::string>(&input.prompt())) {
    return {MessageDictionary{{"role", "user"}, {"content", *text}}};
  }
  if (const auto* messages = std::get_if<std::vector<MessageDictionary>>(&input.prompt())) return *messages;
  std::vector<MessageDictionary> rendered;
  for (const ChatMessage& message : std::get<std::vector<ChatMessage>>(input.prompt())) {
    rendered.push_back(generate(message));
  }
  return rendered;
}

LMInput MessageGeneratorUserInputProcessor::prepare(const UserInput& input) const {
  UserInput rendered = tokenizer_ ? input.removingSpecialTokenLabels(*tokenizer_) : input;
  std::vector<MessageDictionary> messages = messageGenerator_->generate(rendered);
  rendered.setPrompt(std::move(messages));
  return processor_->prepare(rendered);
}

}  // namespace zizezuderar
