#include "ZIZEZUderar/config/ModelFactoryError.h"

#include <charconv>
#include <utility>

namespace zizezuderar {

ModelFactoryError::ModelFactoryError(Kind kind, std::string description, std::string message)
    : std::runtime_error(std::move(description)), kind_(kind), message_(std::move(message)) {}

ModelFactoryError ModelFactoryError::invalidConfiguration(std::string message) {
  return ModelFactoryError(Kind::invalidConfiguration, "Invalid model configuration: " + message, message);
}

ModelFactoryError ModelFactoryError::invalidSetting(std::string_view setting, std::string_view rule, double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return invalidConfiguration(std::string(setting) + " " + std::string(rule) + "; received " +
                              std::string(buffer, end) + ".");
}

}  // namespace zizezuderar
