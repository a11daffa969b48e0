#include "TextLM/dense/DenseArchitectures.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/Apertus.h"
#include "TextLM/dense/BaichuanM1.h"
#include "TextLM/dense/Cohere.h"
#include "TextLM/dense/Ernie45.h"
#include "TextLM/dense/Exaone4.h"
#include "TextLM/dense/GLM4.h"
#include "TextLM/dense/Granite.h"
#include "TextLM/dense/Helium.h"
#include "TextLM/dense/Hunyuan.h"
#include "TextLM/dense/InternLM2.h"
#include "TextLM/dense/Lille130m.h"
#include "TextLM/dense/Llama.h"
#include "TextLM/dense/MiMo.h"
#include "TextLM/dense/MiniCPM.h"
#include "TextLM/dense/Mistral3.h"
#include "TextLM/dense/NanoChat.h"
#include "TextLM/dense/Nanbeige.h"
#include "TextLM/dense/Olmo2.h"
#include "TextLM/dense/Olmo3.h"
#include "TextLM/dense/OpenELM.h"
#include "TextLM/dense/Phi.h"
#include "TextLM/dense/Phi3.h"
#include "TextLM/dense/SmolLM3.h"
#include "TextLM/dense/Starcoder2.h"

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
      {"ernie4_5", create<Ernie45Configuration, Ernie45Model>()},
      {"mimo", create<MiMoConfiguration, MiMoModel>()},
      {"helium", create<HeliumConfiguration, HeliumModel>()},
      {"granite", create<GraniteConfiguration, GraniteModel>()},
      {"minicpm", create<MiniCPMConfiguration, MiniCPMModel>()},
      {"smollm3", create<SmolLM3Configuration, SmolLM3Model>()},
      {"starcoder2", create<Starcoder2Configuration, Starcoder2Model>()},
      {"hunyuan_v1_dense", create<HunyuanConfiguration, HunyuanModel>()},
      {"cohere", create<CohereConfiguration, CohereModel>()},
      {"phi", create<PhiConfiguration, PhiModel>()},
      {"glm4", create<GLM4Configuration, GLM4Model>()},
      {"olmo2", create<Olmo2Configuration, Olmo2Model>()},
      {"olmo3", create<Olmo3Configuration, Olmo3Model>()},
      {"exaone4", create<Exaone4Configuration, Exaone4Model>()},
      {"phi3", create<Phi3Configuration, Phi3Model>()},
      {"apertus", create<ApertusConfiguration, ApertusModel>()},
      {"lille-130m", create<Lille130mConfiguration, Lille130mModel>()},
      {"nanochat", create<NanoChatConfiguration, NanoChatModel>()},
      {"openelm", create<OpenElmConfiguration, OpenELMModel>()},
      {"internlm2", create<InternLM2Configuration, InternLM2Model>()},
      {"mistral3", create<Mistral3TextConfiguration, Mistral3TextModel>()},
      {"nanbeige", create<NanbeigeConfiguration, NanbeigeModel>()},
      {"baichuan_m1", create<BaichuanM1Configuration, BaichuanM1Model>()},
  };
}

}  // namespace textlm::dense
