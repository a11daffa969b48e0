#include "tokenizers/chat/Value.h"

#include "platform/crypto/Hex.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Unicode.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tokenizers::chat {

namespace {

constexpr int deepestContext = 200;

}  // namespace

const Value* Arguments::find(std::size_t index, std::string_view name) const {
  for (const auto& [key, value] : keywords) {
    if (key == name) return &value;
  }
  if (index < positional.size()) return &positional[index];
  return nullptr;
}

const Value* Value::Dict::find(std::string_view key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

Value* Value::Dict::find(std::string_view key) {
  for (auto& entry : entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void Value::Dict::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    entries.emplace_back(std::move(key), std::move(value));
  }
}

Value Value::fromJson(const nlohmann::ordered_json& json) { return fromJson(json, 0); }

Value Value::fromJson(const nlohmann::ordered_json& json, int depth) {
  // Contexts come from requests; nesting no conversation needs would only
  // exhaust the stack.
  if (depth > deepestContext) throw TokenizerError("Chat template error: the context is nested too deeply");
  switch (json.type()) {
    case nlohmann::ordered_json::value_t::null: return Value(None{});
    case nlohmann::ordered_json::value_t::boolean: return Value(json.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return Value(json.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
      const auto value = json.get<std::uint64_t>();
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<double>(value));
      }
      return Value(static_cast<std::int64_t>(value));
    }
    case nlohmann::ordered_json::value_t::number_float: return Value(json.get<double>());
    case nlohmann::ordered_json::value_t::string: return Value(json.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
      List list;
      list.reserve(json.size());
      for (const auto& item : json) list.push_back(fromJson(item, depth + 1));
      return Value(std::move(list));
    }
    case nlohmann::ordered_json::value_t::object: {
      Dict dict;
      for (const auto& [key, item] : json.items()) dict.set(key, fromJson(item, depth + 1));
      return Value(std::move(dict));
    }
    default: return Value();
  }
}

bool Value::truthy() const {
  if (isUndefined() || isNone()) return false;
  if (isBool()) return asBool();
  if (isInteger()) return asInteger() != 0;
  if (isFloat()) return asNumber() != 0.0;
  if (isString()) return !asString().empty();
  if (isList()) return !asList().empty();
  if (isDict()) return !asDict().entries.empty();
  return true;
}

namespace {

std::string formatFloat(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string formatInteger(std::int64_t value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void appendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          platform::crypto::appendHex(out, c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Namespaces can be made to contain themselves; JSON output stops there.
constexpr int deepestJson = 200;

void writeJson(const Value& value, std::optional<int> indent, int depth, std::string& out) {
  if (depth > deepestJson) throw TokenizerError("Chat template error: a value is nested too deeply to write as JSON");
  // Lists are shared, so a short list can stand for an exponentially long text.
  checkTextSize(out.size());
  auto newline = [&](int level) {
    if (!indent) return;
    out.push_back('\n');
    const auto width = static_cast<std::uint64_t>(*indent) * static_cast<std::uint64_t>(level);
    checkTextSize(out.size() + width);
    out.append(width, ' ');
  };
  if (value.isUndefined() || value.isNone()) {
    out += "null";
  } else if (value.isBool()) {
    out += value.asBool() ? "true" : "false";
  } else if (value.isInteger()) {
    out += formatInteger(value.asInteger());
  } else if (value.isFloat()) {
    out += formatFloat(value.asNumber());
  } else if (value.isString()) {
    appendJsonString(out, value.asString());
  } else if (value.isList()) {
    const auto& list = value.asList();
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += indent ? "," : ", ";
      newline(depth + 1);
      writeJson(list[i], indent, depth + 1, out);
    }
    if (!list.empty()) newline(depth);
    out.push_back(']');
  } else if (value.isDict()) {
    const auto& entries = value.asDict().entries;
    out.push_back('{');
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out += indent ? "," : ", ";
      newline(depth + 1);
      appendJsonString(out, entries[i].first);
      out += ": ";
      writeJson(entries[i].second, indent, depth + 1, out);
    }
    if (!entries.empty()) newline(depth);
    out.push_back('}');
  } else {
    throw TokenizerError("A callable cannot be written as JSON.");
  }
}

}  // namespace

std::string Value::toString() const {
  if (isUndefined() || isNone()) return "";
  if (isString()) return asString();
  if (isCallable()) return "<function>";
  return toJson(std::nullopt);
}

std::string Value::toJson(std::optional<int> indent) const {
  std::string out;
  writeJson(*this, indent, 0, out);
  return out;
}

Value::List Value::iterate() const {
  if (isList()) return asList();
  if (isDict()) {
    List keys;
    for (const auto& entry : asDict().entries) keys.emplace_back(entry.first);
    return keys;
  }
  if (isString()) {
    List characters;
    const auto& text = asString();
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) detail::nextCodePoint(text, i);
    checkListSize(count);
    characters.reserve(count);
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t start = i;
      detail::nextCodePoint(text, i);
      characters.emplace_back(text.substr(start, i - start));
    }
    return characters;
  }
  if (isUndefined() || isNone()) return {};
  throw TokenizerError(std::string("Cannot iterate over a value of type ") + typeName() + ".");
}

namespace {

// Namespaces can be made to contain themselves; comparisons stop at a depth
// no real value reaches.
constexpr int deepestComparison = 200;
thread_local int comparisonDepth = 0;

struct ComparisonLevel {
  ComparisonLevel() {
    if (comparisonDepth >= deepestComparison) {
      throw TokenizerError("Chat template error: values are nested too deeply to compare");
    }
    ++comparisonDepth;
  }
  ~ComparisonLevel() { --comparisonDepth; }
  ComparisonLevel(const ComparisonLevel&) = delete;
  ComparisonLevel& operator=(const ComparisonLevel&) = delete;
};

}  // namespace

bool Value::operator==(const Value& other) const {
  const ComparisonLevel level;
  if ((isNumber() || isBool()) && (other.isNumber() || other.isBool())) {
    if (isInteger() && other.isInteger()) return asInteger() == other.asInteger();
    return asNumber() == other.asNumber();
  }
  if (data_.index() != other.data_.index()) return false;
  if (isUndefined() || isNone()) return true;
  if (isString()) return asString() == other.asString();
  if (isList()) {
    const auto &a = asList(), &b = other.asList();
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }
  if (isDict()) {
    const auto &a = asDict().entries, &b = other.asDict().entries;
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      const Value* found = other.asDict().find(key);
      if (found == nullptr || !(*found == value)) return false;
    }
    return true;
  }
  return std::get<std::shared_ptr<Function>>(data_) == std::get<std::shared_ptr<Function>>(other.data_);
}

bool Value::operator<(const Value& other) const {
  const ComparisonLevel level;
  if ((isNumber() || isBool()) && (other.isNumber() || other.isBool())) {
    if (isInteger() && other.isInteger()) return asInteger() < other.asInteger();
    return asNumber() < other.asNumber();
  }
  if (isString() && other.isString()) return asString() < other.asString();
  if (isList() && other.isList()) {
    const auto &a = asList(), &b = other.asList();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] < b[i]) return true;
      if (b[i] < a[i]) return false;
    }
    return a.size() < b.size();
  }
  throw TokenizerError(std::string("Cannot compare ") + typeName() + " with " + other.typeName() + ".");
}

void Value::failKind(const char* wanted) const {
  throw TokenizerError(std::string("Chat template error: expected a value of type ") + wanted + ", got " + typeName());
}

const char* Value::typeName() const {
  if (isUndefined()) return "undefined";
  if (isNone()) return "none";
  if (isBool()) return "boolean";
  if (isInteger()) return "integer";
  if (isFloat()) return "float";
  if (isString()) return "string";
  if (isList()) return "list";
  if (isDict()) return "dict";
  return "function";
}

}  // namespace tokenizers::chat
