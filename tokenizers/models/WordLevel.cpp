#include "tokenizers/models/WordLevel.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Json.h"

namespace tokenizers::models {

WordLevel::WordLevel(Vocabulary vocabulary, std::string unknownToken)
    : vocabulary_(std::move(vocabulary)), unknownToken_(std::move(unknownToken)) {}

std::unique_ptr<WordLevel> WordLevel::fromJson(const nlohmann::json& description) {
  return std::make_unique<WordLevel>(Vocabulary::fromObject(description.at("vocab")),
                                     detail::valueOr<std::string>(description, "unk_token", "<unk>"));
}

void WordLevel::tokenize(std::string_view fragment, std::vector<TokenId>& ids) const {
  if (auto id = vocabulary_.find(fragment)) {
    ids.push_back(*id);
    return;
  }
  auto unknown = vocabulary_.find(unknownToken_);
  if (!unknown) throw TokenizerError("The unknown token `" + unknownToken_ + "` is not in the vocabulary.");
  ids.push_back(*unknown);
}

}  // namespace tokenizers::models
