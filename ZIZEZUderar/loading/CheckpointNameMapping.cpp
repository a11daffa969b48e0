#include "ZIZEZUderar/loading/CheckpointNameMapping.h"

namespace zizezuderar {

bool nameIsUnderPrefix(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name == prefix) return true;
  return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.';
}

namespace {

bool hasComponent(std::string_view name, std::string_view module) {
  if (module.empty()) return false;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    const std::size_t dot = name.find('.', begin);
    const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
    if (name.substr(begin, end - begin) == module) return true;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> CheckpointNameMapping::mapName(std::string_view name) const {
  std::string current(name);
  for (const Rule& rule : rules_) {
    switch (rule.kind) {
      case Rule::Kind::replacePrefix: {
        if (!nameIsUnderPrefix(current, rule.argument)) break;
        std::string remainder;
        if (rule.argument.empty()) {
          remainder = current;
        } else if (current.size() > rule.argument.size()) {
          remainder = current.substr(rule.argument.size() + 1);
        }
        if (rule.replacement.empty()) {
          current = std::move(remainder);
        } else if (remainder.empty()) {
          current = rule.replacement;
        } else {
          current = rule.replacement + "." + remainder;
        }
        break;
      }
      case Rule::Kind::excludePrefix:
        if (nameIsUnderPrefix(current, rule.argument)) return std::nullopt;
        break;
      case Rule::Kind::excludeModule:
        if (hasComponent(current, rule.argument)) return std::nullopt;
        break;
    }
  }
  return current;
}

CheckpointNameMapping CheckpointNameMapping::excludingPrefixes(const std::vector<std::string>& namespaces) {
  std::vector<Rule> rules;
  rules.reserve(namespaces.size());
  for (const std::string& prefix : namespaces) rules.push_back(Rule::excludePrefix(prefix));
  return CheckpointNameMapping(std::move(rules));
}

}  // namespace zizezuderar
