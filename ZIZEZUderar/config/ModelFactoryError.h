// The error of model loading that configuration checks throw.
//
// Model loading reports its failures as a ModelFactoryError of one kind. The
// language-model core raises only `invalidConfiguration`: a setting of a
// model folder's config.json that the model cannot be built from (a hybrid
// layer schedule that does not fit, a rotary scaling dictionary that fails
// its checks, a number that would divide by zero or size an unbounded
// allocation). Its message names the setting and the broken rule; what()
// reads "Invalid model configuration: " followed by that message.
#pragma once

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
