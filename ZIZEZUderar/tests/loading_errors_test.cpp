// The messages of model loading's errors, with the detail of a JSON
// decoding failure.
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <system_error>

namespace zizezuderar {
namespace {

using platform::json::DecodeError;

TEST(ModelFactoryErrorTest, EveryKindHasItsMessage) {
  const std::system_error unreadable(std::make_error_code(std::errc::permission_denied), "open");
  const struct {
    ModelFactoryError error;
    ModelFactoryError::Kind kind;
    std::string message;
  } cases[] = {
      {ModelFactoryError::unsupportedModelType("tiny"), ModelFactoryError::Kind::unsupportedModelType,
       "Unsupported model type: tiny"},
      {ModelFactoryError::unsupportedProcessorType("Pixels"), ModelFactoryError::Kind::unsupportedProcessorType,
       "Unsupported processor type: Pixels"},
      {ModelFactoryError::configurationFileError("config.json", "org/repo", unreadable),
       ModelFactoryError::Kind::configurationFileError,
       std::string("Error reading 'config.json' for model 'org/repo': ") + unreadable.what()},
      {ModelFactoryError::invalidConfiguration("no layers"), ModelFactoryError::Kind::invalidConfiguration,
       "Invalid model configuration: no layers"},
      {ModelFactoryError::noModelFactoryAvailable(), ModelFactoryError::Kind::noModelFactoryAvailable,
       "No model factory available via ModelFactoryRegistry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.what(), c.message);
  }
}

TEST(ModelFactoryErrorTest, DecodingDetailNamesTheKeyPath) {
  const struct {
    std::exception_ptr error;
    std::string detail;
  } cases[] = {
      {std::make_exception_ptr(DecodeError::keyNotFound("rope_scaling.factor", "factor")), "Missing field 'rope_scaling.factor'"},
      {std::make_exception_ptr(DecodeError::keyNotFound("model_type", "model_type")), "Missing field 'model_type'"},
      {std::make_exception_ptr(DecodeError::dataCorrupted("", "bad")), "Invalid JSON"},
      {std::make_exception_ptr(DecodeError::dataCorrupted("rope_scaling", "bad")), "Invalid data at 'rope_scaling'"},
      {std::make_exception_ptr(DecodeError::typeMismatch("max_position_embeddings", "Int")),
       "Type mismatch at 'max_position_embeddings'"},
      {std::make_exception_ptr(DecodeError::valueNotFound("eos_token_id")), "Missing value at 'eos_token_id'"},
      {std::make_exception_ptr(std::runtime_error("disk on fire")), "disk on fire"},
  };
  for (const auto& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      const auto failure = ModelFactoryError::configurationDecodingError("config.json", "org/repo", error);
      EXPECT_EQ(failure.kind(), ModelFactoryError::Kind::configurationDecodingError);
      EXPECT_EQ(failure.what(), "Failed to parse config.json for model 'org/repo': " + c.detail);
    }
  }
  // A document that is not JSON at all.
  try {
    platform::json::parse("{not json");
    FAIL() << "expected a parse failure";
  } catch (const std::exception& error) {
    EXPECT_STREQ(ModelFactoryError::configurationDecodingError("config.json", "org/repo", error).what(),
                 "Failed to parse config.json for model 'org/repo': Invalid JSON");
  }
}

}  // namespace
}  // namespace zizezuderar
