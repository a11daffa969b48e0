// Graph extraction with a small instruct model run on this machine.
//
// The model is loaded on first use, once however many callers arrive while
// it loads (they all wait on the same load, and all get its error when it
// fails; the next call then loads again), and kept until releaseModel().
// Each extraction opens a fresh chat session over the loaded model with the
// policy's system prompt as instructions, sends the document's texts
// (joined with one blank, cut to `maxInputChars` user-perceived characters)
// as one user turn, decodes greedily up to 800 tokens, and parses the reply
// with GraphExtractionParser. respond() does the same with the caller's
// instructions and token limit and returns the reply text unparsed.
//
// Model ids: a folder path beginning with "/" or "~/", or a hub repository
// id optionally followed by "@" and a revision ("main" otherwise); hub
// snapshots are looked up and fetched under `modelsHome`.
//
// Thread-safety: every member may be called from any thread; calls block
// their caller. Sessions still generating keep a released model alive until
// they finish.
#pragma once

#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/providers/extraction/ExtractionPolicySource.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "ZIZEZUderar/factory/ModelContainer.h"

#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace lattix {

class MLXGraphExtractionProvider final : public ReleasableExtractor {
 public:
  static constexpr std::int64_t extractionMaxTokens = 800;

  // Loads nothing and touches no file.
  MLXGraphExtractionProvider(std::string modelId, std::filesystem::path modelsHome, std::size_t maxInputChars,
                             ExtractionPolicySource policy = &ExtractionPolicyStore::current);

  // What `modelId` names: a folder, or a hub repository at a revision.
  static zizezuderar::ModelConfiguration configuration(const std::string& modelId);

  // Throws the loader's error, the session's error or a
  // GraphExtractionParser::ParseError.
  GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger& logger) override;
  // The reply text, JSON or not. Throws the loader's or the session's error.
  std::optional<std::string> respond(const std::string& instructions, const std::string& input,
                                     std::int64_t maxTokens, spdlog::logger& logger) override;
  bool isModelLoaded() override;
  // Waits for a running load; true when this call dropped the model.
  bool releaseModel(spdlog::logger& logger) override;

 private:
  using Load = std::shared_future<std::shared_ptr<zizezuderar::ModelContainer>>;

  std::shared_ptr<zizezuderar::ModelContainer> loadedModel(spdlog::logger& logger);
  std::string reply(const std::string& instructions, const std::string& input, std::int64_t maxTokens,
                    spdlog::logger& logger);

  std::string modelId_;
  std::filesystem::path modelsHome_;
  std::size_t maxInputChars_;
  ExtractionPolicySource policy_;
  std::mutex lock_;
  // The one shared load; absent before first use, after a failed load and
  // after a release.
  std::shared_ptr<Load> loading_;
};

}  // namespace lattix
