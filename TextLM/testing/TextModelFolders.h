// Model folders for text-model factory tests: a letter tokenizer and its
// loader, a type registry entry that builds the tiny test model of
// ZIZEZUderar/testing from a "tiny" config.json, and the loopback hub
// stand-in's answers that publish a folder as a hub repository.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZIZEZUderar/TokenizerLoader.h"
#include "ZIZEZUderar/adapters/LoRAModel.h"
#include "http/testing/StandInServer.h"

namespace textlm::testing {

/// One token per letter, "a" to the tiny model's vocabulary size.
std::vector<std::string> letterVocabulary();

/// A tokenizer folder holds "tokenizer.json"; its tokenizer is the letter
/// tokenizer (which has no chat template).
class LetterTokenizerLoader final : public zizezuderar::TokenizerLoader {
 public:
  std::shared_ptr<zizezuderar::Tokenizer> load(const std::filesystem::path& folder) const override;
};

void writeTokenizerFolder(const std::filesystem::path& folder);

/// Builds the tiny test model with the config.json's "num_hidden_layers"
/// (decoding errors pass as platform::json::DecodeError).
zizezuderar::LanguageModelTypeRegistry::Creator tinyModelCreator();

/// Answers the hub's revision and file requests for every file of `folder`
/// as repository `repository` at `commit`.
void publishOnHub(http::testing::StandInServer& hub, const std::filesystem::path& folder,
                  const std::string& repository, const std::string& commit);

}  // namespace textlm::testing
