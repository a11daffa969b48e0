// A parsed chat template: the template language as chat templates use it,
// rendered with trim_blocks and lstrip_blocks on. Undefined values are falsy
// and print as nothing.
//
// Immutable once parsed; render may run on several threads at once.
#pragma once

#include "tokenizers/chat/Limits.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace tokenizers::chat {

struct Statement;

class ChatTemplate {
 public:
  // Throws TokenizerError for a syntax error.
  explicit ChatTemplate(std::string_view source);
  ~ChatTemplate();
  ChatTemplate(ChatTemplate&&) noexcept;
  ChatTemplate& operator=(ChatTemplate&&) noexcept;

  // Renders with the members of `context` as variables, beside the globals
  // range, namespace, dict, raise_exception and strftime_now. Throws
  // TokenizerError when rendering fails, passes one of `limits` or the
  // template raises.
  std::string render(const nlohmann::ordered_json& context, const RenderLimits& limits = {}) const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace tokenizers::chat
