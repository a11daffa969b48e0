#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"

#include <fstream>
#include <iterator>

#include "array/Ops.h"
#include "array/Random.h"
#include "array/Safetensors.h"
#include "embedding_models/ModelTypeRegistry.h"

namespace embedding_models::testing {

namespace fs = std::filesystem;

namespace {
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}
}  // namespace

nlohmann::json tinyBertConfiguration(int vocabularySize) {
  return {{"model_type", "bert"},         {"vocab_size", vocabularySize},  {"hidden_size", 16},
          {"num_attention_heads", 2},     {"intermediate_size", 32},      {"num_hidden_layers", 2},
          {"max_position_embeddings", 32}, {"type_vocab_size", 2},         {"layer_norm_eps", 1e-12}};
}

WeightMap writeCheckpoint(const fs::path& folder, const nlohmann::json& configuration, std::uint64_t seed,
                          const std::string& namePrefix) {
  fs::create_directories(folder);
  writeText(folder / "config.json", configuration.dump(2));
  nd::random::RandomState state(seed);
  nd::random::RandomState::Scope scope(state);
  const auto model = ModelTypeRegistry::shared().createModel(folder / "config.json",
                                                             configuration.at("model_type").get<std::string>());
  WeightMap weights;
  for (const auto& [name, array] : model->parameters().flattened()) {
    const nd::Array noise = nd::random::normal(array.shape(), nd::Dtype::float32, 0.0, 0.2);
    weights.emplace(namePrefix + name, array.astype(nd::Dtype::float32) + noise);
  }
  nd::saveArrays(weights, {{"format", "pt"}}, folder / "model.safetensors");
  return weights;
}

void writeWordPieceTokenizer(const fs::path& folder, const std::vector<std::string>& words) {
  fs::create_directories(folder);
  nlohmann::json vocabulary = {{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}};
  for (std::size_t i = 0; i < words.size(); ++i) vocabulary[words[i]] = 4 + i;
  const auto added = [](int id, const char* content) {
    return nlohmann::json{{"id", id},          {"content", content}, {"single_word", false}, {"lstrip", false},
                          {"rstrip", false},   {"normalized", false}, {"special", true}};
  };
  const nlohmann::json tokenizer = {
      {"version", "1.0"},
      {"added_tokens", {added(0, "[PAD]"), added(1, "[UNK]"), added(2, "[CLS]"), added(3, "[SEP]")}},
      {"normalizer",
       {{"type", "BertNormalizer"},
        {"clean_text", true},
        {"handle_chinese_chars", true},
        {"strip_accents", nullptr},
        {"lowercase", true}}},
      {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
      {"post_processor", {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}}},
      {"decoder", {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}}},
      {"model",
       {{"type", "WordPiece"},
        {"unk_token", "[UNK]"},
        {"continuing_subword_prefix", "##"},
        {"max_input_chars_per_word", 100},
        {"vocab", vocabulary}}}};
  writeText(folder / "tokenizer.json", tokenizer.dump());
  const nlohmann::json configuration = {{"tokenizer_class", "BertTokenizer"}, {"do_lower_case", true},
                                        {"pad_token", "[PAD]"},               {"unk_token", "[UNK]"},
                                        {"cls_token", "[CLS]"},               {"sep_token", "[SEP]"},
                                        {"model_max_length", 32}};
  writeText(folder / "tokenizer_config.json", configuration.dump(2));
}

void writeTinyBertFolder(const fs::path& folder, const std::vector<std::string>& words, std::uint64_t seed) {
  writeWordPieceTokenizer(folder, words);
  writeCheckpoint(folder, tinyBertConfiguration(static_cast<int>(words.size()) + 4), seed);
}

void serveRepository(http::testing::StandInServer& hub, const std::string& id, const fs::path& folder,
                     const std::string& commit) {
  nlohmann::json siblings = nlohmann::json::array();
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    siblings.push_back({{"rfilename", name}});
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hub.answer("GET", "/" + id + "/resolve/" + commit + "/" + name, http::testing::ScriptedAnswer::text(bytes));
  }
  const std::string listing = nlohmann::json{{"sha", commit}, {"siblings", siblings}}.dump();
  for (const std::string& revision : {std::string("main"), commit})
    hub.answer("GET", "/api/models/" + id + "/revision/" + revision, http::testing::ScriptedAnswer::json(listing));
}

}  // namespace embedding_models::testing
