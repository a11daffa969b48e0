#include "platform/json/Errors.h"

#include <utility>

namespace platform::json {

DecodeError::DecodeError(Kind kind, std::string message, std::string path)
    : std::runtime_error(std::move(message)), kind_(kind), path_(std::move(path)) {}

DecodeError DecodeError::keyNotFound(std::string path, std::string key) {
  DecodeError error(Kind::keyNotFound, "Coding key `" + key + "` not found.", std::move(path));
  error.key_ = std::move(key);
  return error;
}

DecodeError DecodeError::valueNotFound(std::string path) {
  std::string message = "Value not found for `" + path + "` key.";
  return DecodeError(Kind::valueNotFound, std::move(message), std::move(path));
}

DecodeError DecodeError::typeMismatch(std::string path, std::string typeName) {
  std::string message = "Type mismatch for `" + path + "` key, expected `" + typeName + "` type.";
  DecodeError error(Kind::typeMismatch, std::move(message), std::move(path));
  error.typeName_ = std::move(typeName);
  return error;
}

DecodeError DecodeError::dataCorrupted(std::string path, std::string description) {
  std::string message = "The given data was not valid input: " + description;
  DecodeError error(Kind::dataCorrupted, std::move(message), std::move(path));
  error.description_ = std::move(description);
  return error;
}

}  // namespace platform::json
