#include "tokenizers/chat/ChatTemplate.h"

#include "tokenizers/Error.h"
#include "tokenizers/chat/Ast.h"
#include "tokenizers/chat/Builtins.h"
#include "tokenizers/chat/Lexer.h"
#include "tokenizers/chat/Parser.h"

namespace tokenizers::chat {

struct ChatTemplate::Parsed {
  Block block;
};

ChatTemplate::ChatTemplate(std::string_view source) : parsed_(std::make_unique<Parsed>()) {
  parsed_->block = parse(lex(source));
}

ChatTemplate::~ChatTemplate() = default;
ChatTemplate::ChatTemplate(ChatTemplate&&) noexcept = default;
ChatTemplate& ChatTemplate::operator=(ChatTemplate&&) noexcept = default;

std::string ChatTemplate::render(const nlohmann::ordered_json& context, const RenderLimits& limits) const {
  const RenderBudget budget(limits);
  auto globals = std::make_shared<Scope>();
  const auto namespaces = std::make_shared<Value::List>();
  // Values do not outlive the rendering, so emptying its namespaces at the
  // end frees any that were made to hold themselves.
  struct BreakCycles {
    const std::shared_ptr<Value::List>& namespaces;
    ~BreakCycles() {
      for (auto& made : *namespaces) made.asDict().entries.clear();
    }
  } breakCycles{namespaces};
  installGlobals(*globals, namespaces);
  if (context.is_object()) {
    for (const auto& [name, value] : context.items()) globals->set(name, Value::fromJson(value));
  }
  auto scope = std::make_shared<Scope>(globals);
  std::string out;
  executeBlock(parsed_->block, scope, out);
  return out;
}

}  // namespace tokenizers::chat
