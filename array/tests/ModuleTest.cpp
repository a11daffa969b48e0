#include <gtest/gtest.h>

#include "array/Ops.h"
#include "array/Random.h"
#include "array/Safetensors.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Module.h"
#include "array/nn/Normalization.h"
#include "array/nn/RoPE.h"
#include "Kyr/testing/TemporaryDirectory.h"

namespace nd::nn {
namespace {

class Block : public Module {
 public:
  Block()
      : selfAttention(this, "self_attn", std::make_shared<Linear>(64, 64)),
        inputLayerNorm(this, "input_layernorm", std::make_shared<RMSNorm>(64)) {}
  std::string typeName() const override { return "Block"; }
  Array operator()(const Array& x) const { return x + (*selfAttention)((*inputLayerNorm)(x)); }

  ModuleSlot<Linear> selfAttention;
  ModuleSlot<RMSNorm> inputLayerNorm;
};

class TinyModel : public Module {
 public:
  TinyModel()
      : embedTokens(this, "embed_tokens", std::make_shared<Embedding>(32, 64)),
        layers(this, "layers", {std::make_shared<Block>(), std::make_shared<Block>()}),
        norm(this, "norm", std::make_shared<LayerNorm>(64)) {}
  std::string typeName() const override { return "TinyModel"; }
  Array operator()(const Array& ids) const {
    Array h = (*embedTokens)(ids);
    for (std::size_t i = 0; i < layers.size(); ++i) h = layers[i](h);
    return embedTokens->asLinear((*norm)(h));
  }

  ModuleSlot<Embedding> embedTokens;
  ModuleListSlot<Block> layers;
  ModuleSlot<LayerNorm> norm;
};

std::vector<std::string> keys(const ParameterTree& tree) {
  std::vector<std::string> out;
  for (const auto& [key, array] : tree.flattened()) out.push_back(key);
  return out;
}

TEST(ModuleTest, DottedPathsAreTheCheckpointKeys) {
  random::seed(1);
  TinyModel model;
  const std::vector<std::string> expected{"embed_tokens.weight",
                                          "layers.0.input_layernorm.weight",
                                          "layers.0.self_attn.bias",
                                          "layers.0.self_attn.weight",
                                          "layers.1.input_layernorm.weight",
                                          "layers.1.self_attn.bias",
                                          "layers.1.self_attn.weight",
                                          "norm.bias",
                                          "norm.weight"};
  EXPECT_EQ(keys(model.parameters()), expected);
  // Unflattening the flat list gives lists for numbered levels and the same keys.
  const ParameterTree tree = ParameterTree::unflattened(model.parameters().flattened());
  EXPECT_TRUE(tree.dictionary().at("layers").isList());
  EXPECT_EQ(keys(tree), expected);
  // Absent parameters are no parameters.
  EXPECT_EQ(keys(Linear(4, 4, false).parameters()), (std::vector<std::string>{"weight"}));

  std::vector<std::string> paths;
  for (const auto& [path, module] : model.namedModules()) paths.push_back(path + ":" + module->typeName());
  EXPECT_EQ(paths, (std::vector<std::string>{":TinyModel", "embed_tokens:Embedding", "layers.0:Block",
                                             "layers.0.self_attn:Linear", "layers.0.input_layernorm:RMSNorm",
                                             "layers.1:Block", "layers.1.self_attn:Linear",
                                             "layers.1.input_layernorm:RMSNorm", "norm:LayerNorm"}));
  EXPECT_EQ(model.leafModules().size(), 6u);
}

TEST(ModuleTest, VerifiedUpdatesRefuseFaultyTreesAndChangeNothing) {
  random::seed(2);
  TinyModel model;
  auto complete = [&] {
    std::map<std::string, Array> flat;
    for (const auto& [key, array] : model.parameters().flattened()) flat[key] = zerosLike(array);
    return flat;
  };
  const Array before = *model.norm->weight;

  struct Case {
    std::function<void(std::map<std::string, Array>&)> damage;
    UpdateError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {[](auto& flat) { flat.erase("layers.1.self_attn.bias"); }, UpdateError::Kind::keyNotFound,
       "Key layers.1.self_attn.bias not found in Linear"},
      {[](auto& flat) { flat["layers.0.mlp.weight"] = zeros({2}); }, UpdateError::Kind::unhandledKeys,
       "Unhandled keys [layers.0.mlp] in Block at layers.0"},
      {[](auto& flat) { flat["lm_head.weight"] = zeros({2}); }, UpdateError::Kind::unhandledKeys,
       "Unhandled keys [lm_head] in TinyModel"},
      {[](auto& flat) { flat["norm.weight"] = zeros({63}); }, UpdateError::Kind::mismatchedShape,
       "Mismatched parameter norm.weight shape. Actual [63], expected [64]"},
      {[](auto& flat) {
         flat.erase("norm.weight");
         flat["norm.weight.x"] = zeros({1});
       },
       UpdateError::Kind::mismatchedContainer, "Unable to set norm.weight on LayerNorm: expected an array"},
  };
  for (const auto& c : cases) {
    auto flat = complete();
    c.damage(flat);
    try {
      model.update(ParameterTree::unflattened(flat), VerifyOptions::all());
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(model.norm->weight->id(), before.id()) << c.message;
  }

  // Only unused keys checked: a partial tree updates what it names.
  const Array newNorm = full({64}, 3.0);
  model.update(ParameterTree::unflattened(std::map<std::string, Array>{{"norm.weight", newNorm}}),
               VerifyOptions{.noUnusedKeys = true});
  EXPECT_EQ(model.norm->weight->id(), newNorm.id());
  // A complete tree passes every check.
  model.update(ParameterTree::unflattened(complete()), VerifyOptions::all());
  EXPECT_EQ(model.layers[1].selfAttention->weight->toVector<float>(), std::vector<float>(64 * 64, 0.0f));
}

TEST(ModuleTest, FreezingTrainingFlagsAndReplacementByPath) {
  random::seed(3);
  TinyModel model;
  model.freeze();
  EXPECT_TRUE(keys(model.trainableParameters()).empty());
  model.layers[0].unfreeze(true, std::vector<std::string>{"bias"});
  EXPECT_EQ(keys(model.trainableParameters()), (std::vector<std::string>{"layers.0.self_attn.bias"}));
  model.unfreeze();
  EXPECT_EQ(keys(model.trainableParameters()).size(), 9u);

  model.train(false);
  EXPECT_FALSE(model.layers[1].selfAttention->training());
  model.train(true);
  EXPECT_TRUE(model.norm->training());

  auto replacement = std::make_shared<Linear>(64, 64, false);
  model.replaceModule("layers.1.self_attn", replacement);
  EXPECT_EQ(model.layers[1].selfAttention.get(), replacement);
  EXPECT_THROW(model.replaceModule("layers.7.self_attn", replacement), UpdateError);
  EXPECT_THROW(model.replaceModule("decoder", replacement), UpdateError);

  // An optional child declared empty lists no parameters and says so when used.
  class WithOptionalHead : public Module {
   public:
    WithOptionalHead() : head(this, "lm_head", nullptr) {}
    ModuleSlot<Linear> head;
  } optional;
  EXPECT_FALSE(optional.head.has_value());
  EXPECT_TRUE(keys(optional.parameters()).empty());
  EXPECT_THROW(optional.head.get(), std::logic_error);
  optional.replaceModule("lm_head", std::make_shared<Linear>(2, 2));
  EXPECT_EQ(keys(optional.parameters()), (std::vector<std::string>{"lm_head.bias", "lm_head.weight"}));
}

TEST(ModuleTest, QuantizeSwapsLayersChosenByTheFilterAndLoadsCheckpoints) {
  random::seed(4);
  auto model = std::make_shared<TinyModel>();
  const Array ids = fromVector(std::vector<std::int32_t>{1, 5, 9}, {1, 3});
  const Array full = (*model)(ids);
  std::vector<std::string> asked;
  quantize(*model, 64, 8, QuantizationMode::affine, [&](const std::string& path, const Module&) {
    asked.push_back(path);
    return path == "layers.1.self_attn" ? std::nullopt : std::optional<LayerQuantization>(LayerQuantization{64, 8});
  });
  // Only quantisable layers are offered.
  EXPECT_EQ(asked, (std::vector<std::string>{"embed_tokens", "layers.0.self_attn", "layers.1.self_attn"}));
  EXPECT_EQ(model->embedTokens->typeName(), "QuantizedEmbedding");
  EXPECT_EQ(model->layers[0].selfAttention->typeName(), "QuantizedLinear");
  EXPECT_EQ(model->layers[1].selfAttention->typeName(), "Linear");
  EXPECT_TRUE(allClose((*model)(ids), full, 0.05, 0.05));
  // Unfreezing the model leaves the packed layers frozen.
  model->unfreeze();
  for (const auto& key : keys(model->trainableParameters())) {
    EXPECT_EQ(key.find("layers.0.self_attn"), std::string::npos) << key;
    EXPECT_EQ(key.find("embed_tokens"), std::string::npos) << key;
  }
  const auto quantizedKeys = keys(model->parameters());
  EXPECT_NE(std::find(quantizedKeys.begin(), quantizedKeys.end(), "layers.0.self_attn.scales"), quantizedKeys.end());

  // A checkpoint written from the quantised model loads into a freshly
  // quantised one with every check on.
  kyr::testing::TemporaryDirectory dir;
  std::map<std::string, Array> flat;
  for (const auto& [key, array] : model->parameters().flattened()) flat[key] = array;
  saveArrays(flat, {}, dir / "model.safetensors");
  auto fresh = std::make_shared<TinyModel>();
  const auto stored = loadArrays(dir / "model.safetensors");
  quantize(*fresh, 64, 4, QuantizationMode::affine, [&](const std::string& path, const Module&) {
    return stored.count(path + ".scales") ? std::optional<LayerQuantization>(LayerQuantization{64, 8}) : std::nullopt;
  });
  fresh->update(ParameterTree::unflattened(stored), VerifyOptions::all());
  EXPECT_TRUE(allClose((*fresh)(ids), (*model)(ids), 1e-5, 1e-5));
}

TEST(LayersTest, LayersComputeTheirFormulas) {
  random::seed(5);
  const Array x = random::normal({2, 3, 8});
  RMSNorm rms(8, 1e-6f);
  EXPECT_TRUE(allClose(rms(x), x / sqrt(mean(x * x, {-1}, true) + 1e-6), 1e-5, 1e-6));
  LayerNorm ln(8);
  const Array centred = x - mean(x, {-1}, true);
  EXPECT_TRUE(allClose(ln(x), centred / sqrt(mean(centred * centred, {-1}, true) + 1e-5), 1e-4, 1e-5));
  EXPECT_EQ(rms(x.astype(Dtype::bfloat16)).dtype(), Dtype::bfloat16);

  Linear linear(8, 4);
  EXPECT_TRUE(allClose(linear(x), matmul(x, transpose(*linear.weight)) + *linear.bias));

  Embedding embedding(10, 32);
  const Array x32 = random::normal({2, 3, 32});
  const Array ids = fromVector(std::vector<std::int32_t>{3, 0, 3}, {3});
  EXPECT_TRUE(arrayEqual(embedding(ids).index({std::int64_t(0)}), embedding.weight->index({std::int64_t(3)})));
  EXPECT_EQ(embedding.asLinear(x32).shape(), (Shape{2, 3, 10}));
  const auto quantized = std::dynamic_pointer_cast<Embedding>(embedding.toQuantized(32, 4, QuantizationMode::affine));
  const auto& q = dynamic_cast<const QuantizedEmbedding&>(*quantized);
  const Array table = dequantize(*q.weight, *q.scales, q.biases.optional(), 32, 4);
  EXPECT_TRUE(allClose((*quantized)(ids), take(table, ids, 0), 1e-6, 1e-6));
  EXPECT_TRUE(allClose(quantized->asLinear(x32), matmul(x32, transpose(table)), 1e-4, 1e-4));

  RoPE rope(8);
  EXPECT_TRUE(keys(rope.parameters()).empty());
  const Array heads = random::normal({2, 2, 3, 8});
  EXPECT_TRUE(allClose(rope(heads, 4), rope(heads, fromVector(std::vector<std::int32_t>{4, 4}, {2}))));
  EXPECT_TRUE(allClose(rope(heads), rope(heads, 0)));
}

}  // namespace
}  // namespace nd::nn
