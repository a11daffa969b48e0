// The contract of every graph-extraction back end: entities and relations
// from a document's texts, and a free-form answer from the back end's model.
//
// Implementations may be called from any thread at once; calls block their
// caller until the answer is there or the call has failed.
#pragma once

#include "Lattix/graph/GraphPayload.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace lattix {

class GraphExtracting {
 public:
  virtual ~GraphExtracting() = default;

  // The entities and relations of one document's texts. Throws the back
  // end's error (a vendor failure, a GraphExtractionParser::ParseError).
  virtual GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger& logger) = 0;

  // The model's answer to `input` under the system `instructions`, at most
  // `maxTokens` long; nothing when the back end has no model or the model
  // said nothing. Throws the back end's error.
  virtual std::optional<std::string> respond(const std::string& instructions, const std::string& input,
                                             std::int64_t maxTokens, spdlog::logger& logger) = 0;
};

// A back end whose loaded model can be dropped to give its memory back.
class ReleasableExtractor : public GraphExtracting {
 public:
  // Whether a model is loaded or being loaded.
  virtual bool isModelLoaded() = 0;
  // Drops the loaded model; true when there was one to drop.
  virtual bool releaseModel(spdlog::logger& logger) = 0;
};

}  // namespace lattix
