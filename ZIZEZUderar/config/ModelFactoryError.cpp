#include "ZIZEZUderar/config/ModelFactoryError.h"

#include <utility>

namespace zizezuderar {

ModelFactoryError::ModelFactoryError(Kind kind, std::string description, std::string message)
    : std::runtime_error(std::move(description)), kind_(kind), message_(std::move(message)) {}

ModelFactoryError ModelFactoryError::invalidConfiguration(std::string message) {
  return ModelFactoryError(Kind::invalidConfiguration, "Invalid model configuration: " + message, message);
}

}  // namespace zizezuderar
