#include "TextLM/dense/DenseArchitectures.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/Llama.h"

namespace textlm::dense {

namespace {

template <class Configuration, class Model>
DenseModelCreator create() {
  return [](std::string_view bytes) -> std::shared_ptr<zizezuderar::LanguageModel> {
    const Configuration configuration = decodeConfiguration<Configuration>(bytes);
    configuration.checkBuildable();
    return std::make_shared<Model>(configuration);
  };
}

}  // namespace

std::map<std::string, DenseModelCreator> denseArchitectures() {
  return {
      {"llama", create<LlamaConfiguration, LlamaModel>()},
      {"mistral", create<LlamaConfiguration, LlamaModel>()},
  };
}

}  // namespace textlm::dense
