#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"

#include "ZIZEZUderar/toolcalls/PythonLiteralParser.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <set>
#include <string>
#include <vector>

namespace zizezuderar::ToolArgumentNormalization {

namespace {

using Types = std::set<std::string>;
constexpr int maximumDepth = 31;

const nlohmann::json* member(const nlohmann::json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> canonicalType(const std::string& name) {
  const std::string lowered = platform::unicode::lowercased(name);
  const auto equalsAny = [&](std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
      if (lowered == candidate) return true;
    }
    return false;
  };
  const auto beginsWithAny = [&](std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
      if (lowered.starts_with(candidate)) return true;
    }
    return false;
  };
  if (equalsAny({"string", "str", "text", "varchar", "char", "enum"})) return "string";
  if (equalsAny({"integer", "int", "uint", "long", "short", "unsigned"})) return "integer";
  if (equalsAny({"number", "float"})) return "number";
  if (equalsAny({"boolean", "bool", "binary"})) return "boolean";
  if (equalsAny({"object", "dict"})) return "object";
  if (equalsAny({"array", "arr", "list"})) return "array";
  if (lowered == "null") return "null";
  if (beginsWithAny({"int", "uint", "long", "short", "unsigned"})) return "integer";
  if (beginsWithAny({"num", "float"})) return "number";
  if (lowered.starts_with("dict")) return "object";
  if (lowered.starts_with("list")) return "array";
  return std::nullopt;
}

// The canonical types a schema admits, or nothing when it cannot tell.
std::optional<Types> declaredTypes(const nlohmann::json& schema, int depth) {
  if (depth > maximumDepth || !schema.is_object()) return std::nullopt;
  for (const char* key : {"$ref", "$dynamicRef", "not", "if", "then", "else"}) {
    if (schema.contains(key)) return std::nullopt;
  }
  std::optional<Types> known;
  if (const nlohmann::json* type = member(&schema, "type")) {
    std::vector<std::string> names;
    if (type->is_string()) {
      names.push_back(type->get<std::string>());
    } else if (type->is_array() && !type->empty()) {
      for (const auto& name : *type) {
        if (!name.is_string()) return std::nullopt;
        names.push_back(name.get<std::string>());
      }
    } else {
      return std::nullopt;
    }
    Types types;
    for (const std::string& name : names) {
      const auto canonical = canonicalType(name);
      if (!canonical) return std::nullopt;
      types.insert(*canonical);
    }
    if (types.contains("number")) types.insert("integer");
    known = std::move(types);
  }
  for (const char* combinator : {"anyOf", "oneOf", "allOf"}) {
    const nlohmann::json* members = member(&schema, combinator);
    if (!members) continue;
    if (!members->is_array() || members->empty()) return std::nullopt;
    std::optional<Types> combined;
    for (const auto& alternative : *members) {
      if (!alternative.is_object()) return std::nullopt;
      const auto types = declaredTypes(alternative, depth + 1);
      if (!types) return std::nullopt;
      if (!combined) {
        combined = *types;
      } else if (std::string_view(combinator) == "allOf") {
        Types both;
        for (const std::string& t : *combined) {
          if (types->contains(t)) both.insert(t);
        }
        combined = std::move(both);
      } else {
        combined->insert(types->begin(), types->end());
      }
    }
    if (known) {
      Types both;
      for (const std::string& t : *known) {
        if (combined->contains(t)) both.insert(t);
      }
      known = std::move(both);
    } else {
      known = std::move(combined);
    }
  }
  return known;
}

bool isASCIIDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!isASCIIDigits(digits)) return std::nullopt;
  std::int64_t value = 0;
  const std::string_view parsed = text.front() == '+' ? text.substr(1) : text;
  const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

// Whether a decimal text denotes an exact integer, and that integer.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find_first_of("eE", start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (pieces.size() > 2) return std::nullopt;
  std::int64_t exponent = 0;
  if (pieces.size() == 2) {
    const auto parsed = pieces[1].empty() ? std::nullopt : parseInt64(pieces[1]);
    if (!parsed) return std::nullopt;
    exponent = *parsed;
  }
  const std::string_view mantissa = pieces[0];
  const std::size_t point = mantissa.find('.');
  if (point != std::string_view::npos && mantissa.find('.', point + 1) != std::string_view::npos) return std::nullopt;
  const std::int64_t fractionLength =
      point == std::string_view::npos ? 0 : static_cast<std::int64_t>(mantissa.size() - point - 1);
  std::string digits(mantissa.substr(0, point));
  if (point != std::string_view::npos) digits.append(mantissa.substr(point + 1));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) return 0;
  std::int64_t power = 0;
  if (__builtin_sub_overflow(exponent, fractionLength, &power)) return std::nullopt;
  if (power < 0) {
    const auto drop = static_cast<std::uint64_t>(-(power + 1)) + 1;
    if (digits.size() <= drop) return std::nullopt;
    if (digits.find_first_not_of('0', digits.size() - drop) != std::string::npos) return std::nullopt;
    digits.resize(digits.size() - drop);
  } else {
    if (power > 19 || static_cast<std::int64_t>(digits.size()) + power > 19) return std::nullopt;
    digits.append(static_cast<std::size_t>(power), '0');
  }
  return parseInt64((negative ? "-" : "") + digits);
}

double parseDoubleInCLocale(const std::string& text, bool& ok) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  ok = end == text.c_str() + text.size();
  return value;
}

std::optional<JSONValue> number(const std::string& text, bool integer) {
  if (auto whole = parseInt64(text)) return JSONValue::integer(*whole);
  if (text.empty() || std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) {
    return std::nullopt;
  }
  bool ok = false;
  const double value = parseDoubleInCLocale(text, ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  if (auto whole = decimalInteger(text)) return JSONValue::integer(*whole);
  if (integer) return std::nullopt;
  return JSONValue::number(value);
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* candidate : words) {
    if (word == candidate) return true;
  }
  return false;
}

JSONValue descend(const JSONValue& value, const nlohmann::json& schema, int depth) {
  if (const JSONValue::Array* elements = value.arrayValue()) {
    const nlohmann::json* items = member(&schema, "items");
    if (!items || !items->is_object()) return value;
    JSONValue::Array normalized;
    normalized.reserve(elements->size());
    for (const JSONValue& element : *elements) normalized.push_back(normalize(element, items, depth + 1));
    return JSONValue::array(std::move(normalized));
  }
  if (const JSONValue::Object* members = value.objectValue()) {
    const nlohmann::json* properties = member(&schema, "properties");
    if (properties && !properties->is_object()) properties = nullptr;
    const nlohmann::json* additional = member(&schema, "additionalProperties");
    if (additional && !additional->is_object()) additional = nullptr;
    if (!additional && (!properties || properties->empty())) return value;
    JSONObject normalized;
    for (const auto& [key, memberValue] : *members) {
      const nlohmann::json* propertySchema = member(properties, key.c_str());
      if (propertySchema && !propertySchema->is_object()) propertySchema = nullptr;
      normalized.emplace(key, normalize(memberValue, propertySchema ? propertySchema : additional, depth + 1));
    }
    return JSONValue::object(std::move(normalized));
  }
  return value;
}

}  // namespace

JSONValue normalize(const JSONValue& value, const nlohmann::json* schema, int depth) {
  const JSONValue::Kind kind = value.kind();
  if (kind != JSONValue::Kind::string && kind != JSONValue::Kind::array && kind != JSONValue::Kind::object) {
    return value;
  }
  if (!schema || depth > maximumDepth) return value;
  const std::optional<Types> declared = declaredTypes(*schema, depth);
  if (!declared) return value;
  Types targets = *declared;
  targets.erase("null");
  if (targets.contains("number")) targets.erase("integer");
  if (declared->contains("string") || targets.size() > 1) return value;
  if (kind != JSONValue::Kind::string) return descend(value, *schema, depth);

  const std::string text(platform::unicode::trimWhitespace(*value.stringValue()));
  const std::string lowered = platform::unicode::lowercased(text);
  if (declared->contains("null") && isOneOf(lowered, {"null", "none", "nil"})) return JSONValue::null();
  if (targets.empty()) return value;
  const std::string& target = *targets.begin();
  if (target == "integer" || target == "number") {
    const auto converted = number(text, target == "integer");
    return converted ? descend(*converted, *schema, depth) : value;
  }
  if (target == "boolean") {
    if (isOneOf(lowered, {"true", "1", "yes", "on"})) return JSONValue::boolean(true);
    if (isOneOf(lowered, {"false", "0", "no", "off"})) return JSONValue::boolean(false);
    return value;
  }
  if (target == "object" || target == "array") {
    auto parsed = parseJSONText(text);
    if (!parsed) parsed = PythonLiteralParser::parse(text);
    if (!parsed) return value;
    const JSONValue converted = JSONValue::from(*parsed);
    const bool fits = (target == "array" && converted.kind() == JSONValue::Kind::array) ||
                      (target == "object" && converted.kind() == JSONValue::Kind::object);
    return fits ? descend(converted, *schema, depth) : value;
  }
  return value;
}

ToolCall normalize(const ToolCall& call, const ToolList& tools) {
  if (call.function.arguments.empty() || !tools) return call;
  const nlohmann::json* parameters = rawParametersSchema(call.function.name, tools);
  const nlohmann::json* properties = member(parameters, "properties");
  if (!properties || !properties->is_object()) return call;
  ToolCall normalized = call;
  for (auto& [key, value] : normalized.function.arguments) {
    const nlohmann::json* schema = member(properties, key.c_str());
    value = normalize(value, schema && schema->is_object() ? schema : nullptr, 0);
  }
  return normalized;
}

}  // namespace zizezuderar::ToolArgumentNormalization
