// What generation reads of a loaded model: its configuration (the settings
// that end or shape its output) and the model with its tokenizer, and the
// input processor that prepares its user input. Plain values; the model,
// tokenizer and processor are shared.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/loading/ModelConfiguration.h"
#include "ZIZEZUderar/loading/UserInput.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

struct ModelContext {
  ModelConfiguration configuration;
  std::shared_ptr<LanguageModel> model;
  std::shared_ptr<const Tokenizer> tokenizer;
  std::shared_ptr<const UserInputProcessor> processor = nullptr;
};

/// The ids that end a generation: the configuration's end-of-sequence ids,
/// the tokenizer's end-of-sequence id, and the ids of the extra
/// end-of-sequence tokens the tokenizer knows (others are skipped).
std::set<TokenId> buildStopTokenIds(const ModelConfiguration& configuration, const Tokenizer& tokenizer);

}  // namespace zizezuderar
