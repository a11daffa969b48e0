#include "Quib/local/LocalMessageMapper.h"

#include "platform/json/Json.h"

namespace quib::LocalMessageMapper {
namespace {

std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

nlohmann::json emptyObjectSchema() {
  return {{"type", "object"}, {"properties", nlohmann::json::object()}, {"required", nlohmann::json::array()}};
}

}  // namespace

std::vector<Turn> alternating(const std::vector<Message>& messages) {
  std::vector<Turn> turns;
  for (const auto& message : messages) {
    auto text = trimmed(message.content);
    if (text.empty()) continue;
    const bool isUser = message.role != "assistant";
    if (!turns.empty() && turns.back().isUser == isUser) {
      turns.back().text += "\n\n" + text;
    } else {
      turns.push_back({isUser, std::move(text)});
    }
  }
  return turns;
}

std::string systemText(const std::optional<std::string>& system, const std::optional<std::vector<Tool>>& tools) {
  std::string text = system.value_or("");
  if (!tools || tools->empty()) return text;
  std::string lines;
  for (const auto& tool : *tools) {
    if (!lines.empty()) lines += "\n";
    lines += tool.function.name + " \u2014 " + tool.function.description.value_or("");
  }
  return text + "\n\nYour Skills, by exact name (never invent other names):\n" + lines +
         "\n\nTo perform an action, respond with ONLY this exact format on its own \u2014 no other words, no code "
         "fences:\n"
         "<tool_call>{\"name\": \"tool_name\", \"arguments\": {\"param\": \"value\"}}</tool_call>\n"
         "For plain conversation, answer normally without tags.";
}

Conversation conversation(const std::optional<std::string>& system, const std::vector<Message>& messages,
                          const std::optional<std::vector<Tool>>& tools) {
  auto turns = alternating(messages);
  std::vector<std::string> setAside;
  while (!turns.empty() && !turns.front().isUser) {
    setAside.push_back(std::move(turns.front().text));
    turns.erase(turns.begin());
  }
  auto text = systemText(system, tools);
  if (!setAside.empty()) {
    if (!text.empty()) text += "\n\n";
    text += "Before the user's first message here, you said:\n";
    for (std::size_t i = 0; i < setAside.size(); ++i) text += (i ? "\n\n" : "") + setAside[i];
  }
  return {std::move(text), std::move(turns)};
}

nlohmann::json toolSpec(const Tool& tool) {
  nlohmann::json parameters = emptyObjectSchema();
  if (tool.function.parameters) {
    auto parsed = nlohmann::json::parse(platform::json::encode(*tool.function.parameters), nullptr, false);
    if (parsed.is_object()) parameters = std::move(parsed);
  }
  return {{"type", "function"},
          {"function",
           {{"name", tool.function.name},
            {"description", tool.function.description.value_or("")},
            {"parameters", std::move(parameters)}}}};
}

}  // namespace quib::LocalMessageMapper
