// Renaming rules, checkpoint components, whole-checkpoint renaming and
// applying a checkpoint to a module.
#include "ZIZEZUderar/loading/CheckpointComponent.h"
#include "ZIZEZUderar/loading/CheckpointNameMapping.h"
#include "ZIZEZUderar/loading/CheckpointRenaming.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "array/Ops.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

using Rule = CheckpointNameMapping::Rule;
using Quantization = BaseConfiguration::Quantization;
using QuantizationOption = BaseConfiguration::QuantizationOption;
using PerLayerQuantization = BaseConfiguration::PerLayerQuantization;

ModelCheckpoint checkpointOf(const std::vector<std::string>& names) {
  ModelCheckpoint checkpoint;
  float value = 0;
  for (const std::string& name : names) checkpoint.weights.emplace(name, nd::full({1}, value++));
  return checkpoint;
}

std::vector<std::string> namesOf(const ModelCheckpoint& checkpoint) {
  std::vector<std::string> names;
  for (const auto& entry : checkpoint.weights) names.push_back(entry.first);
  return names;
}

TEST(CheckpointNameMappingTest, RulesRewriteAndDropWholeComponents) {
  struct Case {
    std::vector<Rule> rules;
    std::string name;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, "a.b", "a.b"},
      {{Rule::replacePrefix("enc", "dec")}, "enc.layers.0.weight", "dec.layers.0.weight"},
      {{Rule::replacePrefix("enc", "dec")}, "enc", "dec"},
      {{Rule::replacePrefix("enc", "dec")}, "encoder.x", "encoder.x"},
      {{Rule::replacePrefix("", "dec")}, "x.weight", "dec.x.weight"},
      {{Rule::replacePrefix("enc", "")}, "enc.x", "x"},
      {{Rule::replacePrefix("enc", "")}, "enc", ""},
      {{Rule::replacePrefix("", "")}, "a.b", "a.b"},
      {{Rule::excludePrefix("")}, "a.b", std::nullopt},
      {{Rule::excludePrefix("a.b")}, "a.bc", "a.bc"},
      {{Rule::excludePrefix("a.b")}, "a.b.c", std::nullopt},
      {{Rule::replacePrefix("a", "b"), Rule::excludePrefix("b")}, "a.x", std::nullopt},
      {{Rule::excludeModule("rotary_emb")}, "a.rotary_emb.inv_freq", std::nullopt},
      {{Rule::excludeModule("rotary_emb")}, "a.rotary_embedding", "a.rotary_embedding"},
      {{Rule::excludeModule("b")}, "a..b", std::nullopt},
      {{Rule::excludeModule("")}, "a..b", "a..b"},
      {{Rule::excludeModule("x"), Rule::excludePrefix("y")}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckpointNameMapping(c.rules).mapName(c.name), c.expected) << c.name;
  }
}

TEST(CheckpointRenamingTest, RenamesKeepMetadataAndRefuseCollisions) {
  ModelCheckpoint checkpoint = checkpointOf({"b.x", "a.x", "c.y"});
  checkpoint.metadata = {{"format", "pt"}};
  checkpoint.weightMetadata["c.y"] = {{"file", "two"}};

  const ModelCheckpoint same = mapNames(checkpoint, [](const std::string& name) { return name; });
  EXPECT_EQ(namesOf(same), namesOf(checkpoint));
  EXPECT_EQ(same.weightMetadata.at("a.x"), checkpoint.metadata);
  EXPECT_EQ(same.weightMetadata.at("c.y").at("file"), "two");
  EXPECT_FALSE(same.perLayerQuantization.has_value());

  const ModelCheckpoint none = mapNames(checkpoint, [](const std::string&) { return std::nullopt; });
  EXPECT_TRUE(none.weights.empty());
  EXPECT_TRUE(none.weightMetadata.empty());
  EXPECT_EQ(none.metadata, checkpoint.metadata);

  try {
    mapNames(checkpoint, [](const std::string& name) -> std::optional<std::string> {
      return name == "c.y" ? name : "y.x";
    });
    FAIL() << "expected a collision";
  } catch (const CheckpointMappingError& error) {
    EXPECT_STREQ(error.what(), "Checkpoint names 'a.x' and 'b.x' both map to 'y.x'.");
  }
  // A name mapped onto another name that keeps itself collides too; an
  // exchange of two names does not.
  EXPECT_THROW(mapNames(checkpoint, [](const std::string& name) -> std::optional<std::string> {
                 return name == "a.x" ? "b.x" : name;
               }),
               CheckpointMappingError);
  const ModelCheckpoint swapped = mapNames(checkpoint, [](const std::string& name) -> std::optional<std::string> {
    if (name == "a.x") return "b.x";
    if (name == "b.x") return "a.x";
    return name;
  });
  EXPECT_TRUE(nd::arrayEqual(swapped.weights.at("b.x"), checkpoint.weights.at("a.x")));
}

TEST(CheckpointRenamingTest, RenamesThePlanKeysSeparately) {
  ModelCheckpoint checkpoint = checkpointOf({"old.a.weight"});
  checkpoint.perLayerQuantization =
      PerLayerQuantization(Quantization(32, 4), {{"old.a", QuantizationOption::skip()},
                                                 {"old.b", QuantizationOption::quantize(Quantization(32, 8))}});
  const CheckpointNameMapping mapping({Rule::replacePrefix("old", "new")});
  const ModelCheckpoint renamed = mapNames(checkpoint, mapping);
  ASSERT_TRUE(renamed.perLayerQuantization.has_value());
  EXPECT_EQ(renamed.perLayerQuantization->quantization(), Quantization(32, 4));
  EXPECT_TRUE(renamed.perLayerQuantization->perLayerQuantization().at("new.a").isSkip());
  EXPECT_EQ(renamed.perLayerQuantization->perLayerQuantization().count("new.b"), 1u);

  const ModelCheckpoint dropped = mapNames(checkpoint, [](const std::string&) { return std::nullopt; });
  ASSERT_TRUE(dropped.perLayerQuantization.has_value());
  EXPECT_TRUE(dropped.perLayerQuantization->perLayerQuantization().empty());

  EXPECT_THROW(mapNames(checkpoint, [](const std::string& name) -> std::optional<std::string> {
                 return name.starts_with("old.a.") ? name : "layer";
               }),
               CheckpointMappingError);
}

TEST(CheckpointComponentTest, SelectsMovesAndExcludes) {
  const CheckpointComponent vision("vision", {"vision_tower", "model.vision"}, "vision", {"language_model"});
  const ModelCheckpoint embedded =
      checkpointOf({"model.vision.blocks.0.w", "language_model.x", "lm_head.weight", "model.visionary"});
  const auto selection = vision.select(embedded, false);
  EXPECT_EQ(selection.source, (CheckpointComponent::Source{CheckpointComponent::Source::Kind::embedded, "model.vision"}));
  EXPECT_EQ(namesOf(selection.checkpoint),
            (std::vector<std::string>{"lm_head.weight", "model.visionary", "vision.blocks.0.w"}));

  EXPECT_EQ(namesOf(vision.excluding(embedded)),
            (std::vector<std::string>{"language_model.x", "lm_head.weight", "model.visionary"}));

  const ModelCheckpoint alone = checkpointOf({"blocks.0.w"});
  EXPECT_EQ(vision.select(alone, true).source.kind, CheckpointComponent::Source::Kind::standalone);
  EXPECT_EQ(namesOf(vision.select(alone, true).checkpoint), (std::vector<std::string>{"vision.blocks.0.w"}));

  const CheckpointComponent nested("core", {"a.b", "a"}, "core", {});
  try {
    nested.select(checkpointOf({"a.b.c"}), true);
    FAIL() << "expected an ambiguous component";
  } catch (const CheckpointSelectionError& error) {
    EXPECT_EQ(error.kind(), CheckpointSelectionError::Kind::ambiguousComponent);
    EXPECT_STREQ(error.what(), "Checkpoint contains competing 'core' namespaces: a, a.b.");
  }
  const CheckpointComponent nowhere("audio", {}, "audio", {});
  EXPECT_EQ(nowhere.select(alone, true).source.kind, CheckpointComponent::Source::Kind::standalone);
  for (const auto& [checkpoint, standalone] :
       std::vector<std::pair<ModelCheckpoint, bool>>{{alone, false}, {ModelCheckpoint{}, true}}) {
    try {
      nowhere.select(checkpoint, standalone);
      FAIL() << "expected a missing component";
    } catch (const CheckpointSelectionError& error) {
      EXPECT_STREQ(error.what(), "Checkpoint does not contain the requested 'audio' component.");
    }
  }
  // A tensor outside the namespace already named like a moved tensor.
  const CheckpointComponent core("core", {"model.core"}, "core", {});
  EXPECT_THROW(core.select(checkpointOf({"model.core.w", "core.w"}), false), CheckpointMappingError);
}

TEST(ApplyCheckpointTest, QuantisesOnlyStoredQuantisedLayersAndVerifiesShapes) {
  const PerLayerQuantization plan(Quantization(32, 4),
                                  {{"layers.1", QuantizationOption::quantize(Quantization(32, 8))},
                                   {"lm_head", QuantizationOption::skip()}});
  testing::TinyModel source(2, 3);
  nd::nn::quantize(source, 64, 4, nd::QuantizationMode::affine,
                   [&plan](const std::string& path, const nd::nn::Module&) -> std::optional<nd::nn::LayerQuantization> {
                     if (path == "embed_tokens") return std::nullopt;  // stored in full precision
                     const auto q = plan.quantization(path);
                     if (!q) return std::nullopt;
                     return nd::nn::LayerQuantization{q->groupSize(), q->bits(), q->mode()};
                   });
  ModelCheckpoint checkpoint;
  for (auto& [name, array] : source.parameters().flattened()) checkpoint.weights.emplace(name, array);
  checkpoint.perLayerQuantization = plan;

  testing::TinyModel target(2, 4);
  applyCheckpoint(checkpoint, target);
  EXPECT_EQ(target.embedTokens->typeName(), "Embedding");
  EXPECT_EQ(target.lmHead->typeName(), "Linear");
  const auto* first = dynamic_cast<const nd::nn::QuantizedLinear*>(target.layers.get(0).get());
  const auto* second = dynamic_cast<const nd::nn::QuantizedLinear*>(target.layers.get(1).get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bits(), 4);
  EXPECT_EQ(second->bits(), 8);
  EXPECT_TRUE(nd::allClose(target.forward({1, 2, 3}), source.forward({1, 2, 3})));

  // Without a plan the stored scales have no slot.
  ModelCheckpoint unplanned = checkpoint;
  unplanned.perLayerQuantization.reset();
  testing::TinyModel plain(2, 4);
  EXPECT_THROW(applyCheckpoint(unplanned, plain), nd::nn::UpdateError);

  // A mis-shaped tensor is refused by its key, and nothing is installed.
  testing::TinyModel full(2, 5);
  ModelCheckpoint wrong;
  for (auto& [name, array] : testing::TinyModel(2, 6).parameters().flattened()) wrong.weights.emplace(name, array);
  wrong.weights.insert_or_assign("layers.0.bias", nd::zeros({3}));
  const nd::Array before = *full.lmHead->weight;
  try {
    applyCheckpoint(wrong, full);
    FAIL() << "expected a shape mismatch";
  } catch (const nd::nn::UpdateError& error) {
    EXPECT_EQ(error.kind(), nd::nn::UpdateError::Kind::mismatchedShape);
    EXPECT_NE(std::string(error.what()).find("layers.0.bias"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(nd::arrayEqual(*full.lmHead->weight, before));
}

}  // namespace
}  // namespace zizezuderar
