#include "tokenizers/Error.h"
#include "tokenizers/Model.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/models/Bpe.h"
#include "tokenizers/models/Unigram.h"
#include "tokenizers/models/WordLevel.h"
#include "tokenizers/models/WordPiece.h"

namespace tokenizers {

namespace {

std::unique_ptr<Model> buildModel(const nlohmann::json& description) {
  std::string type;
  if (detail::member(description, "type")) {
    type = detail::typeOf(description, "model");
  } else if (detail::member(description, "merges")) {
    type = "BPE";
  } else if (const auto* vocab = detail::member(description, "vocab"); vocab && vocab->is_array()) {
    type = "Unigram";
  } else if (detail::member(description, "continuing_subword_prefix") ||
             detail::member(description, "max_input_chars_per_word")) {
    type = "WordPiece";
  } else {
    type = "WordLevel";
  }
  if (type == "BPE") return models::Bpe::fromJson(description);
  if (type == "WordPiece") return models::WordPiece::fromJson(description);
  if (type == "Unigram") return models::Unigram::fromJson(description);
  if (type == "WordLevel") return models::WordLevel::fromJson(description);
  throw detail::unsupportedType("model", type);
}

}  // namespace

std::unique_ptr<Model> makeModel(const nlohmann::json& description) {
  return detail::readingJson([&] { return buildModel(description); });
}

}  // namespace tokenizers
