#include "TextLM/factory/LLMUserInputProcessor.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "array/Ops.h"

namespace textlm {

using namespace zizezuderar;

namespace {

constexpr const char* kMissingTemplateNotice =
    "No chat template was included or provided, so converting messages to simple text format. This is not optimal "
    "for model performance, so applications should provide a chat template if none is included with the model.";

// The string contents of the messages, in order, joined by a blank line.
std::string plainText(const std::vector<MessageDictionary>& messages) {
  std::string text;
  bool first = true;
  for (const MessageDictionary& message : messages) {
    if (!message.is_object()) continue;
    const auto content = message.find("content");
    if (content == message.end() || !content->is_string()) continue;
    if (!first) text += "\n\n";
    text += content->get<std::string>();
    first = false;
  }
  return text;
}

}  // namespace

LMInput LLMUserInputProcessor::prepare(const UserInput& input) const {
  const std::vector<MessageDictionary> messages = messageGenerator_->generate(input);
  std::vector<TemplateValue> templateMessages(messages.begin(), messages.end());
  std::optional<std::vector<TemplateValue>> tools;
  if (input.tools) tools.emplace(input.tools->begin(), input.tools->end());
  std::optional<TemplateValue> context;
  if (input.additionalContext) context.emplace(*input.additionalContext);

  std::vector<TokenId> ids;
  try {
    ids = tokenizer_->applyChatTemplate(templateMessages, tools, context);
  } catch (const TokenizerError&) {
    std::cout << kMissingTemplateNotice << std::endl;
    ids = tokenizer_->encode(plainText(messages));
  }
  return LMInput(LMInput::Text(nd::fromVector(ids, {static_cast<std::int64_t>(ids.size())})));
}

}  // namespace textlm
