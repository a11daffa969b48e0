#include "tokenizers/chat/Builtins.h"

#include "tokenizers/Error.h"
#include "tokenizers/chat/Integers.h"
#include "tokenizers/detail/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_set>

namespace tokenizers::chat {
namespace {

[[noreturn]] void fail(const std::string& message) { throw TokenizerError("Chat template error: " + message); }

const Value* keyword(const Arguments& arguments, std::string_view name) {
  for (const auto& [key, value] : arguments.keywords) {
    if (key == name) return &value;
  }
  return nullptr;
}

Value argument(const Arguments& arguments, std::size_t index, const char* name, const Value& fallback) {
  const Value* found = arguments.find(index, name);
  return found ? *found : fallback;
}

bool flag(const Arguments& arguments, std::size_t index, const char* name, bool fallback) {
  const Value* found = arguments.find(index, name);
  return found ? found->truthy() : fallback;
}

const std::string& textOperand(const Value& value, const char* filter) {
  if (!value.isString()) fail(std::string("`") + filter + "` needs a text, not a value of type " + value.typeName());
  return value.asString();
}

std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) out.push_back(detail::nextCodePoint(text, i));
  return out;
}

std::string capitalize(const std::string& text) {
  if (text.empty()) return text;
  std::size_t first = 0;
  detail::nextCodePoint(text, first);
  return detail::uppercase(text.substr(0, first)) + detail::lowercase(text.substr(first));
}

std::string titleCase(const std::string& text) {
  std::string out;
  bool previousIsLetter = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = detail::nextCodePoint(text, i);
    const std::string character = text.substr(start, i - start);
    const bool letter = detail::isAlphabetic(c);
    out += letter ? (previousIsLetter ? detail::lowercase(character) : detail::uppercase(character)) : character;
    previousIsLetter = letter;
  }
  return out;
}

std::string replaceText(const std::string& text, const std::string& from, const std::string& to, std::int64_t count) {
  std::string out;
  if (from.empty()) {
    // Python inserts the replacement between every character.
    const auto characters = Value(text).iterate();
    std::int64_t done = 0;
    for (const auto& character : characters) {
      if (count < 0 || done < count) {
        checkTextSize(std::uint64_t{out.size()} + to.size());
        out += to;
        ++done;
      }
      out += character.asString();
    }
    if (count < 0 || done < count) out += to;
    return out;
  }
  std::size_t previous = 0;
  std::int64_t done = 0;
  for (std::size_t found = text.find(from); found != std::string::npos && (count < 0 || done < count);
       found = text.find(from, previous)) {
    out.append(text, previous, found - previous);
    checkTextSize(std::uint64_t{out.size()} + to.size());
    out += to;
    previous = found + from.size();
    ++done;
  }
  out.append(text, previous);
  return out;
}

Value splitText(const std::string& text, const Value& separator, std::int64_t maxSplit) {
  Value::List parts;
  if (separator.isNone() || separator.isUndefined()) {
    std::size_t i = 0;
    std::int64_t splits = 0;
    while (i < text.size()) {
      std::size_t next = i;
      while (next < text.size()) {
        std::size_t probe = next;
        if (!detail::isWhitespace(detail::nextCodePoint(text, probe))) break;
        next = probe;
      }
      i = next;
      if (i >= text.size()) break;
      if (maxSplit >= 0 && splits >= maxSplit) {
        std::string rest = text.substr(i);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\n' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
        parts.emplace_back(rest);
        break;
      }
      std::size_t end = i;
      while (end < text.size()) {
        std::size_t probe = end;
        if (detail::isWhitespace(detail::nextCodePoint(text, probe))) break;
        end = probe;
      }
      parts.emplace_back(text.substr(i, end - i));
      ++splits;
      i = end;
    }
    return Value(std::move(parts));
  }
  const std::string& sep = separator.asString();
  if (sep.empty()) fail("empty separator");
  std::size_t previous = 0;
  std::int64_t splits = 0;
  for (std::size_t found = text.find(sep); found != std::string::npos && (maxSplit < 0 || splits < maxSplit);
       found = text.find(sep, previous)) {
    parts.emplace_back(text.substr(previous, found - previous));
    previous = found + sep.size();
    ++splits;
  }
  parts.emplace_back(text.substr(previous));
  return Value(std::move(parts));
}

bool startsOrEndsWith(const std::string& text, const Value& affix, bool atStart) {
  auto check = [&](const std::string& part) {
    if (part.size() > text.size()) return false;
    return atStart ? text.compare(0, part.size(), part) == 0 : text.compare(text.size() - part.size(), part.size(), part) == 0;
  };
  if (affix.isList()) {
    for (const auto& part : affix.asList()) {
      if (part.isString() && check(part.asString())) return true;
    }
    return false;
  }
  return affix.isString() && check(affix.asString());
}

std::int64_t lengthOf(const Value& value) {
  if (value.isString()) return static_cast<std::int64_t>(codePoints(value.asString()).size());
  if (value.isList()) return static_cast<std::int64_t>(value.asList().size());
  if (value.isDict()) return static_cast<std::int64_t>(value.asDict().entries.size());
  if (value.isUndefined()) return 0;
  fail(std::string("a value of type ") + value.typeName() + " has no length");
}

// Looks up "a.b.0" style attribute paths, as the attribute= arguments do.
Value attributePath(const Value& value, const std::string& path) {
  Value current = value;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (current.isDict()) {
      const Value* found = current.asDict().find(part);
      current = found ? *found : Value();
    } else if (current.isList()) {
      std::int64_t index = 0;
      auto result = std::from_chars(part.data(), part.data() + part.size(), index);
      if (result.ec != std::errc() || index < 0 || static_cast<std::size_t>(index) >= current.asList().size()) return Value();
      current = current.asList()[static_cast<std::size_t>(index)];
    } else {
      return Value();
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return current;
}

// The key sorting and unique compare by: lower-cased texts unless case matters.
Value sortKey(const Value& value, bool caseSensitive) {
  if (!caseSensitive && value.isString()) return Value(detail::lowercase(value.asString()));
  return value;
}

Arguments shifted(const Arguments& arguments, std::size_t by) {
  Arguments rest;
  if (arguments.positional.size() > by) {
    rest.positional.assign(arguments.positional.begin() + static_cast<std::ptrdiff_t>(by), arguments.positional.end());
  }
  rest.keywords = arguments.keywords;
  return rest;
}

Value selectOrReject(const Value& operand, const Arguments& arguments, bool select, bool byAttribute) {
  Value::List kept;
  const std::size_t skip = byAttribute ? 1 : 0;
  std::string testName;
  if (byAttribute && arguments.positional.empty()) fail("`selectattr` and `rejectattr` need an attribute name");
  if (arguments.positional.size() > skip) testName = arguments.positional[skip].asString();
  const Arguments testArguments = shifted(arguments, skip + 1);
  for (const auto& item : operand.iterate()) {
    const Value subject = byAttribute ? attributePath(item, arguments.positional[0].asString()) : item;
    const bool passes = testName.empty() ? subject.truthy() : applyTest(testName, subject, testArguments);
    if (passes == select) kept.push_back(item);
  }
  return Value(std::move(kept));
}

std::string indentText(const std::string& text, const Value& width, bool first, bool blank) {
  const std::int64_t spaces = width.isInteger() ? std::max<std::int64_t>(width.asInteger(), 0) : 4;
  if (!width.isString()) checkTextSize(static_cast<std::uint64_t>(spaces));
  const std::string indentation = width.isString() ? width.asString() : std::string(static_cast<std::size_t>(spaces), ' ');
  // Lines as Python's splitlines() sees the text with a newline appended.
  std::vector<std::string> lines;
  const std::string padded = text + "\n";
  for (std::size_t start = 0; start < padded.size();) {
    const std::size_t newline = padded.find('\n', start);
    lines.push_back(padded.substr(start, newline - start));
    start = newline + 1;
  }
  std::string out = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    checkTextSize(std::uint64_t{out.size()} + indentation.size() + lines[i].size() + 1);
    out += "\n";
    if (blank || !lines[i].empty()) out += indentation;
    out += lines[i];
  }
  return first ? indentation + out : out;
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

Value toInteger(const Value& value, const Value& fallback) {
  if (value.isInteger()) return value;
  if (value.isBool()) return Value(static_cast<std::int64_t>(value.asBool()));
  if (value.isFloat()) return Value(truncatedInteger(value.asNumber()));
  if (value.isString()) {
    const std::string text = stripText(value.asString(), nullptr, true, true);
    std::int64_t result = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return Value(result);
    double real = 0;
    auto parsedReal = std::from_chars(text.data(), text.data() + text.size(), real);
    if (parsedReal.ec == std::errc() && parsedReal.ptr == text.data() + text.size()) return Value(truncatedInteger(real));
  }
  return fallback;
}

Value toFloat(const Value& value, const Value& fallback) {
  if (value.isFloat()) return value;
  if (value.isInteger() || value.isBool()) return Value(value.asNumber());
  if (value.isString()) {
    const std::string text = stripText(value.asString(), nullptr, true, true);
    double result = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return Value(result);
  }
  return fallback;
}

std::optional<int> indentArgument(const Arguments& arguments) {
  const Value* indent = arguments.find(0, "indent");
  if (indent == nullptr || indent->isNone() || indent->isUndefined()) return std::nullopt;
  // A negative indent starts new lines without spaces; the width of each line
  // is held to the text limit as the JSON is written.
  return static_cast<int>(std::clamp<std::int64_t>(indent->asInteger(), 0, std::numeric_limits<int>::max()));
}

Value sorted(const Value& operand, const Arguments& arguments) {
  const bool reverse = flag(arguments, 0, "reverse", false);
  const bool caseSensitive = flag(arguments, 1, "case_sensitive", false);
  const Value attribute = argument(arguments, 2, "attribute", Value());
  Value::List items = operand.iterate();
  auto key = [&](const Value& item) {
    return sortKey(attribute.isString() ? attributePath(item, attribute.asString()) : item, caseSensitive);
  };
  std::stable_sort(items.begin(), items.end(), [&](const Value& a, const Value& b) {
    return reverse ? key(b) < key(a) : key(a) < key(b);
  });
  return Value(std::move(items));
}

}  // namespace

std::string stripText(const std::string& text, const Value* chars, bool left, bool right) {
  const auto points = codePoints(text);
  std::vector<char32_t> strip;
  const bool whitespace = chars == nullptr || chars->isNone() || chars->isUndefined();
  if (!whitespace) strip = codePoints(chars->toString());
  auto removable = [&](char32_t c) {
    return whitespace ? detail::isWhitespace(c) || (c >= 0x1C && c <= 0x1F)
                      : std::find(strip.begin(), strip.end(), c) != strip.end();
  };
  std::size_t begin = 0, end = points.size();
  if (left) {
    while (begin < end && removable(points[begin])) ++begin;
  }
  if (right) {
    while (end > begin && removable(points[end - 1])) --end;
  }
  std::string out;
  for (std::size_t i = begin; i < end; ++i) detail::appendUtf8(out, points[i]);
  return out;
}

Value applyFilter(const std::string& name, const Value& operand, const Arguments& arguments) {
  static const Value none{None{}};
  if (name == "tojson") return Value(operand.toJson(indentArgument(arguments)));
  if (name == "trim") return Value(stripText(textOperand(operand, "trim"), arguments.find(0, "chars"), true, true));
  if (name == "length" || name == "count") return Value(lengthOf(operand));
  if (name == "upper") return Value(detail::uppercase(textOperand(operand, "upper")));
  if (name == "lower") return Value(detail::lowercase(textOperand(operand, "lower")));
  if (name == "title") return Value(titleCase(textOperand(operand, "title")));
  if (name == "capitalize") return Value(capitalize(textOperand(operand, "capitalize")));
  if (name == "string") return Value(operand.toString());
  if (name == "safe") return operand;
  if (name == "escape" || name == "e") return Value(escapeHtml(operand.toString()));
  if (name == "int") return toInteger(operand, argument(arguments, 0, "default", Value(std::int64_t{0})));
  if (name == "float") return toFloat(operand, argument(arguments, 0, "default", Value(0.0)));
  if (name == "abs") {
    if (operand.isInteger()) return Value(operand.asInteger() < 0 ? checkedNegate(operand.asInteger()) : operand.asInteger());
    if (operand.isBool()) return Value(std::int64_t{operand.asBool()});
    if (!operand.isFloat()) fail(std::string("`abs` needs a number, not a value of type ") + operand.typeName());
    return Value(std::fabs(operand.asNumber()));
  }
  if (name == "round") {
    const auto precision = argument(arguments, 0, "precision", Value(std::int64_t{0})).asInteger();
    const std::string method = argument(arguments, 1, "method", Value("common")).asString();
    const double scale = std::pow(10.0, static_cast<double>(precision));
    const double scaled = operand.asNumber() * scale;
    const double rounded = method == "floor" ? std::floor(scaled) : method == "ceil" ? std::ceil(scaled) : std::round(scaled);
    return Value(rounded / scale);
  }
  if (name == "default" || name == "d") {
    const bool boolean = flag(arguments, 1, "boolean", false);
    if (operand.isUndefined() || (boolean && !operand.truthy())) return argument(arguments, 0, "default_value", Value(""));
    return operand;
  }
  if (name == "join") {
    const std::string separator = argument(arguments, 0, "d", Value("")).toString();
    const Value attribute = argument(arguments, 1, "attribute", Value());
    std::string out;
    bool first = true;
    for (const auto& item : operand.iterate()) {
      const std::string piece = (attribute.isString() ? attributePath(item, attribute.asString()) : item).toString();
      checkTextSize(std::uint64_t{out.size()} + separator.size() + piece.size());
      if (!first) out += separator;
      first = false;
      out += piece;
    }
    return Value(std::move(out));
  }
  if (name == "first" || name == "last") {
    const auto items = operand.iterate();
    if (items.empty()) return Value();
    return name == "first" ? items.front() : items.back();
  }
  if (name == "list") return Value(operand.iterate());
  if (name == "reverse") {
    if (operand.isString()) {
      auto points = codePoints(operand.asString());
      std::reverse(points.begin(), points.end());
      std::string out;
      for (char32_t c : points) detail::appendUtf8(out, c);
      return Value(std::move(out));
    }
    auto items = operand.iterate();
    std::reverse(items.begin(), items.end());
    return Value(std::move(items));
  }
  if (name == "sort") return sorted(operand, arguments);
  if (name == "unique") {
    const bool caseSensitive = flag(arguments, 0, "case_sensitive", false);
    const Value attribute = argument(arguments, 1, "attribute", Value());
    Value::List kept;
    Value::List seen;
    for (const auto& item : operand.iterate()) {
      const Value key = sortKey(attribute.isString() ? attributePath(item, attribute.asString()) : item, caseSensitive);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      kept.push_back(item);
    }
    return Value(std::move(kept));
  }
  if (name == "items") {
    Value::List pairs;
    if (operand.isDict()) {
      for (const auto& [key, value] : operand.asDict().entries) pairs.emplace_back(Value::List{Value(key), value});
    } else if (!operand.isUndefined() && !operand.isNone()) {
      fail("`items` needs a dict");
    }
    return Value(std::move(pairs));
  }
  if (name == "dictsort") {
    if (!operand.isDict()) fail("`dictsort` needs a dict");
    const bool caseSensitive = flag(arguments, 0, "case_sensitive", false);
    const bool byValue = argument(arguments, 1, "by", Value("key")).toString() == "value";
    const bool reverse = flag(arguments, 2, "reverse", false);
    auto entries = operand.asDict().entries;
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      const Value left = sortKey(byValue ? a.second : Value(a.first), caseSensitive);
      const Value right = sortKey(byValue ? b.second : Value(b.first), caseSensitive);
      return reverse ? right < left : left < right;
    });
    Value::List pairs;
    for (auto& [key, value] : entries) pairs.emplace_back(Value::List{Value(key), value});
    return Value(std::move(pairs));
  }
  if (name == "map") {
    Value::List mapped;
    const Value* attribute = keyword(arguments, "attribute");
    for (const auto& item : operand.iterate()) {
      if (attribute != nullptr) {
        Value found = attributePath(item, attribute->toString());
        if (found.isUndefined()) {
          if (const Value* fallback = keyword(arguments, "default")) found = *fallback;
        }
        mapped.push_back(found);
      } else {
        if (arguments.positional.empty()) fail("`map` needs a filter name or an attribute");
        mapped.push_back(applyFilter(arguments.positional[0].asString(), item, shifted(arguments, 1)));
      }
    }
    return Value(std::move(mapped));
  }
  if (name == "select") return selectOrReject(operand, arguments, true, false);
  if (name == "reject") return selectOrReject(operand, arguments, false, false);
  if (name == "selectattr") return selectOrReject(operand, arguments, true, true);
  if (name == "rejectattr") return selectOrReject(operand, arguments, false, true);
  if (name == "replace") {
    const auto count = argument(arguments, 2, "count", Value(std::int64_t{-1}));
    return Value(replaceText(operand.toString(), argument(arguments, 0, "old", none).toString(),
                             argument(arguments, 1, "new", none).toString(), count.isInteger() ? count.asInteger() : -1));
  }
  if (name == "indent") {
    return Value(indentText(operand.toString(), argument(arguments, 0, "width", Value(std::int64_t{4})),
                            flag(arguments, 1, "first", false), flag(arguments, 2, "blank", false)));
  }
  if (name == "sum") {
    const Value attribute = argument(arguments, 0, "attribute", Value());
    Value total = argument(arguments, 1, "start", Value(std::int64_t{0}));
    for (const auto& item : operand.iterate()) {
      const Value term = attribute.isString() ? attributePath(item, attribute.asString()) : item;
      total = total.isInteger() && term.isInteger() ? Value(checkedAdd(total.asInteger(), term.asInteger()))
                                                    : Value(total.asNumber() + term.asNumber());
    }
    return total;
  }
  if (name == "min" || name == "max") {
    const auto items = operand.iterate();
    if (items.empty()) return Value();
    const bool caseSensitive = flag(arguments, 0, "case_sensitive", false);
    const Value* best = &items[0];
    for (const auto& item : items) {
      const bool better = name == "min" ? sortKey(item, caseSensitive) < sortKey(*best, caseSensitive)
                                        : sortKey(*best, caseSensitive) < sortKey(item, caseSensitive);
      if (better) best = &item;
    }
    return *best;
  }
  fail("unknown filter `" + name + "`");
}

bool applyTest(const std::string& name, const Value& operand, const Arguments& arguments) {
  auto other = [&]() -> const Value& {
    static const Value missing;
    return arguments.positional.empty() ? missing : arguments.positional[0];
  };
  if (name == "defined") return !operand.isUndefined();
  if (name == "undefined") return operand.isUndefined();
  if (name == "none") return operand.isNone();
  if (name == "boolean") return operand.isBool();
  if (name == "true") return operand.isBool() && operand.asBool();
  if (name == "false") return operand.isBool() && !operand.asBool();
  if (name == "string") return operand.isString();
  if (name == "number") return operand.isNumber();
  if (name == "integer") return operand.isInteger();
  if (name == "float") return operand.isFloat();
  if (name == "mapping") return operand.isDict();
  if (name == "iterable") return operand.isList() || operand.isDict() || operand.isString();
  if (name == "sequence") return operand.isList() || operand.isString() || operand.isDict();
  if (name == "callable") return operand.isCallable();
  if (name == "lower") return operand.isString() && detail::lowercase(operand.asString()) == operand.asString();
  if (name == "upper") return operand.isString() && detail::uppercase(operand.asString()) == operand.asString();
  if (name == "even" || name == "odd") {
    if (!operand.isInteger()) fail("`" + name + "` needs an integer");
    const bool even = operand.asInteger() % 2 == 0;
    return name == "even" ? even : !even;
  }
  if (name == "divisibleby") {
    const auto divisor = other().asInteger();
    return divisor != 0 && (divisor == -1 || operand.asInteger() % divisor == 0);
  }
  if (name == "eq" || name == "equalto" || name == "==") return operand == other();
  if (name == "ne" || name == "!=") return !(operand == other());
  if (name == "lt" || name == "lessthan" || name == "<") return operand < other();
  if (name == "le" || name == "<=") return !(other() < operand);
  if (name == "gt" || name == "greaterthan" || name == ">") return other() < operand;
  if (name == "ge" || name == ">=") return !(operand < other());
  if (name == "in") {
    const Value& container = other();
    if (container.isString()) return operand.isString() && container.asString().find(operand.asString()) != std::string::npos;
    if (container.isDict()) return operand.isString() && container.asDict().find(operand.asString()) != nullptr;
    if (container.isList()) return std::find(container.asList().begin(), container.asList().end(), operand) != container.asList().end();
    return false;
  }
  if (name == "sameas") {
    const Value& target = other();
    if (operand.isNone() || target.isNone()) return operand.isNone() && target.isNone();
    if (operand.isBool() || target.isBool()) return operand.isBool() && target.isBool() && operand.asBool() == target.asBool();
    return operand == target;
  }
  fail("unknown test `" + name + "`");
}

std::optional<Value> boundMethod(const Value& object, const std::string& name) {
  if (object.isString()) {
    const std::string text = object.asString();
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
      return Value(Function([text, name](const Arguments& arguments) {
        return Value(stripText(text, arguments.find(0, "chars"), name != "rstrip", name != "lstrip"));
      }));
    }
    if (name == "split") {
      return Value(Function([text](const Arguments& arguments) {
        const auto maxSplit = argument(arguments, 1, "maxsplit", Value(std::int64_t{-1}));
        return splitText(text, argument(arguments, 0, "sep", Value(None{})), maxSplit.isInteger() ? maxSplit.asInteger() : -1);
      }));
    }
    if (name == "startswith" || name == "endswith") {
      return Value(Function([text, name](const Arguments& arguments) {
        return Value(startsOrEndsWith(text, argument(arguments, 0, "prefix", Value()), name == "startswith"));
      }));
    }
    if (name == "upper") return Value(Function([text](const Arguments&) { return Value(detail::uppercase(text)); }));
    if (name == "lower") return Value(Function([text](const Arguments&) { return Value(detail::lowercase(text)); }));
    if (name == "title") return Value(Function([text](const Arguments&) { return Value(titleCase(text)); }));
    if (name == "capitalize") return Value(Function([text](const Arguments&) { return Value(capitalize(text)); }));
    if (name == "replace") {
      return Value(Function([text](const Arguments& arguments) {
        const auto count = argument(arguments, 2, "count", Value(std::int64_t{-1}));
        return Value(replaceText(text, argument(arguments, 0, "old", Value("")).toString(),
                                 argument(arguments, 1, "new", Value("")).toString(), count.isInteger() ? count.asInteger() : -1));
      }));
    }
    if (name == "find") {
      return Value(Function([text](const Arguments& arguments) {
        const auto found = text.find(argument(arguments, 0, "sub", Value("")).toString());
        if (found == std::string::npos) return Value(std::int64_t{-1});
        return Value(static_cast<std::int64_t>(codePoints(text.substr(0, found)).size()));
      }));
    }
    if (name == "count") {
      return Value(Function([text](const Arguments& arguments) {
        const std::string part = argument(arguments, 0, "sub", Value("")).toString();
        if (part.empty()) return Value(static_cast<std::int64_t>(codePoints(text).size() + 1));
        std::int64_t count = 0;
        for (std::size_t found = text.find(part); found != std::string::npos; found = text.find(part, found + part.size())) ++count;
        return Value(count);
      }));
    }
    if (name == "join") {
      return Value(Function([text](const Arguments& arguments) {
        std::string out;
        bool first = true;
        for (const auto& item : argument(arguments, 0, "iterable", Value()).iterate()) {
          const std::string piece = item.toString();
          checkTextSize(std::uint64_t{out.size()} + text.size() + piece.size());
          if (!first) out += text;
          first = false;
          out += piece;
        }
        return Value(std::move(out));
      }));
    }
    if (name == "splitlines") {
      return Value(Function([text](const Arguments&) {
        Value::List lines;
        std::size_t start = 0;
        while (start < text.size()) {
          const std::size_t end = text.find_first_of("\r\n", start);
          if (end == std::string::npos) {
            lines.emplace_back(text.substr(start));
            break;
          }
          lines.emplace_back(text.substr(start, end - start));
          start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
        return Value(std::move(lines));
      }));
    }
    if (name == "isdigit" || name == "isalpha" || name == "isspace" || name == "isalnum") {
      return Value(Function([text, name](const Arguments&) {
        if (text.empty()) return Value(false);
        for (char32_t c : codePoints(text)) {
          const bool ok = name == "isdigit" ? detail::isNumeric(c)
                          : name == "isalpha" ? detail::isAlphabetic(c)
                          : name == "isspace" ? detail::isWhitespace(c)
                                              : detail::isAlphanumeric(c);
          if (!ok) return Value(false);
        }
        return Value(true);
      }));
    }
    return std::nullopt;
  }
  if (object.isDict()) {
    if (name == "items") return Value(Function([object](const Arguments&) { return applyFilter("items", object, {}); }));
    if (name == "keys") return Value(Function([object](const Arguments&) { return Value(object.iterate()); }));
    if (name == "values") {
      return Value(Function([object](const Arguments&) {
        Value::List values;
        for (const auto& entry : object.asDict().entries) values.push_back(entry.second);
        return Value(std::move(values));
      }));
    }
    if (name == "get") {
      return Value(Function([object](const Arguments& arguments) {
        const Value key = argument(arguments, 0, "key", Value());
        const Value* found = key.isString() ? object.asDict().find(key.asString()) : nullptr;
        return found ? *found : argument(arguments, 1, "default", Value(None{}));
      }));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void installGlobals(Scope& scope, const std::shared_ptr<Value::List>& namespaces) {
  scope.set("range", Value(Function([](const Arguments& arguments) {
    std::int64_t start = 0, stop = 0, step = 1;
    const auto& values = arguments.positional;
    if (values.size() == 1) {
      stop = values[0].asInteger();
    } else if (values.size() >= 2) {
      start = values[0].asInteger();
      stop = values[1].asInteger();
      if (values.size() >= 3) step = values[2].asInteger();
    }
    if (step == 0) fail("range() step cannot be zero");
    // The number of items, counted without overflow before any is made.
    std::uint64_t count = 0;
    if (step > 0 && start < stop) {
      count = (static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start) - 1) / static_cast<std::uint64_t>(step) + 1;
    } else if (step < 0 && start > stop) {
      const std::uint64_t stride = static_cast<std::uint64_t>(-(step + 1)) + 1;
      count = (static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop) - 1) / stride + 1;
    }
    checkListSize(count);
    Value::List numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
      numbers.emplace_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + k * static_cast<std::uint64_t>(step)));
    }
    return Value(std::move(numbers));
  })));
  auto makeDict = [&namespaces](bool isNamespace) {
    return Value(Function([isNamespace, namespaces](const Arguments& arguments) {
      Value::Dict dict;
      dict.isNamespace = isNamespace;
      for (const auto& initial : arguments.positional) {
        if (initial.isDict()) {
          for (const auto& [key, value] : initial.asDict().entries) dict.set(key, value);
        }
      }
      for (const auto& [key, value] : arguments.keywords) dict.set(key, value);
      Value made(std::move(dict));
      if (isNamespace) namespaces->push_back(made);
      return made;
    }));
  };
  scope.set("namespace", makeDict(true));
  scope.set("dict", makeDict(false));
  scope.set("raise_exception", Value(Function([](const Arguments& arguments) -> Value {
    throw TokenizerError(arguments.positional.empty() ? std::string("Chat template raised an exception.")
                                                      : arguments.positional[0].toString());
  })));
  scope.set("strftime_now", Value(Function([](const Arguments& arguments) {
    const std::string format = argument(arguments, 0, "format", Value("%Y-%m-%d")).toString();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[256];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return Value(std::string(buffer, length));
  })));
}

}  // namespace tokenizers::chat
