#include "embedding_models/BaseConfiguration.h"

#include <cerrno>
#include <system_error>

#include "Kyr/home/FileContents.h"

namespace embedding_models {

void BaseConfiguration::Quantization::encode(platform::json::Encoder& out) const {
  out.object().field("group_size", groupSize).field("bits", bits);
}

BaseConfiguration::Quantization BaseConfiguration::Quantization::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<int>("group_size"), object.required<int>("bits")};
}

void BaseConfiguration::encode(platform::json::Encoder& out) const {
  out.object().field("model_type", modelType).field("quantization", quantization);
}

BaseConfiguration BaseConfiguration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<ModelType>("model_type"), object.optional<Quantization>("quantization")};
}

std::string readConfigurationFile(const std::filesystem::path& file) {
  auto contents = kyr::readFileContents(file);
  if (!contents) {
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "The file \"" + file.filename().string() + "\" couldn't be read at " + file.string());
  }
  return std::move(*contents);
}

}  // namespace embedding_models
