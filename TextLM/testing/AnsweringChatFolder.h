// A model folder that loads like any hub snapshot of a chat model (a tiny
// Llama checkpoint, a byte-level tokenizer.json with a chat template) and
// answers every chat with one fixed text, for end-to-end tests of the
// services that run chats on this machine.
//
// The answer is one added token of the tokenizer; the weights make the
// model a bigram: after the template's "<|assistant|>" it writes the answer
// token, after anything else the end token "<|end|>". The template renders
// each message as "<|role|>content<|end|>" and always ends with
// "<|assistant|>".
#pragma once

#include <filesystem>
#include <string>

namespace textlm::testing {

void writeAnsweringChatFolder(const std::filesystem::path& folder, const std::string& answer);

}  // namespace textlm::testing
