#include "ZIZEZUderar/toolcalls/JSONToolCallParsers.h"

#include "ZIZEZUderar/toolcalls/PythonicToolCallParser.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/unicode/CharacterCategory.h"

#include <algorithm>

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// Decodes a call object; nothing unless it names a function with a string
// and carries its arguments as an object.
std::optional<ToolCall> parseToolCall(std::string_view text) {
  std::optional<nlohmann::json> document = parseJSONText(text);
  if (!document || !document->is_object()) return std::nullopt;
  std::optional<std::string> id = stringMember(*document, "id");
  nlohmann::json working = *document;
  if (const nlohmann::json* function = member(*document, "function"); function && function->is_object()) {
    working = *function;
    if (!id) id = stringMember(working, "id");
  }
  if (const nlohmann::json* arguments = member(working, "arguments"); arguments && arguments->is_string()) {
    std::optional<nlohmann::json> decoded = parseJSONText(arguments->get_ref<const std::string&>());
    if (!decoded || !decoded->is_object()) return std::nullopt;
    working["arguments"] = std::move(*decoded);
  }
  const std::optional<std::string> name = stringMember(working, "name");
  const nlohmann::json* arguments = member(working, "arguments");
  if (!name || !arguments || !arguments->is_object()) return std::nullopt;
  return ToolCall{ToolCall::Function::fromUntyped(*name, *arguments), std::move(id)};
}

// An optional member that must be an object when present (null counts as
// absent); `valid` turns false for any other value.
std::optional<nlohmann::json> optionalObject(const nlohmann::json& object, const char* key, bool& valid) {
  const nlohmann::json* value = member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_object()) {
    valid = false;
    return std::nullopt;
  }
  return *value;
}

// One llama function object {"name", "parameters"?, "arguments"?, "id"?}.
std::optional<ToolCall> decodeLlamaFunction(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const nlohmann::json* name = member(object, "name");
  if (!name || !name->is_string()) return std::nullopt;
  std::optional<std::string> id;
  if (const nlohmann::json* idValue = member(object, "id"); idValue && !idValue->is_null()) {
    if (!idValue->is_string()) return std::nullopt;
    id = idValue->get<std::string>();
  }
  bool valid = true;
  const std::optional<nlohmann::json> parameters = optionalObject(object, "parameters", valid);
  const std::optional<nlohmann::json> arguments = optionalObject(object, "arguments", valid);
  if (!valid) return std::nullopt;
  const nlohmann::json& chosen =
      parameters ? *parameters : (arguments ? *arguments : static_cast<const nlohmann::json&>(nlohmann::json::object()));
  return ToolCall{ToolCall::Function::fromUntyped(name->get<std::string>(), chosen), std::move(id)};
}

// The text after "<|python_tag|>" (when present), trimmed.
std::string_view llamaPayload(std::string_view content) {
  constexpr std::string_view marker = "<|python_tag|>";
  if (const std::size_t found = content.find(marker); found != std::string_view::npos) {
    content = content.substr(found + marker.size());
  }
  return trimWhitespace(content);
}

}  // namespace

std::optional<ToolCall> JSONToolCallParser::parse(std::string_view content, const ToolList&) const {
  if (startTag_.empty() && endTag_.empty()) return std::nullopt;
  std::string_view text = trimWhitespace(content);
  if (!text.starts_with('{')) {
    if (const std::size_t found = text.find(startTag_); found != std::string_view::npos) {
      text = trimWhitespace(text.substr(found + startTag_.size()));
    }
  }
  if (text.ends_with(endTag_)) text.remove_suffix(endTag_.size());
  return parsePayload(text);
}

std::optional<ToolCall> JSONToolCallParser::parsePayload(std::string_view payload) const {
  const std::string_view text = trimWhitespace(payload);
  if (auto call = parseToolCall(text)) return call;
  // A model that opened the object twice closes it twice as well.
  if (!text.starts_with("{{")) return std::nullopt;
  const auto split = jsonObjectScanner_.splitLeadingObject(text.substr(1));
  if (!split || trimWhitespace(split->trailing) != "}") return std::nullopt;
  return parseToolCall(split->object);
}

std::optional<ToolCall> MistralToolCallParser::parse(std::string_view content, const ToolList&) const {
  constexpr std::string_view marker = "[TOOL_CALLS]";
  std::string_view text = trimWhitespace(content);
  if (text.starts_with(marker)) text = trimWhitespace(text.substr(marker.size()));
  const std::size_t argsAt = text.find("[ARGS]");
  if (argsAt == std::string_view::npos) return std::nullopt;
  const std::string_view head = trimWhitespace(text.substr(0, argsAt));
  const std::string_view argumentText = trimWhitespace(text.substr(argsAt + 6));
  std::string_view name = head;
  std::optional<std::string> id;
  if (const std::size_t idAt = head.find("[CALL_ID]"); idAt != std::string_view::npos) {
    name = trimWhitespace(head.substr(0, idAt));
    const std::string_view idText = trimWhitespace(head.substr(idAt + 9));
    if (!idText.empty()) id = std::string(idText);
  }
  if (name.empty()) return std::nullopt;
  const std::optional<nlohmann::json> arguments = parseJSONText(argumentText);
  if (!arguments || !arguments->is_object()) return std::nullopt;
  return ToolCall{ToolCall::Function::fromUntyped(std::string(name), *arguments), std::move(id)};
}

std::optional<ToolCall> Llama3ToolCallParser::parse(std::string_view content, const ToolList& tools) const {
  const std::string_view payload = llamaPayload(content);
  if (const auto document = parseJSONText(payload)) {
    if (auto call = decodeLlamaFunction(*document)) return call;
  }
  // Not the JSON form: Python call syntax.
  std::vector<ToolCall> calls = PythonicToolCallParser(std::nullopt, std::nullopt).parseMultiple(payload, tools);
  if (calls.empty()) return std::nullopt;
  return std::move(calls.front());
}

std::vector<ToolCall> Llama3ToolCallParser::parseEOS(std::string_view text, const ToolList& tools) const {
  const std::string_view payload = llamaPayload(text);
  if (const auto document = parseJSONText(payload)) {
    if (document->is_array()) {
      std::vector<ToolCall> calls;
      for (const nlohmann::json& element : *document) {
        auto call = decodeLlamaFunction(element);
        if (!call) break;
        calls.push_back(std::move(*call));
      }
      if (calls.size() == document->size()) return calls;
    } else if (auto call = decodeLlamaFunction(*document)) {
      return {std::move(*call)};
    }
  }
  return PythonicToolCallParser(std::nullopt, std::nullopt).parseMultiple(payload, tools);
}

}  // namespace zizezuderar
