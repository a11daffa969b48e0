#include "TextLM/testing/TextModelFolders.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Kyr/testing/TemporaryDirectory.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "platform/json/Decoder.h"

namespace textlm::testing {

namespace fs = std::filesystem;
using namespace zizezuderar;

std::vector<std::string> letterVocabulary() {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < zizezuderar::testing::TinyModel::kVocabulary; ++i) {
    vocabulary.push_back(std::string(1, static_cast<char>('a' + i)));
  }
  return vocabulary;
}

std::shared_ptr<Tokenizer> LetterTokenizerLoader::load(const fs::path& folder) const {
  if (!fs::exists(folder / "tokenizer.json")) throw std::runtime_error("no tokenizer in " + folder.string());
  return std::make_shared<zizezuderar::testing::ByteTokenizer>(letterVocabulary());
}

void writeTokenizerFolder(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream(folder / "tokenizer.json") << R"({"model": {"type": "letters"}})";
}

LanguageModelTypeRegistry::Creator tinyModelCreator() {
  return [](std::string_view bytes) -> std::shared_ptr<LanguageModel> {
    const nlohmann::json document = JSONDecoder::json5().parse(bytes);
    const platform::json::Decoder decoder(document, platform::json::ReadOptions{});
    const auto layers = decoder.object().required<std::int64_t>("num_hidden_layers");
    return std::make_shared<zizezuderar::testing::TinyModel>(static_cast<int>(layers), 99);
  };
}

void publishOnHub(http::testing::StandInServer& hub, const fs::path& folder, const std::string& repository,
                  const std::string& commit) {
  nlohmann::json siblings = nlohmann::json::array();
  const std::string resolvePath = "/" + repository + "/resolve/" + commit + "/";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    siblings.push_back({{"rfilename", name}});
    hub.answer("GET", resolvePath + name, http::testing::ScriptedAnswer::text(kyr::testing::readFile(entry.path())));
  }
  hub.answer("GET", "/api/models/" + repository + "/revision/" + commit,
             http::testing::ScriptedAnswer::json(nlohmann::json{{"sha", commit}, {"siblings", siblings}}.dump()));
}

}  // namespace textlm::testing
