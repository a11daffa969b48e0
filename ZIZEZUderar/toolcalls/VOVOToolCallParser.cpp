#include "ZIZEZUderar/toolcalls/VOVOToolCallParser.h"

#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"

#include <set>

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view blockStart = "<vovo:function_calls>", blockEnd = "</vovo:function_calls>";
constexpr std::string_view invokeStart = "<vovo:invoke", invokeEnd = "</vovo:invoke>";
constexpr std::string_view parameterStart = "<vovo:parameter", parameterEnd = "</vovo:parameter>";

bool isBlank(std::string_view text) { return trimWhitespace(text).empty(); }

bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first `prefix` followed by whitespace, ">" or the end of the text.
std::size_t findElement(std::string_view text, std::string_view prefix, std::size_t from) {
  for (std::size_t at = text.find(prefix, from); at != npos; at = text.find(prefix, at + 1)) {
    const std::size_t after = at + prefix.size();
    if (after == text.size() || text[after] == '>' || isASCIISpace(text[after])) return at;
  }
  return npos;
}

std::optional<std::string> quotedAttribute(std::string_view name, std::string_view tag) {
  const std::string key = std::string(name) + "=";
  for (std::size_t at = tag.find(key); at != npos; at = tag.find(key, at + 1)) {
    if (at != 0 && !isASCIISpace(tag[at - 1])) continue;
    const std::size_t quoteAt = at + key.size();
    if (quoteAt >= tag.size() || (tag[quoteAt] != '"' && tag[quoteAt] != '\'')) return std::nullopt;
    const std::size_t close = tag.find(tag[quoteAt], quoteAt + 1);
    if (close == npos) return std::nullopt;
    return std::string(tag.substr(quoteAt + 1, close - quoteAt - 1));
  }
  return std::nullopt;
}

struct FunctionSchema {
  nlohmann::json properties = nlohmann::json::object();
  std::set<std::string> required;
  bool closed = false;
};

std::optional<FunctionSchema> functionSchema(const std::string& name, const ToolList& tools) {
  if (!tools) return std::nullopt;
  for (const ToolSpecification& declared : *tools) {
    if (!declared.is_object()) continue;
    const auto function = declared.find("function");
    const nlohmann::json& tool = function != declared.end() && function->is_object() ? *function : declared;
    const auto toolName = tool.find("name");
    if (toolName == tool.end() || !toolName->is_string() || *toolName != name) continue;
    FunctionSchema schema;
    const auto parameters = tool.find("parameters");
    if (parameters == tool.end() || !parameters->is_object()) return schema;
    if (auto properties = parameters->find("properties"); properties != parameters->end() && properties->is_object()) {
      for (const auto& [key, value] : properties->items()) {
        if (value.is_object()) schema.properties[key] = value;
      }
    }
    if (auto required = parameters->find("required"); required != parameters->end() && required->is_array() &&
                                                      std::all_of(required->begin(), required->end(),
                                                                  [](const auto& n) { return n.is_string(); })) {
      for (const auto& entry : *required) schema.required.insert(entry.get<std::string>());
    }
    if (auto additional = parameters->find("additionalProperties");
        additional != parameters->end() && additional->is_boolean() && !additional->get<bool>()) {
      schema.closed = true;
    }
    return schema;
  }
  return std::nullopt;
}

bool matches(const JSONValue& value, const std::set<std::string>& types) {
  const auto any = [&types](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (types.contains(name)) return true;
    }
    return false;
  };
  switch (value.kind()) {
    case JSONValue::Kind::boolean: return any({"boolean", "bool"});
    case JSONValue::Kind::integer: return any({"integer", "int", "number"});
    case JSONValue::Kind::number: return any({"number", "float"});
    case JSONValue::Kind::string: return any({"string", "str", "text"});
    case JSONValue::Kind::array: return any({"array"});
    case JSONValue::Kind::object: return any({"object"});
    case JSONValue::Kind::null: return any({"null"});
  }
  return false;
}

std::optional<JSONValue> parsedValue(std::string_view raw, const nlohmann::json* schema) {
  if (!schema) {
    if (auto parsed = parseJSONText(raw); parsed && (parsed->is_object() || parsed->is_array())) {
      return JSONValue::from(*parsed);
    }
    return JSONValue::string(std::string(raw));
  }
  std::set<std::string> types;
  for (const std::string& type : extractTypesFromSchema(*schema)) types.insert(platform::unicode::lowercased(type));
  std::set<std::string> nonNull = types;
  nonNull.erase("null");
  const std::string trimmed(trimWhitespace(raw));
  const bool onlyText = !nonNull.empty() && std::all_of(nonNull.begin(), nonNull.end(), [](const std::string& t) {
    return t == "string" || t == "str" || t == "text";
  });
  if (onlyText) {
    const std::string lowered = platform::unicode::lowercased(trimmed);
    if (types.contains("null") && (lowered == "null" || lowered == "none" || lowered == "nil")) return JSONValue::null();
    return JSONValue::string(std::string(raw));
  }
  const nlohmann::json typeOnly = {{"type", std::vector<std::string>(types.begin(), types.end())}};
  const JSONValue normalized = ToolArgumentNormalization::normalize(JSONValue::string(trimmed), &typeOnly, 0);
  if (!matches(normalized, types)) return std::nullopt;
  return normalized;
}

}  // namespace

std::optional<ToolCall> VOVOToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  const std::size_t start = content.find(blockStart);
  const std::size_t end = start == npos ? npos : content.find(blockEnd, start + blockStart.size());
  if (end == npos || !isBlank(content.substr(0, start)) || !isBlank(content.substr(end + blockEnd.size()))) {
    return std::nullopt;
  }
  const std::string_view block = content.substr(start + blockStart.size(), end - start - blockStart.size());
  const std::size_t invoke = findElement(block, invokeStart, 0);
  const std::size_t invokeTagEnd = invoke == npos ? npos : block.find('>', invoke);
  const std::size_t invokeClose = invokeTagEnd == npos ? npos : block.find(invokeEnd, invokeTagEnd + 1);
  if (invokeClose == npos || !isBlank(block.substr(0, invoke)) ||
      !isBlank(block.substr(invokeClose + invokeEnd.size()))) {
    return std::nullopt;
  }
  const auto name = quotedAttribute("name", block.substr(invoke, invokeTagEnd + 1 - invoke));
  if (!name || name->empty()) return std::nullopt;
  const auto schema = functionSchema(*name, tools);
  if (!schema) return std::nullopt;

  const std::string_view body = block.substr(invokeTagEnd + 1, invokeClose - invokeTagEnd - 1);
  JSONObject arguments;
  std::size_t at = 0;
  while (true) {
    const std::size_t parameter = findElement(body, parameterStart, at);
    if (parameter == npos) {
      if (!isBlank(body.substr(at))) return std::nullopt;
      for (const std::string& required : schema->required) {
        if (!arguments.contains(required)) return std::nullopt;
      }
      return ToolCall{ToolCall::Function(*name, std::move(arguments)), std::nullopt};
    }
    if (!isBlank(body.substr(at, parameter - at))) return std::nullopt;
    const std::size_t tagEnd = body.find('>', parameter);
    if (tagEnd == npos) return std::nullopt;
    const std::size_t close = body.find(parameterEnd, tagEnd + 1);
    if (close == npos) return std::nullopt;
    const auto key = quotedAttribute("name", body.substr(parameter, tagEnd + 1 - parameter));
    if (!key || key->empty() || arguments.contains(*key)) return std::nullopt;
    const auto property = schema->properties.find(*key);
    const nlohmann::json* propertySchema = property == schema->properties.end() ? nullptr : &*property;
    if (schema->closed && !propertySchema) return std::nullopt;
    auto value = parsedValue(body.substr(tagEnd + 1, close - tagEnd - 1), propertySchema);
    if (!value) return std::nullopt;
    arguments.emplace(*key, std::move(*value));
    at = close + parameterEnd.size();
  }
}

std::vector<ToolCall> VOVOToolCallParser::parseEOS(std::string_view text, const ToolList& tools) const {
  std::vector<ToolCall> calls;
  std::size_t at = 0;
  while (true) {
    const std::size_t start = text.find(blockStart, at);
    if (start == npos) break;
    const std::size_t end = text.find(blockEnd, start + blockStart.size());
    if (end == npos) break;
    if (auto call = parse(text.substr(start, end + blockEnd.size() - start), tools)) calls.push_back(std::move(*call));
    at = end + blockEnd.size();
  }
  return calls;
}

}  // namespace zizezuderar
