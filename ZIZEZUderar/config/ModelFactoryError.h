// The error of model loading.
//
// Model loading reports its failures as a ModelFactoryError of one kind,
// each with a fixed message (what()):
//   unsupportedModelType       "Unsupported model type: <type>"
//   unsupportedProcessorType   "Unsupported processor type: <type>"
//   configurationFileError     "Error reading '<file>' for model '<model>': <error>"
//   configurationDecodingError "Failed to parse <file> for model '<model>': <detail>"
//   invalidConfiguration       "Invalid model configuration: <explanation>"
//   noModelFactoryAvailable    "No model factory available via ModelFactoryRegistry"
// The decoding detail names where a JSON document went wrong by its dotted
// key path ("Missing field 'rope_scaling.factor'"). Configuration checks
// raise `invalidConfiguration`: a setting of a model folder's config.json
// that the model cannot be built from, its message naming the setting and
// the broken rule.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zizezuderar {

class ModelFactoryError : public std::runtime_error {
 public:
  enum class Kind {
    unsupportedModelType,
    unsupportedProcessorType,
    configurationFileError,
    configurationDecodingError,
    invalidConfiguration,
    noModelFactoryAvailable,
  };

  static ModelFactoryError unsupportedModelType(const std::string& type);
  static ModelFactoryError unsupportedProcessorType(const std::string& type);
  // `fileName` is the file's last path component, `modelName` the resolved
  // configuration's name.
  static ModelFactoryError configurationFileError(const std::string& fileName, const std::string& modelName,
                                                  const std::exception& error);
  // A platform::json::DecodeError gives the detail of its kind and key path;
  // any other error its own description.
  static ModelFactoryError configurationDecodingError(const std::string& fileName, const std::string& modelName,
                                                      const std::exception& error);
  static ModelFactoryError noModelFactoryAvailable();
  static ModelFactoryError invalidConfiguration(std::string message);
  // invalidConfiguration with "<setting> <rule>; received <value>.", the
  // value in its shortest form ("4", "0.25", "inf", "nan").
  static ModelFactoryError invalidSetting(std::string_view setting, std::string_view rule, double value);

  Kind kind() const noexcept { return kind_; }
  // The kind's own text, without the description's prefix.
  const std::string& message() const noexcept { return message_; }

 private:
  ModelFactoryError(Kind kind, std::string description, std::string message);

  Kind kind_;
  std::string message_;
};

}  // namespace zizezuderar
