// The process-wide registry of chat conventions: resolvers that know, for a
// model id and its config.json "model_type", the model's tool-call dialect
// and reasoning protocol when the model folder does not say them well
// enough. A question asks the resolvers from the most recently registered
// to the first; the first answer that is not absent wins, else the answer
// is absent. The list is copied under the registry's lock and the resolvers
// are asked outside it, so a resolver may use the registry. Resolvers must
// be safe to call from any thread and do not fail.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/generate/ReasoningConfig.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"

namespace zizezuderar {

class ChatConventionsResolver {
 public:
  virtual ~ChatConventionsResolver() = default;
  /// Nothing by default.
  virtual std::optional<ToolCallFormat> toolCallFormat(std::string_view modelId, std::string_view modelType) const;
  /// Nothing by default.
  virtual std::shared_ptr<const ReasoningConfig> reasoningConfig(std::string_view modelId,
                                                                 std::string_view modelType) const;
};

class ChatConventionsRegistry {
 public:
  ChatConventionsRegistry() = default;
  ChatConventionsRegistry(const ChatConventionsRegistry&) = delete;
  ChatConventionsRegistry& operator=(const ChatConventionsRegistry&) = delete;

  /// Starts empty; lives for the process.
  static ChatConventionsRegistry& shared();

  void registerResolver(std::shared_ptr<const ChatConventionsResolver> resolver);
  std::optional<ToolCallFormat> toolCallFormat(std::string_view modelId, std::string_view modelType) const;
  std::shared_ptr<const ReasoningConfig> reasoningConfig(std::string_view modelId, std::string_view modelType) const;

 private:
  std::vector<std::shared_ptr<const ChatConventionsResolver>> newestFirst() const;

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<const ChatConventionsResolver>> resolvers_;
};

}  // namespace zizezuderar
