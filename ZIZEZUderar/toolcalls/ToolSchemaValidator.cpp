#include "ZIZEZUderar/toolcalls/ToolSchemaValidator.h"

#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Normalization.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_set>

namespace zizezuderar::ToolSchemaValidator {

namespace {

constexpr int maximumDepth = 64;

// An exact decimal number: `digits` × 10^`exponent`, digits without leading
// or trailing zeros (none for zero). Only values a 38-digit mantissa with an
// 8-bit power-of-ten exponent holds exactly are made.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  static std::optional<Decimal> parse(std::string_view text) {
    Decimal result;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      result.negative = text.front() == '-';
      text.remove_prefix(1);
    }
    const std::size_t exponentAt = text.find_first_of("eE");
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
      std::string_view exponentText = text.substr(exponentAt + 1);
      if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
      const auto [end, error] = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
      if (error != std::errc() || end != exponentText.data() + exponentText.size()) return std::nullopt;
      text = text.substr(0, exponentAt);
    }
    const std::size_t point = text.find('.');
    std::string digits(text.substr(0, point));
    long long fraction = 0;
    if (point != std::string_view::npos) {
      digits.append(text.substr(point + 1));
      fraction = static_cast<long long>(text.size() - point - 1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    long long scale = exponent - fraction;
    while (!digits.empty() && digits.back() == '0') {
      digits.pop_back();
      ++scale;
    }
    if (digits.empty()) return Decimal{};
    if (digits.size() > 38 || scale < -128) return std::nullopt;
    if (scale > 127 && static_cast<long long>(digits.size()) + (scale - 127) > 38) return std::nullopt;
    result.digits = std::move(digits);
    result.exponent = static_cast<int>(scale);
    return result;
  }

  static Decimal of(std::int64_t value) { return *parse(std::to_string(value)); }

  static std::optional<Decimal> of(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return std::nullopt;
    return parse(std::string_view(buffer, end - buffer));
  }

  static std::optional<Decimal> of(const nlohmann::json& number) {
    if (number.is_number_integer()) return parse(number.dump());
    if (number.is_number_float()) return of(number.get<double>());
    return std::nullopt;
  }

  bool isZero() const { return digits.empty(); }

  // The plain form: "." as the point, never an exponent.
  std::string text() const {
    if (isZero()) return "0";
    std::string plain = negative ? "-" : "";
    if (exponent >= 0) return plain + digits + std::string(static_cast<std::size_t>(exponent), '0');
    const long long pointAt = static_cast<long long>(digits.size()) + exponent;
    if (pointAt > 0) return plain + digits.substr(0, pointAt) + "." + digits.substr(pointAt);
    return plain + "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
  }

  friend int compare(const Decimal& a, const Decimal& b) {
    const int signA = a.isZero() ? 0 : (a.negative ? -1 : 1);
    const int signB = b.isZero() ? 0 : (b.negative ? -1 : 1);
    if (signA != signB) return signA < signB ? -1 : 1;
    if (signA == 0) return 0;
    const long long magnitudeA = static_cast<long long>(a.digits.size()) + a.exponent;
    const long long magnitudeB = static_cast<long long>(b.digits.size()) + b.exponent;
    int order = 0;
    if (magnitudeA != magnitudeB) {
      order = magnitudeA < magnitudeB ? -1 : 1;
    } else {
      const std::size_t length = std::max(a.digits.size(), b.digits.size());
      std::string left = a.digits, right = b.digits;
      left.resize(length, '0');
      right.resize(length, '0');
      order = left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
    }
    return signA < 0 ? -order : order;
  }
};

// The comparable form of a value for "const", "enum" and "uniqueItems", as
// one canonical text: numbers by decimal value, strings in NFC, objects with
// their members in key order. Nothing when a part is not representable.
std::optional<std::string> comparable(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::null:
      return "n";
    case JSONValue::Kind::boolean:
      return *value.boolValue() ? "t" : "f";
    case JSONValue::Kind::integer:
      return "#" + Decimal::of(*value.intValue()).text();
    case JSONValue::Kind::number: {
      const auto decimal = Decimal::of(*value.doubleValue());
      if (!decimal) return std::nullopt;
      return "#" + decimal->text();
    }
    case JSONValue::Kind::string:
      return "s" + nlohmann::json(platform::unicode::nfc(*value.stringValue())).dump();
    case JSONValue::Kind::array: {
      std::string text = "[";
      for (const JSONValue& element : *value.arrayValue()) {
        const auto part = comparable(element);
        if (!part) return std::nullopt;
        text += *part + ",";
      }
      return text + "]";
    }
    case JSONValue::Kind::object: {
      std::map<std::string, std::string> members;
      for (const auto& [key, member] : *value.objectValue()) {
        const auto part = comparable(member);
        if (!part) return std::nullopt;
        members[platform::unicode::nfc(key)] = *part;
      }
      std::string text = "{";
      for (const auto& [key, part] : members) text += nlohmann::json(key).dump() + ":" + part + ",";
      return text + "}";
    }
  }
  return std::nullopt;
}

std::optional<std::string> comparable(const nlohmann::json& value) {
  if (value.is_null()) return "n";
  if (value.is_boolean()) return value.get<bool>() ? "t" : "f";
  if (value.is_string()) return "s" + nlohmann::json(platform::unicode::nfc(value.get<std::string>())).dump();
  if (value.is_array()) {
    std::string text = "[";
    for (const auto& element : value) {
      const auto part = comparable(element);
      if (!part) return std::nullopt;
      text += *part + ",";
    }
    return text + "]";
  }
  if (value.is_object()) {
    std::map<std::string, std::string> members;
    for (const auto& [key, member] : value.items()) {
      const auto part = comparable(member);
      if (!part) return std::nullopt;
      members[platform::unicode::nfc(key)] = *part;
    }
    std::string text = "{";
    for (const auto& [key, part] : members) text += nlohmann::json(key).dump() + ":" + part + ",";
    return text + "}";
  }
  if (const auto decimal = Decimal::of(value)) return "#" + decimal->text();
  return std::nullopt;
}

const std::unordered_set<std::string>& supportedKeywords() {
  static const std::unordered_set<std::string> keywords{
      "type",      "properties", "required", "additionalProperties", "items", "minItems", "maxItems",
      "uniqueItems", "minLength", "maxLength", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum",
      "enum",      "const",      "anyOf",    "oneOf",                "allOf"};
  return keywords;
}

const std::unordered_set<std::string>& annotationKeywords() {
  static const std::unordered_set<std::string> keywords{
      "$schema", "$id",      "$anchor",    "$dynamicAnchor", "$comment",  "$defs",          "definitions",
      "title",   "description", "default", "examples",       "deprecated", "readOnly",      "writeOnly",
      "contentEncoding", "contentMediaType", "contentSchema"};
  return keywords;
}

const std::unordered_set<std::string>& supportedTypes() {
  static const std::unordered_set<std::string> types{"null", "boolean", "string", "object", "array", "number",
                                                     "integer"};
  return types;
}

// Violations and whether some part was not evaluated.
class Findings {
 public:
  void add(std::string path, std::string requirement) {
    violations_.push_back({std::move(path), std::move(requirement)});
  }
  void markUnevaluated() { unevaluated_ = true; }
  void merge(const Result& result) {
    if (result.kind == Result::Kind::invalid) {
      violations_.insert(violations_.end(), result.violations.begin(), result.violations.end());
    } else if (result.kind == Result::Kind::unknown) {
      unevaluated_ = true;
    }
  }
  Result result() const {
    if (!violations_.empty()) return {Result::Kind::invalid, violations_};
    return unevaluated_ ? Result::unknown() : Result::valid();
  }

 private:
  std::vector<Violation> violations_;
  bool unevaluated_ = false;
};

const nlohmann::json* keyword(const nlohmann::json& schema, const char* key) {
  const auto found = schema.find(key);
  return found == schema.end() ? nullptr : &*found;
}

// A keyword read from a schema: absent (nothing), malformed (flag), or its value.
template <class T>
struct Keyword {
  bool present = false;
  bool malformed = false;
  T value{};
};

Keyword<std::vector<std::string>> declaredTypes(const nlohmann::json& schema) {
  Keyword<std::vector<std::string>> read;
  const nlohmann::json* type = keyword(schema, "type");
  if (!type) return read;
  std::vector<std::string> names;
  if (type->is_string()) {
    names.push_back(type->get<std::string>());
  } else if (type->is_array() && !type->empty()) {
    for (const auto& name : *type) {
      if (!name.is_string()) return {false, true, {}};
      names.push_back(name.get<std::string>());
    }
  } else {
    return {false, true, {}};
  }
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (!supportedTypes().contains(name) || !seen.insert(name).second) return {false, true, {}};
  }
  return {true, false, std::move(names)};
}

Keyword<std::int64_t> nonNegativeInteger(const nlohmann::json& schema, const char* key) {
  const nlohmann::json* value = keyword(schema, key);
  if (!value) return {};
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto count = value->get<std::uint64_t>();
      if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {false, true, 0};
      return {true, false, static_cast<std::int64_t>(count)};
    }
    const auto count = value->get<std::int64_t>();
    if (count < 0) return {false, true, 0};
    return {true, false, count};
  }
  if (value->is_number_float()) {
    const double count = value->get<double>();
    if (!std::isfinite(count) || count < 0 || std::trunc(count) != count || count >= 9223372036854775808.0) {
      return {false, true, 0};
    }
    return {true, false, static_cast<std::int64_t>(count)};
  }
  return {false, true, 0};
}

Keyword<Decimal> numericKeyword(const nlohmann::json& schema, const char* key) {
  const nlohmann::json* value = keyword(schema, key);
  if (!value) return {};
  if (const auto decimal = value->is_boolean() ? std::nullopt : Decimal::of(*value)) return {true, false, *decimal};
  return {false, true, {}};
}

// An exclusive bound: the older boolean form or the newer numeric one.
struct ExclusiveBound {
  bool present = false;
  bool malformed = false;
  std::optional<bool> exclusive;
  std::optional<Decimal> bound;
};

ExclusiveBound exclusiveBound(const nlohmann::json& schema, const char* key) {
  const nlohmann::json* value = keyword(schema, key);
  if (!value) return {};
  if (value->is_boolean()) return {true, false, value->get<bool>(), std::nullopt};
  if (const auto decimal = Decimal::of(*value)) return {true, false, std::nullopt, *decimal};
  return {false, true, std::nullopt, std::nullopt};
}

bool matchesType(const JSONValue& value, const std::string& type) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean:
      return type == "boolean";
    case JSONValue::Kind::integer:
      return type == "integer" || type == "number";
    case JSONValue::Kind::number: {
      if (type == "number") return true;
      const double number = *value.doubleValue();
      return type == "integer" && std::isfinite(number) && std::trunc(number) == number;
    }
    case JSONValue::Kind::string:
      return type == "string";
    case JSONValue::Kind::array:
      return type == "array";
    case JSONValue::Kind::object:
      return type == "object";
    case JSONValue::Kind::null:
      return type == "null";
  }
  return false;
}

std::string typeRequirement(const std::vector<std::string>& names) {
  if (names.size() == 1) {
    const std::string& name = names.front();
    if (name == "null") return "must be null";
    const bool vowel = std::string_view("aeiou").find(name.front()) != std::string_view::npos;
    return std::string("must be ") + (vowel ? "an " : "a ") + name;
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return "must be one of these types: " + joined;
}

std::string plural(std::int64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

bool isIdentifier(std::string_view name) {
  const auto codePoints = platform::unicode::codePoints(name);
  if (codePoints.empty()) return false;
  for (std::size_t i = 0; i < codePoints.size(); ++i) {
    const int scalar = codePoints[i].value;
    const bool allowed = scalar == '_' || (i == 0 ? platform::unicode::isLetterOrMark(scalar)
                                                  : platform::unicode::isAlphanumeric(scalar));
    if (!allowed) return false;
  }
  return true;
}

// A JSON string literal as the platform encoder writes it ("/" escaped too).
std::string stringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      case '/': literal += "\\/"; break;
      case '\b': literal += "\\b"; break;
      case '\f': literal += "\\f"; break;
      case '\n': literal += "\\n"; break;
      case '\r': literal += "\\r"; break;
      case '\t': literal += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          literal += escape;
        } else {
          literal += c;
        }
    }
  }
  return literal + "\"";
}

std::string childPath(const std::string& parent, std::string_view name) {
  if (isIdentifier(name)) return parent + "." + std::string(name);
  return parent + "[" + stringLiteral(name) + "]";
}

Result check(const JSONValue& value, const nlohmann::json& schema, const std::string& path, int depth);

Result checkConst(const JSONValue& value, const nlohmann::json& schema, const std::string& path) {
  const nlohmann::json* constant = keyword(schema, "const");
  if (!constant) return Result::valid();
  const auto left = comparable(value);
  const auto right = comparable(*constant);
  if (!left || !right) return Result::unknown();
  if (*left == *right) return Result::valid();
  return {Result::Kind::invalid, {{path, "must equal the declared constant"}}};
}

Result checkEnum(const JSONValue& value, const nlohmann::json& schema, const std::string& path) {
  const nlohmann::json* members = keyword(schema, "enum");
  if (!members) return Result::valid();
  if (!members->is_array() || members->empty()) return Result::unknown();
  const auto candidate = comparable(value);
  if (!candidate) return Result::unknown();
  std::set<std::string> allowed;
  for (const auto& member : *members) {
    const auto converted = comparable(member);
    if (!converted || !allowed.insert(*converted).second) return Result::unknown();
  }
  if (allowed.contains(*candidate)) return Result::valid();
  return {Result::Kind::invalid, {{path, "must be one of the allowed values"}}};
}

Result checkNumber(const JSONValue& value, const nlohmann::json& schema, const std::string& path) {
  const std::optional<Decimal> number =
      value.intValue() ? std::optional<Decimal>(Decimal::of(*value.intValue())) : Decimal::of(*value.doubleValue());
  if (!number) return Result::unknown();
  Findings findings;
  const auto minimum = numericKeyword(schema, "minimum");
  const auto maximum = numericKeyword(schema, "maximum");
  const auto exclusiveMinimum = exclusiveBound(schema, "exclusiveMinimum");
  const auto exclusiveMaximum = exclusiveBound(schema, "exclusiveMaximum");
  for (const bool malformed : {minimum.malformed, maximum.malformed, exclusiveMinimum.malformed,
                               exclusiveMaximum.malformed}) {
    if (malformed) findings.markUnevaluated();
  }
  const bool minimumIsExclusive = exclusiveMinimum.exclusive == true;
  const bool maximumIsExclusive = exclusiveMaximum.exclusive == true;
  if (minimum.present) {
    const int order = compare(*number, minimum.value);
    if (order < 0 || (minimumIsExclusive && order == 0)) {
      findings.add(path, (minimumIsExclusive ? "must be greater than " : "must be at least ") + minimum.value.text());
    }
  } else if (minimumIsExclusive) {
    findings.markUnevaluated();
  }
  if (exclusiveMinimum.bound && !(compare(*exclusiveMinimum.bound, *number) < 0)) {
    findings.add(path, "must be greater than " + exclusiveMinimum.bound->text());
  }
  if (maximum.present) {
    const int order = compare(maximum.value, *number);
    if (order < 0) {
      findings.add(path, (maximumIsExclusive ? "must be less than " : "must be at most ") + maximum.value.text());
    } else if (order == 0 && maximumIsExclusive) {
      findings.add(path, "must be less than " + maximum.value.text());
    }
  } else if (maximumIsExclusive) {
    findings.markUnevaluated();
  }
  if (exclusiveMaximum.bound && !(compare(*number, *exclusiveMaximum.bound) < 0)) {
    findings.add(path, "must be less than " + exclusiveMaximum.bound->text());
  }
  return findings.result();
}

Result checkString(const std::string& text, const nlohmann::json& schema, const std::string& path) {
  Findings findings;
  const auto length = static_cast<std::int64_t>(platform::unicode::codePoints(text).size());
  const auto minimum = nonNegativeInteger(schema, "minLength");
  const auto maximum = nonNegativeInteger(schema, "maxLength");
  if (minimum.malformed || maximum.malformed) findings.markUnevaluated();
  if (minimum.present && length < minimum.value) {
    findings.add(path, "must have at least " + plural(minimum.value, "character"));
  }
  if (maximum.present && length > maximum.value) {
    findings.add(path, "must have at most " + plural(maximum.value, "character"));
  }
  return findings.result();
}

Result checkArray(const JSONValue::Array& elements, const nlohmann::json& schema, const std::string& path, int depth) {
  Findings findings;
  const auto count = static_cast<std::int64_t>(elements.size());
  const auto minimum = nonNegativeInteger(schema, "minItems");
  const auto maximum = nonNegativeInteger(schema, "maxItems");
  if (minimum.malformed || maximum.malformed) findings.markUnevaluated();
  if (minimum.present && count < minimum.value) findings.add(path, "must have at least " + plural(minimum.value, "item"));
  if (maximum.present && count > maximum.value) findings.add(path, "must have at most " + plural(maximum.value, "item"));

  if (const nlohmann::json* unique = keyword(schema, "uniqueItems")) {
    if (!unique->is_boolean()) {
      findings.markUnevaluated();
    } else if (unique->get<bool>()) {
      std::unordered_set<std::string> seen;
      for (const JSONValue& element : elements) {
        const auto converted = comparable(element);
        if (!converted) {
          findings.markUnevaluated();
          break;
        }
        if (!seen.insert(*converted).second) {
          findings.add(path, "must not contain duplicate items");
          break;
        }
      }
    }
  }

  if (const nlohmann::json* items = keyword(schema, "items")) {
    if (schema.contains("prefixItems") || !(items->is_boolean() || items->is_object())) {
      findings.markUnevaluated();
    } else {
      for (std::size_t i = 0; i < elements.size(); ++i) {
        findings.merge(check(elements[i], *items, path + "[" + std::to_string(i) + "]", depth + 1));
      }
    }
  }
  return findings.result();
}

Result checkObject(const JSONObject& members, const nlohmann::json& schema, const std::string& path, int depth) {
  Findings findings;
  if (const nlohmann::json* required = keyword(schema, "required")) {
    std::set<std::string> names;
    bool wellFormed = required->is_array();
    if (wellFormed) {
      for (const auto& name : *required) {
        if (!name.is_string() || !names.insert(name.get<std::string>()).second) {
          wellFormed = false;
          break;
        }
      }
    }
    if (!wellFormed) {
      findings.markUnevaluated();
    } else {
      for (const std::string& name : names) {
        if (!members.contains(name)) findings.add(childPath(path, name), "is required");
      }
    }
  }

  const nlohmann::json* properties = keyword(schema, "properties");
  if (properties && !properties->is_object()) {
    findings.markUnevaluated();
    return findings.result();
  }
  if (properties) {
    std::map<std::string, const nlohmann::json*> sorted;
    for (const auto& [name, propertySchema] : properties->items()) sorted[name] = &propertySchema;
    if (std::any_of(sorted.begin(), sorted.end(),
                    [](const auto& entry) { return !entry.second->is_boolean() && !entry.second->is_object(); })) {
      findings.markUnevaluated();
    }
    for (const auto& [name, propertySchema] : sorted) {
      const auto found = members.find(name);
      if (found != members.end()) findings.merge(check(found->second, *propertySchema, childPath(path, name), depth + 1));
    }
  }

  if (const nlohmann::json* additional = keyword(schema, "additionalProperties")) {
    if (!additional->is_boolean() && !additional->is_object()) {
      findings.markUnevaluated();
    } else if (!schema.contains("patternProperties")) {
      for (const auto& [name, member] : members) {
        if (properties && properties->contains(name)) continue;
        if (additional->is_boolean()) {
          if (!additional->get<bool>()) findings.add(childPath(path, name), "is not a declared property");
        } else {
          findings.merge(check(member, *additional, childPath(path, name), depth + 1));
        }
      }
    }
  }
  return findings.result();
}

Result checkCombinators(const JSONValue& value, const nlohmann::json& schema, const std::string& path, int depth) {
  Findings findings;
  const auto subschemas = [&](const char* key) -> std::optional<std::vector<Result>> {
    const nlohmann::json* alternatives = keyword(schema, key);
    if (!alternatives) return std::nullopt;
    if (!alternatives->is_array() || alternatives->empty()) {
      findings.markUnevaluated();
      return std::nullopt;
    }
    std::vector<Result> results;
    for (const auto& alternative : *alternatives) results.push_back(check(value, alternative, path, depth + 1));
    return results;
  };
  const auto countOf = [](const std::vector<Result>& results, Result::Kind kind) {
    return std::count_if(results.begin(), results.end(), [kind](const Result& r) { return r.kind == kind; });
  };
  if (auto all = subschemas("allOf")) {
    for (const Result& result : *all) findings.merge(result);
  }
  if (auto any = subschemas("anyOf")) {
    if (countOf(*any, Result::Kind::valid) > 0) {
    } else if (countOf(*any, Result::Kind::unknown) > 0) {
      findings.markUnevaluated();
    } else {
      findings.add(path, "must satisfy at least one of the allowed schemas");
    }
  }
  if (auto one = subschemas("oneOf")) {
    const auto valid = countOf(*one, Result::Kind::valid);
    if (countOf(*one, Result::Kind::unknown) > 0) {
      if (valid > 1) {
        findings.add(path, "must satisfy exactly one of the allowed schemas");
      } else {
        findings.markUnevaluated();
      }
    } else if (valid != 1) {
      findings.add(path, "must satisfy exactly one of the allowed schemas");
    }
  }
  return findings.result();
}

Result check(const JSONValue& value, const nlohmann::json& schema, const std::string& path, int depth) {
  if (depth > maximumDepth) return Result::unknown();
  if (schema.is_boolean()) {
    if (schema.get<bool>()) return Result::valid();
    return {Result::Kind::invalid, {{path, "is not permitted"}}};
  }
  if (!schema.is_object()) return Result::unknown();
  for (const char* reference : {"$ref", "$dynamicRef", "$recursiveRef"}) {
    if (schema.contains(reference)) return Result::unknown();
  }
  Findings findings;
  for (const auto& [key, unused] : schema.items()) {
    if (!supportedKeywords().contains(key) && !annotationKeywords().contains(key) && !key.starts_with("x-")) {
      findings.markUnevaluated();
    }
  }
  const auto types = declaredTypes(schema);
  if (types.malformed) findings.markUnevaluated();
  if (types.present && std::none_of(types.value.begin(), types.value.end(),
                                    [&](const std::string& type) { return matchesType(value, type); })) {
    return {Result::Kind::invalid, {{path, typeRequirement(types.value)}}};
  }
  findings.merge(checkConst(value, schema, path));
  findings.merge(checkEnum(value, schema, path));
  switch (value.kind()) {
    case JSONValue::Kind::integer:
    case JSONValue::Kind::number:
      findings.merge(checkNumber(value, schema, path));
      break;
    case JSONValue::Kind::string:
      findings.merge(checkString(*value.stringValue(), schema, path));
      break;
    case JSONValue::Kind::array:
      findings.merge(checkArray(*value.arrayValue(), schema, path, depth));
      break;
    case JSONValue::Kind::object:
      findings.merge(checkObject(*value.objectValue(), schema, path, depth));
      break;
    default:
      break;
  }
  findings.merge(checkCombinators(value, schema, path, depth));
  return findings.result();
}

}  // namespace

Result validate(const JSONObject& arguments, std::string_view toolName, const ToolList& tools) {
  if (!tools) return Result::valid();
  const nlohmann::json* schema = rawParametersSchema(toolName, tools);
  if (!schema) return Result::valid();
  return check(JSONValue::object(arguments), *schema, "arguments", 0);
}

Result validate(const JSONObject& arguments, const nlohmann::json* parametersSchema) {
  if (!parametersSchema) return Result::valid();
  return check(JSONValue::object(arguments), *parametersSchema, "arguments", 0);
}

Result validate(const JSONValue& value, const nlohmann::json& schema, const std::string& path) {
  return check(value, schema, path, 0);
}

const nlohmann::json* parametersSchema(std::string_view toolName, const ToolList& tools) {
  const nlohmann::json* schema = rawParametersSchema(toolName, tools);
  return schema && schema->is_object() ? schema : nullptr;
}

std::string describe(const std::vector<Violation>& violations, int limit) {
  if (violations.empty()) return "";
  if (limit < 1) return std::to_string(violations.size()) + " schema violations";
  const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(limit), violations.size());
  std::string message;
  for (std::size_t i = 0; i < shown; ++i) message += (i ? "; " : "") + violations[i].description();
  if (violations.size() > shown) message += "; and " + std::to_string(violations.size() - shown) + " more";
  const auto scalars = platform::unicode::codePoints(message);
  if (scalars.size() <= 512) return message;
  std::string cut;
  for (std::size_t i = 0; i < 511; ++i) cut.append(scalars[i].bytes);
  return cut + "\u2026";
}

}  // namespace zizezuderar::ToolSchemaValidator
