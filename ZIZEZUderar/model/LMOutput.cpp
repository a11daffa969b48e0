#include "ZIZEZUderar/model/LMOutput.h"

#include "ZIZEZUderar/TypeNames.h"

#include <memory>

namespace zizezuderar {

LMOutput::State::SerializationError::SerializationError(std::string key, std::string type)
    : std::runtime_error("LMOutput.State key '" + key + "' contains unsupported value type '" + type + "'"),
      key_(std::move(key)),
      type_(std::move(type)) {}

LMOutput::State::State(const std::map<std::string, nd::Array>& serializedArrays) {
  for (const auto& [key, array] : serializedArrays) entries_[key] = array;
}

std::map<std::string, nd::Array> LMOutput::State::serializedArrays() const {
  std::map<std::string, nd::Array> arrays;
  for (const auto& [key, value] : entries_) {
    const nd::Array* array = std::any_cast<nd::Array>(&value);
    if (!array) throw SerializationError(key, unqualifiedTypeName(value.type()));
    arrays.emplace(key, *array);
  }
  return arrays;
}

}  // namespace zizezuderar
