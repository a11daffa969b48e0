#include "TextLM/MessageGenerators.h"

#include <algorithm>

namespace textlm {

std::vector<zizezuderar::MessageDictionary> NoSystemMessageGenerator::generate(
    const zizezuderar::UserInput& input) const {
  std::vector<zizezuderar::MessageDictionary> messages = MessageGenerator::generate(input);
  std::erase_if(messages, [](const zizezuderar::MessageDictionary& message) {
    return message.is_object() && message.contains("role") && message["role"] == "system";
  });
  return messages;
}

}  // namespace textlm
