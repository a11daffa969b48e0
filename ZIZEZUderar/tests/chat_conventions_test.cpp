// The registry of chat conventions: newest resolver first, absent answers
// passed over, and resolvers that use the registry themselves.
#include "ZIZEZUderar/chat/ChatConventionsRegistry.h"

#include <gtest/gtest.h>

#include <functional>

namespace zizezuderar {
namespace {

class FormatResolver final : public ChatConventionsResolver {
 public:
  using Answer = std::function<std::optional<ToolCallFormat>(std::string_view, std::string_view)>;
  explicit FormatResolver(Answer answer) : answer_(std::move(answer)) {}
  std::optional<ToolCallFormat> toolCallFormat(std::string_view id, std::string_view type) const override {
    return answer_(id, type);
  }

 private:
  Answer answer_;
};

TEST(ChatConventionsRegistryTest, AsksTheNewestResolverFirst) {
  ChatConventionsRegistry registry;
  EXPECT_EQ(registry.toolCallFormat("org/model", "llama"), std::nullopt);
  registry.registerResolver(std::make_shared<FormatResolver>(
      [](std::string_view, std::string_view type) -> std::optional<ToolCallFormat> {
        return type == "llama" ? std::optional(ToolCallFormat::llama3) : std::nullopt;
      }));
  registry.registerResolver(std::make_shared<FormatResolver>(
      [&](std::string_view id, std::string_view) -> std::optional<ToolCallFormat> {
        // A resolver may use the registry while it is asked.
        registry.registerResolver(std::make_shared<ChatConventionsResolver>());
        return id == "org/special" ? std::optional(ToolCallFormat::json) : std::nullopt;
      }));
  EXPECT_EQ(registry.toolCallFormat("org/special", "llama"), ToolCallFormat::json);
  EXPECT_EQ(registry.toolCallFormat("org/model", "llama"), ToolCallFormat::llama3);
  EXPECT_EQ(registry.toolCallFormat("org/model", "qwen3"), std::nullopt);
  EXPECT_EQ(registry.reasoningConfig("org/model", "llama"), nullptr);
}

}  // namespace
}  // namespace zizezuderar
