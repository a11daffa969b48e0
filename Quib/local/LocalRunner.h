// The chat service's on-device runner: owns the one loaded language model
// and runs on-device chat turns on it (the provider router's
// LocalInference).
//
// Before every load it checks that the on-device backend works
// (LocalBackend), recording the failure for the provider list; it loads a
// model id through the model store (LocalModelStore, which downloads what
// is not on disk) and keeps it until a turn or a warm-up asks for another.
// A turn maps the conversation into alternating turns (LocalMessageMapper),
// generates, and hands on the text pieces and tool calls as they come, then
// the tool calls written as "<tool_call>{...}</tool_call>" text in the
// answer. The runner never runs a tool. Load and backend failures reach the
// caller as ProviderUnavailable localFailed ("On-device model
// unavailable: ...").
//
// Threads: every member may be called from any thread at once. Turns and
// warm-ups asking for the model being loaded wait for that one load; a
// turn's generation runs on a worker of the model, turns of one model one
// at a time. Lifetime: the destructor waits for the loads under way.
#pragma once

#include "Quib/local/LocalModelStore.h"
#include "Quib/providers/LLMProvider.h"
#include "Quib/providers/LocalInference.h"
#include "ZIZEZUderar/TokenizerLoader.h"

#include <spdlog/logger.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zizezuderar {
class ModelContainer;
}

namespace quib {

// The runner's model as the provider list sees it.
struct LocalState {
  enum class Kind { loading, ready, failed, cold };
  Kind kind = Kind::cold;
  double progress = 0;  // loading: the fraction fetched
  std::string modelID;  // loading, ready: the model
  std::string message;  // failed: why

  // "loading", "ready", "failed" or "cold".
  std::string_view name() const noexcept;
};

class LocalRunner final : public LocalInference {
 public:
  // `environment` is read at every backend check; without `tokenizers` the
  // hub tokenizer loader reads the models' tokenizers.
  LocalRunner(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<LocalModelStore> models,
              EnvironmentSource environment, std::shared_ptr<const zizezuderar::TokenizerLoader> tokenizers = nullptr);
  ~LocalRunner() override;
  LocalRunner(const LocalRunner&) = delete;
  LocalRunner& operator=(const LocalRunner&) = delete;

  const std::shared_ptr<LocalModelStore>& models() const noexcept { return models_; }

  // The last backend failure; none before the first check and after a
  // check that passed.
  std::optional<std::string> backendFailure() const;
  LocalState state() const;

  // Loads `modelID` ahead of use; a failure is only logged.
  void warm(const std::string& modelID);
  // warm() on a worker of the runner; returns at once.
  void warmInBackground(const std::string& modelID);

  void stream(const Generation& generation, const std::function<void(const Event&)>& onEvent,
              std::stop_token stop) override;

 private:
  struct Load {
    std::string modelID;
    std::shared_future<std::shared_ptr<zizezuderar::ModelContainer>> container;
  };

  std::shared_ptr<zizezuderar::ModelContainer> ensureLoaded(const std::string& modelID);
  std::shared_ptr<zizezuderar::ModelContainer> load(const std::string& modelID);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<LocalModelStore> models_;
  EnvironmentSource environment_;
  std::shared_ptr<const zizezuderar::TokenizerLoader> tokenizers_;

  mutable std::mutex lock_;
  std::optional<std::string> backendFailure_;
  std::optional<Load> current_;  // the model loaded or loading
  double progress_ = 0;
  std::optional<std::string> loadFailure_;
  std::vector<std::jthread> loaders_;
};

}  // namespace quib
