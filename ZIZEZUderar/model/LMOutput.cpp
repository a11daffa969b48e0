#include "ZIZEZUderar/model/LMOutput.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace zizezuderar {
namespace {

// The unqualified, readable name of a stored value's type.
std::string unqualifiedTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  const auto templateStart = name.find('<');
  const auto lastScope = name.rfind("::", templateStart);
  if (lastScope != std::string::npos) name = name.substr(lastScope + 2);
  return name;
}

}  // namespace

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
