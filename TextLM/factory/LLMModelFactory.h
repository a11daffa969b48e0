// LLMModelFactory: the factory of text models. The shared loading path
// (GenericModelFactory) resolves a configuration to folders; this factory's
// load reads the folder's "config.json", builds the architecture its
// "model_type" names through the type registry, loads the weights while the
// tokenizer loads on a thread of its own, settles the chat conventions
// (end-of-sequence ids, stop strings, tool-call format, reasoning, message
// generator) and answers a ModelContext whose input processor is an
// LLMUserInputProcessor and whose model is in evaluation mode. A
// configuration's own tool-call format and reasoning win; without them the
// conventions registry is asked (by the configuration's name and the
// model type), then the format is resolved from the tokenizer folder (the
// model's own as hint) and the reasoning is the model's own.
//
// Files of the model folder: "config.json" (required; a read failure is
// ModelFactoryError configurationFileError, a decoding failure, also one
// raised by the architecture, configurationDecodingError, an unknown type
// unsupportedModelType), "generation_config.json" (optional; a missing or
// broken file counts as absent) and the weight files. Weight, tokenizer and
// tokenizer-check failures pass unchanged; the tokenizer thread is always
// finished before the load returns or throws, and no partial context is
// handed out.
//
// `shared()` is created once on first use over LLMTypeRegistry::shared(),
// LLMRegistry::shared() and ChatConventionsRegistry::shared(), and is found at run time by the factory
// registry under "TextLM.TrampolineModelFactory". Registries given to the
// constructor must outlive the factory. Loads may run from several threads
// at once; the type registry builds their architectures one at a time.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ZIZEZUderar/adapters/LoRAModel.h"
#include "ZIZEZUderar/chat/ChatConventionsRegistry.h"
#include "ZIZEZUderar/factory/ModelFactory.h"
#include "ZIZEZUderar/loading/ModelRegistries.h"

namespace textlm {

class LLMModelFactory final : public zizezuderar::GenericModelFactory {
 public:
  LLMModelFactory(zizezuderar::LanguageModelTypeRegistry& typeRegistry,
                  zizezuderar::AbstractModelRegistry& modelRegistry,
                  const zizezuderar::ChatConventionsRegistry& conventionsRegistry)
      : typeRegistry_(typeRegistry), modelRegistry_(modelRegistry), conventionsRegistry_(conventionsRegistry) {}

  static std::shared_ptr<LLMModelFactory> shared();

  zizezuderar::LanguageModelTypeRegistry& typeRegistry() const noexcept { return typeRegistry_; }
  const zizezuderar::AbstractModelRegistry& modelRegistry() const override { return modelRegistry_; }
  const zizezuderar::ChatConventionsRegistry& conventionsRegistry() const noexcept { return conventionsRegistry_; }

  zizezuderar::ModelContext loadResolved(const zizezuderar::ResolvedModelConfiguration& configuration,
                                         const zizezuderar::TokenizerLoader& tokenizerLoader) override;

  /// The adapter metadata of the model a config.json describes, built
  /// without weights; nothing when the model offers no adapter layers.
  std::optional<zizezuderar::LoRAModelMetadata> loraMetadata(std::string_view configurationData) const;

 private:
  zizezuderar::LanguageModelTypeRegistry& typeRegistry_;
  zizezuderar::AbstractModelRegistry& modelRegistry_;
  const zizezuderar::ChatConventionsRegistry& conventionsRegistry_;
};

/// The factory registry's way to the shared text-model factory.
struct TrampolineModelFactory {
  static constexpr const char* kQualifiedName = "TextLM.TrampolineModelFactory";
  /// Always the shared factory.
  static std::shared_ptr<zizezuderar::GenericModelFactory> modelFactory();
};

}  // namespace textlm
