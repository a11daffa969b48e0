// Low-rank adapter layers over plain and quantised bases: what a fresh,
// trained, switched-off, fused and reverted adapter computes, which of
// their parameters train, and which bases can carry one.
#include "ZIZEZUderar/adapters/LoRALayers.h"

#include <gtest/gtest.h>

#include <functional>

#include "array/Ops.h"
#include "array/Random.h"

namespace zizezuderar {
namespace {

using nd::Array;
using nd::nn::Linear;
using nd::nn::QuantizedLinear;

constexpr int kIn = 64;
constexpr int kOut = 32;

struct Kind {
  const char* name;
  bool quantized;
  bool dora;
};
const std::vector<Kind> kKinds = {
    {"LoRALinear", false, false}, {"QLoRALinear", true, false}, {"DoRALinear", false, true}, {"QDoRALinear", true, true}};

std::shared_ptr<Linear> makeBase(bool quantized, bool bias = true) {
  nd::random::seed(3);
  auto plain = std::make_shared<Linear>(kIn, kOut, bias);
  if (!quantized) return plain;
  return std::make_shared<QuantizedLinear>(*plain, 32, 8, nd::QuantizationMode::affine);
}

std::shared_ptr<Linear> makeAdapter(const Kind& kind, const Linear& base, float dropout = 0.0f) {
  return kind.dora ? DoRALinear::from(base, 4, 2.0f, dropout) : LoRALinear::adapter(base, 4, 2.0f, dropout);
}

LowRankBranch& branchOf(Linear& layer) {
  if (auto* a = dynamic_cast<LoRALinear*>(&layer)) return a->branch;
  if (auto* a = dynamic_cast<QLoRALinear*>(&layer)) return a->branch;
  if (auto* a = dynamic_cast<DoRALinear*>(&layer)) return a->branch;
  return dynamic_cast<QDoRALinear&>(layer).branch;
}

std::set<std::string> trainableKeys(const nd::nn::Module& module) {
  std::set<std::string> keys;
  for (const auto& [key, array] : module.trainableParameters().flattened()) keys.insert(key);
  return keys;
}

TEST(LoRALayersTest, FreshAdaptersChangeNothingAndTrainedOnesFuseToTheSameOutput) {
  const Array x = nd::random::normal({2, 3, kIn});
  for (const Kind& kind : kKinds) {
    const auto base = makeBase(kind.quantized);
    const auto adapter = makeAdapter(kind, *base, 0.5f);
    ASSERT_NE(adapter, nullptr) << kind.name;
    EXPECT_EQ(adapter->typeName(), kind.name);
    adapter->train(false);
    const Array expected = (*base)(x);
    EXPECT_TRUE(nd::allClose((*adapter)(x), expected, 1e-4, 1e-5)) << kind.name;

    // A trained adapter changes the output; fusing keeps what it computes.
    branchOf(*adapter).loraB = nd::random::normal({4, kOut}) * nd::scalar(0.1, nd::Dtype::float32);
    const Array adapted = (*adapter)(x);
    EXPECT_FALSE(nd::allClose(adapted, expected, 1e-3, 1e-3)) << kind.name;
    const auto fused = dynamic_cast<LoRALayer&>(*adapter).fused();
    EXPECT_EQ(fused->typeName(), kind.quantized ? "QuantizedLinear" : "Linear");
    const double tolerance = kind.quantized ? 0.05 : 1e-4;
    EXPECT_TRUE(nd::allClose((*fused)(x), adapted, tolerance, tolerance))
        << kind.name << " " << nd::max(nd::abs((*fused)(x) - adapted)).item<float>();

    // Switched off, the base output comes back; reverting gives the base's
    // own arrays.
    setLoRAEnabled(*adapter, false);
    EXPECT_TRUE(nd::allClose((*adapter)(x), expected, 1e-5, 1e-6)) << kind.name;
    setLoRAEnabled(*adapter, true);
    EXPECT_TRUE(nd::arrayEqual((*adapter)(x), adapted)) << kind.name;
    const auto reverted = dynamic_cast<LoRALayer&>(*adapter).reverted();
    EXPECT_EQ(reverted->typeName(), base->typeName());
    EXPECT_TRUE(reverted->weight->id() == base->weight->id()) << kind.name;
    EXPECT_TRUE(nd::arrayEqual((*reverted)(x), expected)) << kind.name;
  }
}

TEST(LoRALayersTest, TrainsOnlyTheAdapterMatrices) {
  for (const Kind& kind : kKinds) {
    const auto adapter = makeAdapter(kind, *makeBase(kind.quantized));
    const std::set<std::string> adapterKeys =
        kind.dora ? std::set<std::string>{"lora_a", "lora_b", "m"} : std::set<std::string>{"lora_a", "lora_b"};
    EXPECT_EQ(trainableKeys(*adapter), adapterKeys) << kind.name;
  }
  auto layer = std::dynamic_pointer_cast<LoRALinear>(makeAdapter(kKinds[0], *makeBase(false)));
  layer->unfreeze();
  layer->freeze(true, std::vector<std::string>{"lora_a", "weight"});
  EXPECT_EQ(trainableKeys(*layer), (std::set<std::string>{"bias", "lora_a", "lora_b"}));
  // A recursive freeze of an enclosing module reaches the adapter matrices.
  nd::nn::Module block;
  block.declareModule("proj", layer);
  block.freeze();
  EXPECT_TRUE(trainableKeys(block).empty());
}

// A specialised quantised layer that cannot carry an adapter.
class RotatedQuantizedLinear final : public QuantizedLinear {
 public:
  using QuantizedLinear::QuantizedLinear;
  std::string typeName() const override { return "RotatedQuantizedLinear"; }
};

TEST(LoRALayersTest, AdaptsOnlyExactBasesAndNeverStacksAdapters) {
  const auto plain = makeBase(false, false);
  const auto first = LoRALinear::adapter(*plain, 4, 1.0f);
  const auto second = LoRALinear::adapter(*first, 8, 1.0f);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->typeName(), "LoRALinear");
  EXPECT_TRUE(second->weight->id() == plain->weight->id());
  EXPECT_FALSE(second->bias.has_value());
  EXPECT_EQ(dynamic_cast<LoRALinear&>(*second).branch.loraA->shape(), nd::Shape({kIn, 8}));
  EXPECT_FALSE(dynamic_cast<LoRALayer&>(*second).fused()->bias.has_value());

  const auto quantized = std::dynamic_pointer_cast<QuantizedLinear>(makeBase(true));
  const auto overQuantized = LoRALinear::adapter(*LoRALinear::adapter(*quantized, 4, 1.0f), 4, 1.0f);
  EXPECT_EQ(overQuantized->typeName(), "QLoRALinear");
  EXPECT_TRUE(overQuantized->weight->id() == quantized->weight->id());
  const RotatedQuantizedLinear rotated(nd::QuantizedArrays{*quantized->weight, *quantized->scales,
                                                           quantized->biases.optional()},
                                       std::nullopt, 32, 8, nd::QuantizationMode::affine);
  EXPECT_EQ(LoRALinear::adapter(rotated, 4, 1.0f), nullptr);
  EXPECT_EQ(DoRALinear::from(rotated, 4, 1.0f), nullptr);

  // The training flag of the replaced layer carries over.
  plain->train(false);
  EXPECT_FALSE(LoRALinear::adapter(*plain, 4, 1.0f)->training());
}

}  // namespace
}  // namespace zizezuderar
