// BrevantLLM: short text generations on this machine without a chat
// session. It is given a text model's hub repository id, loads that model
// on first use (revision "main", through the shared text-model factory, the
// hub downloader and the hub tokenizer loader) and keeps it for its life.
// `generate` prepares the prompt as plain text through the model's input
// processor, samples at temperature 0.6 and top-p 1 up to `maxTokens`
// tokens, and streams only the text pieces of the generation.
//
// Thread-safety: every member may be called from any thread. Callers that
// arrive while the model loads wait for that one load and all get its
// error when it fails; the next call then loads again. A returned stream
// is fed by a relay thread of its own until the generation ends; a
// consumer that stops reading does not stop the generation.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/generate/EventStream.h"
#include "embedder/HubDownloader.h"

namespace embedder {

class BrevantLLM {
 public:
  /// Loads nothing. Without a downloader, the process-wide hub client and
  /// the default lookup roots are used.
  explicit BrevantLLM(std::string modelId,
                      HubDownloader downloader = HubDownloader(HubDownloader::defaultHub(), std::nullopt));

  /// Loads the model unless it is loaded; throws the load's error.
  void warmup();
  /// Throws the load's, the preparation's or the generation start's error;
  /// the stream itself ends without one.
  std::shared_ptr<zizezuderar::EventStream<std::string>> generate(const std::string& prompt, std::int64_t maxTokens);

 private:
  using Load = std::shared_future<std::shared_ptr<zizezuderar::ModelContainer>>;
  std::shared_ptr<zizezuderar::ModelContainer> loadedContainer();

  std::string modelId_;
  HubDownloader downloader_;
  std::mutex lock_;
  std::shared_ptr<zizezuderar::ModelContainer> loaded_;
  std::shared_ptr<Load> loading_;
};

}  // namespace embedder
