#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"

#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "platform/json/Json.h"

#include <set>

namespace zizezuderar {

namespace {

// The "function" map of a tool description when it has one.
const nlohmann::json* functionOf(const ToolSpecification& declared) {
  if (!declared.is_object()) return nullptr;
  const auto found = declared.find("function");
  if (found == declared.end() || !found->is_object()) return nullptr;
  return &*found;
}

bool namesFunction(const ToolSpecification& declared, std::string_view name) {
  const nlohmann::json* function = functionOf(declared);
  if (!function) return false;
  const auto found = function->find("name");
  return found != function->end() && found->is_string() && found->get_ref<const std::string&>() == name;
}

const nlohmann::json* member(const nlohmann::json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  const auto found = object->find(std::string(key));
  return found == object->end() ? nullptr : &*found;
}

void collectTypes(const nlohmann::json& schema, std::set<std::string>& types) {
  if (!schema.is_object()) return;
  if (const nlohmann::json* type = member(&schema, "type")) {
    if (type->is_string()) {
      types.insert(type->get<std::string>());
    } else if (type->is_array() && std::all_of(type->begin(), type->end(), [](const auto& t) { return t.is_string(); })) {
      for (const auto& name : *type) types.insert(name.get<std::string>());
    }
  }
  if (const nlohmann::json* values = member(&schema, "enum"); values && values->is_array()) {
    for (const auto& value : *values) {
      if (value.is_null()) types.insert("null");
      else if (value.is_boolean()) types.insert("boolean");
      else if (value.is_number_integer()) types.insert("integer");
      else if (value.is_number()) types.insert("number");
      else if (value.is_string()) types.insert("string");
      else if (value.is_array()) types.insert("array");
      else if (value.is_object()) types.insert("object");
    }
  }
  for (const char* combinator : {"anyOf", "oneOf", "allOf"}) {
    const nlohmann::json* alternatives = member(&schema, combinator);
    if (!alternatives || !alternatives->is_array()) continue;
    for (const auto& alternative : *alternatives) collectTypes(alternative, types);
  }
}

}  // namespace

bool isDeclaredTool(std::string_view name, const ToolList& tools) {
  if (!tools || tools->empty()) return true;
  return std::any_of(tools->begin(), tools->end(),
                     [name](const ToolSpecification& declared) { return namesFunction(declared, name); });
}

nlohmann::json getParameterConfig(std::string_view functionName, const ToolList& tools) {
  if (tools) {
    for (const ToolSpecification& declared : *tools) {
      if (!namesFunction(declared, functionName)) continue;
      const nlohmann::json* parameters = member(functionOf(declared), "parameters");
      const nlohmann::json* properties = member(parameters, "properties");
      if (properties && properties->is_object()) return *properties;
    }
  }
  return nlohmann::json::object();
}

std::optional<std::string> getParameterType(std::string_view functionName, std::string_view parameterName,
                                            const ToolList& tools) {
  if (!tools) return std::nullopt;
  for (const ToolSpecification& declared : *tools) {
    if (!namesFunction(declared, functionName)) continue;
    const nlohmann::json* properties = member(member(functionOf(declared), "parameters"), "properties");
    const nlohmann::json* type = member(member(properties, parameterName), "type");
    if (type && type->is_string()) return type->get<std::string>();
  }
  return std::nullopt;
}

nlohmann::json convertParameterValue(std::string_view text, std::string_view parameterName,
                                     std::string_view functionName, const ToolList& tools) {
  const nlohmann::json* parameters = rawParametersSchema(functionName, tools);
  const nlohmann::json* properties = member(parameters, "properties");
  if (!properties || !properties->is_object()) return std::string(text);
  const nlohmann::json* schema = member(properties, parameterName);
  return ToolArgumentNormalization::normalize(JSONValue::string(std::string(text)),
                                              schema && schema->is_object() ? schema : nullptr, 0)
      .sendableValue();
}

std::vector<std::string> extractTypesFromSchema(const std::optional<nlohmann::json>& schema) {
  std::set<std::string> types;
  if (schema) collectTypes(*schema, types);
  if (types.empty()) return {"string"};
  return {types.begin(), types.end()};
}

std::string extractName(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    // A lone quote character is both the first and the last: nothing is left.
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
  }
  return std::string(text);
}

std::optional<std::vector<std::string>> declaredToolNames(const ToolList& tools) {
  if (!tools) return std::nullopt;
  std::vector<std::string> names;
  for (const ToolSpecification& declared : *tools) {
    const nlohmann::json* name = member(functionOf(declared), "name");
    if (name && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

const nlohmann::json* rawParametersSchema(std::string_view functionName, const ToolList& tools) {
  if (!tools) return nullptr;
  for (const ToolSpecification& declared : *tools) {
    if (!declared.is_object()) continue;
    // A tool description with a "function" map is named only there.
    const nlohmann::json* function = functionOf(declared);
    const nlohmann::json& named = function ? *function : declared;
    const nlohmann::json* name = member(&named, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string&>() != functionName) continue;
    return member(&named, "parameters");
  }
  return nullptr;
}

std::optional<nlohmann::json> parseJSONText(std::string_view text) {
  try {
    return platform::json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zizezuderar
