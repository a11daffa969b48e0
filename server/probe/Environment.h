// A snapshot of the process environment.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace server::probe {

// Variables of the process environment, read once. A variable that is set
// counts even when its value is empty.
class Environment {
 public:
  // The environment of this process now.
  static Environment current();

  explicit Environment(std::map<std::string, std::string> variables) : variables_(std::move(variables)) {}

  std::optional<std::string> value(const std::string& name) const;
  const std::map<std::string, std::string>& variables() const { return variables_; }

 private:
  std::map<std::string, std::string> variables_;
};

}  // namespace server::probe
