// The errors of the embedding-model module.
//
// EmbedderError is the module's own error: its message is all it carries and
// is one of "Unsupported model type.", "use_bidirectional_attention without
// num_labels or id2label" or "missing config". File, JSON, download, array
// and tokenizer errors reach callers as their own types.
//
// ConfigurationError reports a checkpoint that cannot become a working model:
// a configuration whose sizes cannot be built, a tensor given by two weight
// files, token ids or lengths outside the model's tables. It is raised before
// any weight is loaded or any array is indexed out of range.
#pragma once

#include <stdexcept>
#include <string>

namespace embedding_models {

class EmbedderError : public std::runtime_error {
 public:
  explicit EmbedderError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace embedding_models
