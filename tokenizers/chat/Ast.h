// The syntax tree of a parsed chat template. Expressions evaluate to values;
// statements write to the output. Trees are immutable after parsing and may
// be rendered from several threads at once (each rendering has its own scopes).
#pragma once

#include "tokenizers/chat/Environment.h"
#include "tokenizers/chat/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tokenizers::chat {

struct Expression {
  virtual ~Expression() = default;
  virtual Value evaluate(const std::shared_ptr<Scope>& scope) const = 0;
  std::size_t line = 0;
};
using ExpressionPtr = std::unique_ptr<Expression>;

struct Literal final : Expression {
  Value value;
  Value evaluate(const std::shared_ptr<Scope>&) const override { return value; }
};

struct Variable final : Expression {
  std::string name;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override { return scope->lookup(name); }
};

struct ListLiteral final : Expression {
  std::vector<ExpressionPtr> items;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct DictLiteral final : Expression {
  std::vector<std::pair<ExpressionPtr, ExpressionPtr>> entries;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct Attribute final : Expression {
  ExpressionPtr object;
  std::string name;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct Subscript final : Expression {
  ExpressionPtr object;
  ExpressionPtr index;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct Slice final : Expression {
  ExpressionPtr object;
  ExpressionPtr start, stop, step;  // each may be null
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct CallArguments {
  std::vector<ExpressionPtr> positional;
  std::vector<std::pair<std::string, ExpressionPtr>> keywords;
  Arguments evaluate(const std::shared_ptr<Scope>& scope) const;
};

struct Call final : Expression {
  ExpressionPtr callee;
  CallArguments arguments;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct FilterApplication final : Expression {
  ExpressionPtr operand;
  std::string name;
  CallArguments arguments;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct TestApplication final : Expression {
  ExpressionPtr operand;
  std::string name;
  bool negated = false;
  CallArguments arguments;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct Unary final : Expression {
  std::string op;  // "not", "-", "+"
  ExpressionPtr operand;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct Binary final : Expression {
  std::string op;
  ExpressionPtr left, right;
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

struct Conditional final : Expression {
  ExpressionPtr condition, then, otherwise;  // otherwise may be null
  Value evaluate(const std::shared_ptr<Scope>& scope) const override;
};

enum class Flow { normal, breakLoop, continueLoop };

struct Statement {
  virtual ~Statement() = default;
  virtual Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const = 0;
};
using StatementPtr = std::unique_ptr<Statement>;
using Block = std::vector<StatementPtr>;

Flow executeBlock(const Block& block, const std::shared_ptr<Scope>& scope, std::string& out);

struct TextOutput final : Statement {
  std::string text;
  Flow execute(const std::shared_ptr<Scope>&, std::string& out) const override {
    out += text;
    return Flow::normal;
  }
};

struct ExpressionOutput final : Statement {
  ExpressionPtr expression;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override;
};

struct If final : Statement {
  std::vector<std::pair<ExpressionPtr, Block>> branches;
  Block otherwise;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override;
};

// An assignment target: a name, `object.attribute`, or a tuple of names.
struct Target {
  std::vector<std::string> names;       // one name, or several to unpack
  std::optional<std::string> attribute;  // names[0].attribute
  void assign(const std::shared_ptr<Scope>& scope, const Value& value) const;
};

struct For final : Statement {
  Target target;
  ExpressionPtr iterable;
  ExpressionPtr filter;  // may be null
  Block body;
  Block otherwise;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override;
};

struct Set final : Statement {
  Target target;
  ExpressionPtr value;  // null for a block assignment
  Block body;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override;
};

struct Macro final : Statement {
  std::string name;
  std::vector<std::pair<std::string, ExpressionPtr>> parameters;  // default may be null
  Block body;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override;
};

struct FilterBlock final : Statement {
  std::string name;
  CallArguments arguments;
  Block body;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override;
};

// A block whose output passes through unchanged (e.g. generation markers).
struct Transparent final : Statement {
  Block body;
  Flow execute(const std::shared_ptr<Scope>& scope, std::string& out) const override {
    return executeBlock(body, scope, out);
  }
};

struct LoopControl final : Statement {
  Flow flow;
  Flow execute(const std::shared_ptr<Scope>&, std::string&) const override { return flow; }
};

}  // namespace tokenizers::chat
