// LLMModel: what every text model of the stack is to the factory, the
// generation engine and the adapter trainer: a language model that prefills
// long prompts in chunks, renders chat messages through a message generator
// of its choosing, and names the layers adapters are placed in (LoRAModel).
//
// Models are driven by one task at a time (see LanguageModel.h); the
// defaults here keep no state of their own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/adapters/LoRAModel.h"
#include "ZIZEZUderar/loading/MessageGenerator.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace textlm {

class LLMModel : public zizezuderar::LanguageModel, public zizezuderar::LoRAModel {
 public:
  using LanguageModel::operator();
  using LanguageModel::prepare;

  /// Runs all of the prompt but its tail through the model in chunks of the
  /// prefill step (512 when none is set; see PrefillParameters), filling the
  /// caches, and returns the tokens (and mask) still to run: the last token
  /// when chunking is balanced, the last 1 … step tokens for remainder, all
  /// of them when unchunked or when the prompt fits in one step. Throws
  /// TaskCancelledError when the task is cancelled between chunks; the
  /// caches then keep the chunks already run.
  zizezuderar::PrepareResult prepare(const zizezuderar::LMInput& input, zizezuderar::KVCacheArray& cache,
                                     const std::optional<zizezuderar::LMOutput::State>& state,
                                     const zizezuderar::PrefillParameters& prefill) override;

  /// How chat messages become template records; the default renders every
  /// message, the system message included.
  virtual std::shared_ptr<const zizezuderar::MessageGenerator> messageGenerator(
      const zizezuderar::Tokenizer& tokenizer) const;
};

}  // namespace textlm
