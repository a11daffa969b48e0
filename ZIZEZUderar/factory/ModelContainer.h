// ModelContainer: the owner of one loaded model.
//
// It keeps the model's ModelContext behind a first-come, first-served lock
// (SerialAccessContainer), so every use of the context from any thread
// happens one at a time, in arrival order. `perform` runs an action on a
// copy of the context (the copy shares the model and tokenizer) under the
// lock; `update` changes the stored context. The property reads copy under
// the lock and do their work (directory derivation, tokenizer calls) after
// releasing it. The lock is not re-entrant: an action must not call the
// same container. Failures of actions, the model, the tokenizer and the
// configuration pass unchanged, always after the lock was released.
//
// Shared by reference (std::shared_ptr); releasing the last holder releases
// the model. Creating a container switches the model out of training mode
// and fixes the default generation parameters: the defaults, with the
// sampling values of the configuration's generation file where it has them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"
#include "ZIZEZUderar/generate/AsyncGeneration.h"
#include "ZIZEZUderar/generate/ModelContext.h"
#include "ZIZEZUderar/loading/ModelMemory.h"
#include "ZIZEZUderar/loading/SerialAccess.h"

namespace zizezuderar {

class ModelContainer {
 public:
  explicit ModelContainer(ModelContext context);

  /// The model's default generation parameters, fixed at creation.
  const GenerateParameters& defaultGenerateParameters() const noexcept { return defaultGenerateParameters_; }

  template <class Action>
  auto perform(Action&& action) {
    return context_.read([&](const ModelContext& context) { return action(context); });
  }
  /// Runs the action on a value moved in before the lock is asked for.
  template <class Value, class Action>
  auto perform(Value value, Action&& action) {
    SendableBox<Value> box(std::move(value));
    return context_.read([&](const ModelContext& context) { return action(context, box.consume()); });
  }
  template <class Action>
  void update(Action&& action) {
    context_.update([&](ModelContext& context) { action(context); });
  }

  ModelConfiguration configuration();
  std::shared_ptr<const Tokenizer> tokenizer();
  std::shared_ptr<const UserInputProcessor> processor();
  /// The processor's preparation, run after the lock is released.
  LMInput prepare(const UserInput& input);
  /// The tokenizer's chat template over the messages, no tools or context.
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>& messages);
  /// The configuration's folders; throw ModelConfigurationError.
  std::filesystem::path modelDirectory();
  std::filesystem::path tokenizerDirectory();
  /// Encodes with special tokens added; decodes keeping special tokens.
  std::vector<TokenId> encode(const std::string& text);
  std::string decode(const std::vector<TokenId>& tokenIds);
  KVCacheStatus cacheStatus(const GenerateParameters* parameters);
  /// Starts a text generation: loads the on-demand components the input
  /// needs (outside the lock), then starts the generation under the lock
  /// and returns its stream at once; the events come after the lock is
  /// released. With a wired-memory ticket the run waits for the ticket's
  /// admission on its worker, not under the lock. Tools are described to
  /// the generation, whose tool calls come back as events.
  TextGenerationRun generate(LMInput input, const GenerateParameters& parameters,
                             std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt,
                             ToolList tools = std::nullopt);
  /// The model's memory report, taken under the lock.
  ModelMemory memory();

 private:
  GenerateParameters defaultGenerateParameters_;
  SerialAccessContainer<ModelContext> context_;
};

}  // namespace zizezuderar
