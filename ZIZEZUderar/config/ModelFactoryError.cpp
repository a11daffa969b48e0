#include "ZIZEZUderar/config/ModelFactoryError.h"

#include <charconv>
#include <utility>

#include "platform/json/Errors.h"

namespace zizezuderar {

ModelFactoryError::ModelFactoryError(Kind kind, std::string description, std::string message)
    : std::runtime_error(std::move(description)), kind_(kind), message_(std::move(message)) {}

namespace {

std::string decodingDetail(const std::exception& error) {
  const auto* decoding = dynamic_cast<const platform::json::DecodeError*>(&error);
  if (!decoding) return error.what();
  const std::string& path = decoding->codingPath();
  using Kind = platform::json::DecodeError::Kind;
  switch (decoding->kind()) {
    case Kind::typeMismatch: return "Type mismatch at '" + path + "'";
    case Kind::valueNotFound: return "Missing value at '" + path + "'";
    // The path of a missing key already ends with the key.
    case Kind::keyNotFound: return "Missing field '" + path + "'";
    case Kind::dataCorrupted: return path.empty() ? "Invalid JSON" : "Invalid data at '" + path + "'";
  }
  return error.what();
}

}  // namespace

ModelFactoryError ModelFactoryError::unsupportedModelType(const std::string& type) {
  return ModelFactoryError(Kind::unsupportedModelType, "Unsupported model type: " + type, type);
}

ModelFactoryError ModelFactoryError::unsupportedProcessorType(const std::string& type) {
  return ModelFactoryError(Kind::unsupportedProcessorType, "Unsupported processor type: " + type, type);
}

ModelFactoryError ModelFactoryError::configurationFileError(const std::string& fileName, const std::string& modelName,
                                                            const std::exception& error) {
  return ModelFactoryError(Kind::configurationFileError,
                           "Error reading '" + fileName + "' for model '" + modelName + "': " + error.what(),
                           error.what());
}

ModelFactoryError ModelFactoryError::configurationDecodingError(const std::string& fileName,
                                                                const std::string& modelName,
                                                                const std::exception& error) {
  const std::string detail = decodingDetail(error);
  return ModelFactoryError(Kind::configurationDecodingError,
                           "Failed to parse " + fileName + " for model '" + modelName + "': " + detail, detail);
}

ModelFactoryError ModelFactoryError::noModelFactoryAvailable() {
  const std::string message = "No model factory available via ModelFactoryRegistry";
  return ModelFactoryError(Kind::noModelFactoryAvailable, message, message);
}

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
