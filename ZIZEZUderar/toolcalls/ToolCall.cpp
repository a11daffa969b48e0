#include "ZIZEZUderar/toolcalls/ToolCall.h"

#include "platform/json/Json.h"

namespace zizezuderar {

ToolCall::Function ToolCall::Function::fromUntyped(std::string name, const nlohmann::json& arguments) {
  JSONObject converted;
  for (const auto& [key, value] : arguments.items()) converted.emplace(key, JSONValue::from(value));
  return Function(std::move(name), std::move(converted));
}

TemplateValue ToolCall::Function::argumentsObject() const {
  TemplateValue object = TemplateValue::object();
  for (const auto& [key, value] : arguments) object[key] = value.templateValue();
  return object;
}

void ToolCall::Function::encode(platform::json::Encoder& out) const {
  out.object().field("name", name).field("arguments", arguments);
}

ToolCall::Function ToolCall::Function::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  std::string name = object.required<std::string>("name");
  const platform::json::Decoder arguments = object.member("arguments");
  if (!arguments.isObject()) arguments.failTypeMismatch("Dictionary<String, Any>");
  return fromUntyped(std::move(name), arguments.raw());
}

std::size_t ToolCall::hash() const noexcept {
  std::size_t seed = std::hash<std::string>{}(function.name);
  seed = seed * 31 + hashMembers(function.arguments);
  seed = seed * 31 + (id ? 1 : 0);
  if (id) seed = seed * 31 + std::hash<std::string>{}(*id);
  return seed;
}

void ToolCall::encode(platform::json::Encoder& out) const { out.object().field("function", function).field("id", id); }

ToolCall ToolCall::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return ToolCall{object.required<Function>("function"), object.optional<std::string>("id")};
}

}  // namespace zizezuderar
