// CheckpointNameMapping: ordered rename and exclusion rules applied to one
// dotted tensor name at a time.
//
// Rules run in list order on a current name. `replacePrefix` rewrites a name
// equal to its prefix or under it ("a.b" matches "a.b" and "a.b.c", never
// "a.bc"; the empty prefix matches every name) and later rules see the new
// name; `excludePrefix` drops a name under its prefix; `excludeModule` drops a
// name one of whose non-empty dot-separated components equals the module.
// A value type with no state beyond its rules; safe to share between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

/// Whether `name` equals `prefix` or lies under it ("prefix." then more);
/// the empty prefix contains every name.
bool nameIsUnderPrefix(std::string_view name, std::string_view prefix);

class CheckpointNameMapping {
 public:
  struct Rule {
    enum class Kind { replacePrefix, excludePrefix, excludeModule };
    Kind kind;
    std::string argument;     // the prefix or the module
    std::string replacement;  // replacePrefix only

    static Rule replacePrefix(std::string prefix, std::string replacement) {
      return {Kind::replacePrefix, std::move(prefix), std::move(replacement)};
    }
    static Rule excludePrefix(std::string prefix) { return {Kind::excludePrefix, std::move(prefix), {}}; }
    static Rule excludeModule(std::string module) { return {Kind::excludeModule, std::move(module), {}}; }
  };

  explicit CheckpointNameMapping(std::vector<Rule> rules = {}) : rules_(std::move(rules)) {}

  /// The mapped name, or nothing when a rule drops it. Never fails.
  std::optional<std::string> mapName(std::string_view name) const;

  const std::vector<Rule>& rules() const noexcept { return rules_; }

  /// One excludePrefix rule per namespace, in order.
  static CheckpointNameMapping excludingPrefixes(const std::vector<std::string>& namespaces);

 private:
  std::vector<Rule> rules_;
};

}  // namespace zizezuderar
