#include "ZIZEZUderar/chat/ChatConventionsRegistry.h"

namespace zizezuderar {

std::optional<ToolCallFormat> ChatConventionsResolver::toolCallFormat(std::string_view, std::string_view) const {
  return std::nullopt;
}

std::shared_ptr<const ReasoningConfig> ChatConventionsResolver::reasoningConfig(std::string_view,
                                                                               std::string_view) const {
  return nullptr;
}

ChatConventionsRegistry& ChatConventionsRegistry::shared() {
  static ChatConventionsRegistry registry;
  return registry;
}

void ChatConventionsRegistry::registerResolver(std::shared_ptr<const ChatConventionsResolver> resolver) {
  std::lock_guard guard(lock_);
  resolvers_.push_back(std::move(resolver));
}

std::vector<std::shared_ptr<const ChatConventionsResolver>> ChatConventionsRegistry::newestFirst() const {
  std::lock_guard guard(lock_);
  return {resolvers_.rbegin(), resolvers_.rend()};
}

std::optional<ToolCallFormat> ChatConventionsRegistry::toolCallFormat(std::string_view modelId,
                                                                      std::string_view modelType) const {
  for (const auto& resolver : newestFirst()) {
    if (auto format = resolver->toolCallFormat(modelId, modelType)) return format;
  }
  return std::nullopt;
}

std::shared_ptr<const ReasoningConfig> ChatConventionsRegistry::reasoningConfig(std::string_view modelId,
                                                                               std::string_view modelType) const {
  for (const auto& resolver : newestFirst()) {
    if (auto config = resolver->reasoningConfig(modelId, modelType)) return config;
  }
  return nullptr;
}

}  // namespace zizezuderar
