#include "tokenizers/Error.h"
#include "tokenizers/chat/Ast.h"
#include "tokenizers/chat/Builtins.h"
#include "tokenizers/chat/Integers.h"

#include <cmath>

namespace tokenizers::chat {
namespace {

constexpr std::size_t deepestMacroRecursion = 100;

[[noreturn]] void fail(std::size_t line, const std::string& message) {
  throw TokenizerError("Chat template error on line " + std::to_string(line) + ": " + message);
}

std::int64_t normalizedIndex(std::int64_t index, std::size_t size) {
  return index < 0 ? index + static_cast<std::int64_t>(size) : index;
}

Value indexInto(const Value& object, const Value& index) {
  if (object.isDict()) {
    const Value* found = object.asDict().find(index.isString() ? index.asString() : index.toString());
    return found ? *found : Value();
  }
  if (object.isList() && index.isInteger()) {
    const auto& list = object.asList();
    const auto at = normalizedIndex(index.asInteger(), list.size());
    if (at < 0 || at >= static_cast<std::int64_t>(list.size())) return Value();
    return list[static_cast<std::size_t>(at)];
  }
  if (object.isString() && index.isInteger()) {
    const auto characters = object.iterate();
    const auto at = normalizedIndex(index.asInteger(), characters.size());
    if (at < 0 || at >= static_cast<std::int64_t>(characters.size())) return Value();
    return characters[static_cast<std::size_t>(at)];
  }
  if (object.isString() && index.isString()) {
    if (auto method = boundMethod(object, index.asString())) return *method;
  }
  return Value();
}

double numberOf(const Value& value, std::size_t line, const char* op) {
  if (!value.isNumber() && !value.isBool()) {
    fail(line, std::string("unsupported operand of type ") + value.typeName() + " for `" + op + "`");
  }
  return value.asNumber();
}

Value arithmetic(const std::string& op, const Value& left, const Value& right, std::size_t line) {
  if (op == "+") {
    if (left.isString() && right.isString()) {
      checkTextSize(std::uint64_t{left.asString().size()} + right.asString().size());
      return Value(left.asString() + right.asString());
    }
    if (left.isList() && right.isList()) {
      checkListSize(std::uint64_t{left.asList().size()} + right.asList().size());
      Value::List joined = left.asList();
      joined.insert(joined.end(), right.asList().begin(), right.asList().end());
      return Value(std::move(joined));
    }
    if (left.isString() || right.isString()) {
      const std::string a = left.toString(), b = right.toString();
      checkTextSize(std::uint64_t{a.size()} + b.size());
      return Value(a + b);
    }
  }
  if (op == "*") {
    const Value* text = left.isString() ? &left : right.isString() ? &right : nullptr;
    const Value* count = left.isString() ? &right : &left;
    if (text != nullptr && (count->isInteger() || count->isBool())) {
      const std::int64_t times = count->isBool() ? count->asBool() : count->asInteger();
      const auto& piece = text->asString();
      if (times <= 0 || piece.empty()) return Value(std::string());
      std::uint64_t total = 0;
      if (__builtin_mul_overflow(static_cast<std::uint64_t>(times), std::uint64_t{piece.size()}, &total)) {
        total = UINT64_MAX;
      }
      checkTextSize(total);
      std::string out;
      out.reserve(piece.size() * static_cast<std::size_t>(times));
      for (std::int64_t i = 0; i < times; ++i) out += piece;
      return Value(std::move(out));
    }
  }
  const bool integers = (left.isInteger() || left.isBool()) && (right.isInteger() || right.isBool());
  const double a = numberOf(left, line, op.c_str()), b = numberOf(right, line, op.c_str());
  if (integers) {
    const std::int64_t x = left.isBool() ? left.asBool() : left.asInteger();
    const std::int64_t y = right.isBool() ? right.asBool() : right.asInteger();
    if (op == "+") return Value(checkedAdd(x, y));
    if (op == "-") return Value(checkedSubtract(x, y));
    if (op == "*") return Value(checkedMultiply(x, y));
    if (op == "//" || op == "%") {
      if (y == 0) fail(line, op == "%" ? "modulo by zero" : "division by zero");
      return Value(op == "%" ? flooredRemainder(x, y) : flooredDivide(x, y));
    }
    if (op == "**" && y >= 0) return Value(checkedPower(x, y));
  }
  if (op == "+") return Value(a + b);
  if (op == "-") return Value(a - b);
  if (op == "*") return Value(a * b);
  if (op == "/") {
    if (b == 0) fail(line, "division by zero");
    return Value(a / b);
  }
  if (op == "//") {
    if (b == 0) fail(line, "division by zero");
    return Value(std::floor(a / b));
  }
  if (op == "%") {
    if (b == 0) fail(line, "modulo by zero");
    double remainder = std::fmod(a, b);
    if (remainder != 0 && ((remainder < 0) != (b < 0))) remainder += b;
    return Value(remainder);
  }
  if (op == "**") return Value(std::pow(a, b));
  fail(line, "unknown operator `" + op + "`");
}

bool contains(const Value& container, const Value& item) {
  if (container.isString()) return item.isString() && container.asString().find(item.asString()) != std::string::npos;
  if (container.isDict()) return item.isString() && container.asDict().find(item.asString()) != nullptr;
  if (container.isList()) {
    for (const auto& element : container.asList()) {
      if (element == item) return true;
    }
  }
  return false;
}

}  // namespace

Flow executeBlock(const Block& block, const std::shared_ptr<Scope>& scope, std::string& out) {
  for (const auto& statement : block) {
    const Flow flow = statement->execute(scope, out);
    checkTextSize(out.size());
    if (flow != Flow::normal) return flow;
  }
  return Flow::normal;
}

Value ListLiteral::evaluate(const std::shared_ptr<Scope>& scope) const {
  Value::List list;
  list.reserve(items.size());
  for (const auto& item : items) list.push_back(item->evaluate(scope));
  return Value(std::move(list));
}

Value DictLiteral::evaluate(const std::shared_ptr<Scope>& scope) const {
  Value::Dict dict;
  for (const auto& [key, value] : entries) {
    const Value name = key->evaluate(scope);
    dict.set(name.isString() ? name.asString() : name.toString(), value->evaluate(scope));
  }
  return Value(std::move(dict));
}

Value Attribute::evaluate(const std::shared_ptr<Scope>& scope) const {
  const Value target = object->evaluate(scope);
  if (target.isDict()) {
    if (const Value* found = target.asDict().find(name)) return *found;
  }
  if (auto method = boundMethod(target, name)) return *method;
  return Value();
}

Value Subscript::evaluate(const std::shared_ptr<Scope>& scope) const {
  return indexInto(object->evaluate(scope), index->evaluate(scope));
}

Value Slice::evaluate(const std::shared_ptr<Scope>& scope) const {
  const Value target = object->evaluate(scope);
  const bool isText = target.isString();
  const Value::List items = target.iterate();
  const auto size = static_cast<std::int64_t>(items.size());
  auto bound = [&](const ExpressionPtr& expression) -> std::optional<std::int64_t> {
    if (!expression) return std::nullopt;
    const Value value = expression->evaluate(scope);
    if (value.isNone() || value.isUndefined()) return std::nullopt;
    if (!value.isInteger()) fail(line, "slice bounds must be integers");
    return value.asInteger();
  };
  const std::int64_t stepValue = bound(step).value_or(1);
  if (stepValue == 0) fail(line, "slice step cannot be zero");
  auto clamp = [&](std::optional<std::int64_t> index, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    if (!index) return fallback;
    std::int64_t at = *index < 0 ? *index + size : *index;
    return std::clamp(at, low, high);
  };
  std::int64_t from, to;
  if (stepValue > 0) {
    from = clamp(bound(start), 0, 0, size);
    to = clamp(bound(stop), size, 0, size);
  } else {
    from = clamp(bound(start), size - 1, -1, size - 1);
    to = clamp(bound(stop), -1, -1, size - 1);
  }
  Value::List picked;
  // A step may be near the integer limits: the walk stops where a further
  // step would leave them, which is past either end.
  for (std::int64_t i = from; stepValue > 0 ? i < to : i > to;) {
    picked.push_back(items[static_cast<std::size_t>(i)]);
    if (__builtin_add_overflow(i, stepValue, &i)) break;
  }
  if (!isText) return Value(std::move(picked));
  std::string text;
  for (const auto& character : picked) text += character.asString();
  return Value(std::move(text));
}

Arguments CallArguments::evaluate(const std::shared_ptr<Scope>& scope) const {
  Arguments arguments;
  for (const auto& argument : positional) arguments.positional.push_back(argument->evaluate(scope));
  for (const auto& [name, argument] : keywords) arguments.keywords.emplace_back(name, argument->evaluate(scope));
  return arguments;
}

Value Call::evaluate(const std::shared_ptr<Scope>& scope) const {
  const Value function = callee->evaluate(scope);
  if (!function.isCallable()) fail(line, std::string("a value of type ") + function.typeName() + " is not callable");
  return function.asFunction()(arguments.evaluate(scope));
}

Value FilterApplication::evaluate(const std::shared_ptr<Scope>& scope) const {
  return applyFilter(name, operand->evaluate(scope), arguments.evaluate(scope));
}

Value TestApplication::evaluate(const std::shared_ptr<Scope>& scope) const {
  const bool result = applyTest(name, operand->evaluate(scope), arguments.evaluate(scope));
  return Value(negated ? !result : result);
}

Value Unary::evaluate(const std::shared_ptr<Scope>& scope) const {
  const Value value = operand->evaluate(scope);
  if (op == "not") return Value(!value.truthy());
  if (op == "-") {
    if (value.isInteger()) return Value(checkedNegate(value.asInteger()));
    return Value(-numberOf(value, line, "-"));
  }
  numberOf(value, line, "+");
  return value;
}

Value Binary::evaluate(const std::shared_ptr<Scope>& scope) const {
  if (op == "and") {
    Value first = left->evaluate(scope);
    return first.truthy() ? right->evaluate(scope) : first;
  }
  if (op == "or") {
    Value first = left->evaluate(scope);
    return first.truthy() ? first : right->evaluate(scope);
  }
  const Value a = left->evaluate(scope);
  const Value b = right->evaluate(scope);
  if (op == "==") return Value(a == b);
  if (op == "!=") return Value(!(a == b));
  if (op == "<") return Value(a < b);
  if (op == ">") return Value(b < a);
  if (op == "<=") return Value(!(b < a));
  if (op == ">=") return Value(!(a < b));
  if (op == "in") return Value(contains(b, a));
  if (op == "not in") return Value(!contains(b, a));
  if (op == "~") {
    const std::string head = a.toString(), tail = b.toString();
    checkTextSize(std::uint64_t{head.size()} + tail.size());
    return Value(head + tail);
  }
  return arithmetic(op, a, b, line);
}

Value Conditional::evaluate(const std::shared_ptr<Scope>& scope) const {
  if (condition->evaluate(scope).truthy()) return then->evaluate(scope);
  return otherwise ? otherwise->evaluate(scope) : Value();
}

Flow ExpressionOutput::execute(const std::shared_ptr<Scope>& scope, std::string& out) const {
  out += expression->evaluate(scope).toString();
  return Flow::normal;
}

Flow If::execute(const std::shared_ptr<Scope>& scope, std::string& out) const {
  for (const auto& [condition, block] : branches) {
    if (condition->evaluate(scope).truthy()) return executeBlock(block, scope, out);
  }
  return executeBlock(otherwise, scope, out);
}

void Target::assign(const std::shared_ptr<Scope>& scope, const Value& value) const {
  if (attribute) {
    const Value object = scope->lookup(names[0]);
    if (!object.isDict() || !object.asDict().isNamespace) {
      throw TokenizerError("Chat template error: cannot assign an attribute of `" + names[0] + "`, which is not a namespace");
    }
    object.asDict().set(*attribute, value);
    return;
  }
  if (names.size() == 1) {
    scope->set(names[0], value);
    return;
  }
  const Value::List items = value.iterate();
  if (items.size() != names.size()) {
    throw TokenizerError("Chat template error: cannot unpack " + std::to_string(items.size()) + " values into " +
                         std::to_string(names.size()) + " names");
  }
  for (std::size_t i = 0; i < names.size(); ++i) scope->set(names[i], items[i]);
}

Flow For::execute(const std::shared_ptr<Scope>& scope, std::string& out) const {
  const Value source = iterable->evaluate(scope);
  Value::List items = source.iterate();
  if (filter) {
    Value::List kept;
    for (const auto& item : items) {
      countIteration();
      auto probe = std::make_shared<Scope>(scope);
      target.assign(probe, item);
      if (filter->evaluate(probe).truthy()) kept.push_back(item);
    }
    items = std::move(kept);
  }
  if (items.empty()) return executeBlock(otherwise, scope, out);
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    countIteration();
    auto bodyScope = std::make_shared<Scope>(scope);
    Value::Dict loop;
    loop.set("index", Value(i + 1));
    loop.set("index0", Value(i));
    loop.set("revindex", Value(count - i));
    loop.set("revindex0", Value(count - i - 1));
    loop.set("first", Value(i == 0));
    loop.set("last", Value(i + 1 == count));
    loop.set("length", Value(count));
    loop.set("previtem", i > 0 ? items[i - 1] : Value());
    loop.set("nextitem", i + 1 < count ? items[i + 1] : Value());
    loop.set("cycle", Value(Function([i](const Arguments& arguments) {
      if (arguments.positional.empty()) return Value();
      return arguments.positional[i % arguments.positional.size()];
    })));
    bodyScope->set("loop", Value(std::move(loop)));
    target.assign(bodyScope, items[i]);
    const Flow flow = executeBlock(body, bodyScope, out);
    if (flow == Flow::breakLoop) break;
  }
  return Flow::normal;
}

Flow Set::execute(const std::shared_ptr<Scope>& scope, std::string&) const {
  if (value) {
    target.assign(scope, value->evaluate(scope));
  } else {
    std::string captured;
    executeBlock(body, scope, captured);
    target.assign(scope, Value(std::move(captured)));
  }
  return Flow::normal;
}

Flow Macro::execute(const std::shared_ptr<Scope>& scope, std::string&) const {
  // The macro lives in the scope it captures; a weak reference avoids a cycle.
  std::weak_ptr<Scope> defining = scope;
  const Macro* macro = this;
  // Calls in progress, so that runaway recursion fails instead of exhausting
  // the stack.
  auto activeCalls = std::make_shared<std::size_t>(0);
  scope->set(name, Value(Function([macro, defining, activeCalls](const Arguments& arguments) {
    if (*activeCalls >= deepestMacroRecursion) {
      throw TokenizerError("Chat template error: macro `" + macro->name + "` recurses too deeply");
    }
    countIteration();
    ++*activeCalls;
    struct Leave {
      std::size_t& calls;
      ~Leave() { --calls; }
    } leave{*activeCalls};
    auto call = std::make_shared<Scope>(defining.lock());
    for (std::size_t i = 0; i < macro->parameters.size(); ++i) {
      const auto& [parameter, fallback] = macro->parameters[i];
      if (const Value* given = arguments.find(i, parameter)) {
        call->set(parameter, *given);
      } else if (fallback) {
        call->set(parameter, fallback->evaluate(call));
      } else {
        call->set(parameter, Value());
      }
    }
    std::string rendered;
    executeBlock(macro->body, call, rendered);
    return Value(std::move(rendered));
  })));
  return Flow::normal;
}

Flow FilterBlock::execute(const std::shared_ptr<Scope>& scope, std::string& out) const {
  std::string captured;
  executeBlock(body, scope, captured);
  out += applyFilter(name, Value(std::move(captured)), arguments.evaluate(scope)).toString();
  return Flow::normal;
}

}  // namespace tokenizers::chat
