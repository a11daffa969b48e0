// Prompt-cache files: a generation saved mid-way and restored into fresh
// caches continues with the same tokens for every cache class; the model
// state, the caller's metadata and every refusal of a forged or damaged file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Kyr/testing/TemporaryDirectory.h"
#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/ChunkedKVCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cache/RotatingStagedKVCache.h"
#include "ZIZEZUderar/model/PromptCacheFile.h"
#include "ZIZEZUderar/testing/ScriptedModel.h"
#include "array/Ops.h"
#include "array/Safetensors.h"

namespace zizezuderar {
namespace {

using testing::ScriptedModel;
using Metadata = std::map<std::string, std::string>;
using Arrays = std::map<std::string, nd::Array>;

const LMOutput::Key<nd::Array> kPendingToken("test.pendingToken");

struct Scenario {
  std::string name;
  std::function<KVCacheArray()> makeCaches;
};

std::vector<Scenario> scenarios() {
  const auto simple = [] { return std::make_shared<KVCacheSimple>(); };
  return {
      {"simple and arrays", [=] { return KVCacheArray{simple(), std::make_shared<ArraysCache>(1, std::nullopt), simple()}; }},
      {"rotating and Mamba",
       [] {
         return KVCacheArray{std::make_shared<RotatingKVCache>(6, 2, 4, 0), std::make_shared<MambaCache>(),
                             std::make_shared<RotatingKVCache>(5, 0, 4, 2)};
       }},
      {"quantized and rewindable convolution",
       [] {
         return KVCacheArray{std::make_shared<QuantizedKVCache>(32, 8, nd::QuantizationMode::affine),
                             std::make_shared<RewindableConvolutionCache>(ScriptedModel::kConvolutionLength, 4),
                             std::make_shared<QuantizedKVCache>(32, 4, nd::QuantizationMode::affine)};
       }},
      {"chunked", [] { return KVCacheArray{std::make_shared<ChunkedKVCache>(64), std::make_shared<MambaCache>(), std::make_shared<ChunkedKVCache>(std::nullopt)}; }},
      {"cache lists",
       [=] {
         return KVCacheArray{
             std::make_shared<CacheList>(KVCacheArray{std::make_shared<MambaCache>(), simple()}),
             std::make_shared<CacheList>(KVCacheArray{std::make_shared<RotatingKVCache>(6, 1, 4, 0),
                                                      std::make_shared<RewindableConvolutionCache>(
                                                          ScriptedModel::kConvolutionLength, 2)}),
             simple()};
       }},
  };
}

// Steps from a pending token, collecting each token the model picks.
std::vector<std::int64_t> continueFrom(const ScriptedModel& model, std::int64_t pending, std::int64_t count,
                                       KVCacheArray& caches) {
  std::vector<std::int64_t> tokens;
  for (std::int64_t i = 0; i < count; ++i) {
    pending = model.step({pending}, caches);
    tokens.push_back(pending);
  }
  return tokens;
}

TEST(PromptCacheFileTest, ARestoredGenerationContinuesWithTheSameTokens) {
  const ScriptedModel model(3);
  const std::vector<std::int64_t> prompt{3, 14, 15, 9, 2};
  constexpr std::int64_t kBefore = 4;
  constexpr std::int64_t kAfter = 5;
  kyr::testing::TemporaryDirectory directory;
  for (const auto& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    KVCacheArray reference = scenario.makeCaches();
    const auto expected = model.generate(prompt, kBefore + kAfter, reference);

    KVCacheArray first = scenario.makeCaches();
    const auto head = model.generate(prompt, kBefore, first);
    ASSERT_EQ(head, std::vector<std::int64_t>(expected.begin(), expected.begin() + kBefore));
    LMOutput::State state;
    state.set(kPendingToken, std::optional<nd::Array>(nd::fromVector(std::vector<std::int64_t>{head.back()}, {1})));
    const auto path = directory / "conversation.safetensors";
    savePromptCache(path, first, {{"model", "scripted"}, {"turn.count", "2"}}, state);
    first.clear();

    auto snapshot = loadPromptCacheSnapshot(path);
    EXPECT_EQ(snapshot.metadata, (Metadata{{"model", "scripted"}, {"turn.count", "2"}}));
    ASSERT_TRUE(snapshot.state);
    const auto pending = snapshot.state->get(kPendingToken);
    ASSERT_TRUE(pending);
    const auto tail = continueFrom(model, pending->item<std::int64_t>(), kAfter, snapshot.cache);
    EXPECT_EQ(tail, std::vector<std::int64_t>(expected.begin() + kBefore, expected.end()));
  }
}

TEST(PromptCacheFileTest, MetadataAndStateRoundTrip) {
  kyr::testing::TemporaryDirectory directory;
  const auto path = directory / "c.safetensors";

  savePromptCache(path, {}, {{"a.b", "1"}, {".lead", "2"}, {"trail.", "3"}, {"x..y", "4"}, {"", "5"}});
  auto [caches, metadata] = loadPromptCache(path);
  EXPECT_TRUE(caches.empty());
  EXPECT_EQ(metadata, (Metadata{{"a.b", "1"}, {"lead", "2"}, {"trail", "3"}, {"x.y", "4"}}));
  EXPECT_TRUE(nd::loadArraysAndMetadata(path).arrays.empty());

  // A state without arrays is stored as no state.
  savePromptCache(path, {std::make_shared<KVCacheSimple>()}, {}, LMOutput::State());
  auto plain = loadPromptCacheSnapshot(path);
  EXPECT_FALSE(plain.state);
  EXPECT_EQ(nd::loadArraysAndMetadata(path).metadata.at("2.0"), "KVCache");
  ASSERT_EQ(plain.cache.size(), 1u);
  EXPECT_EQ(plain.cache[0]->state().size(), 0u);

  LMOutput::State state;
  state.set(LMOutput::Key<nd::Array>("mtp.b"), std::optional<nd::Array>(nd::ones({2})));
  state.set(LMOutput::Key<nd::Array>("mtp.a"), std::optional<nd::Array>(nd::zeros({3})));
  savePromptCache(path, {std::make_shared<KVCacheSimple>()}, {{"k", "v"}}, state);
  const auto stored = nd::loadArraysAndMetadata(path).metadata;
  EXPECT_EQ(stored.at("2.0"), "__mlx_lm_state_v1__:KVCache");
  EXPECT_EQ(stored.at("1.__mlx_lm_state_0_key"), "mtp.a");
  auto withState = loadPromptCacheSnapshot(path);
  EXPECT_EQ(withState.metadata, (Metadata{{"k", "v"}}));
  ASSERT_TRUE(withState.state);
  EXPECT_EQ(withState.state->get(LMOutput::Key<nd::Array>("mtp.b"))->dim(0), 2);
  EXPECT_EQ(withState.state->get(LMOutput::Key<nd::Array>("mtp.a"))->dim(0), 3);
}

// The stored arrays of a quantised cache holding two positions.
Arrays plainQuantizedState() {
  KVCacheSimple plain;
  plain.update(nd::ones({1, 1, 2, 64}), nd::ones({1, 1, 2, 64}));
  const auto state = plain.toQuantized(64, 4)->state();
  Arrays arrays;
  for (std::size_t j = 0; j < state.size(); ++j) arrays.emplace("0." + std::to_string(j), state[j]);
  return arrays;
}

std::string loadError(const std::filesystem::path& path) {
  try {
    loadPromptCacheSnapshot(path);
  } catch (const KVCacheError& error) {
    return error.message();
  }
  return "no error";
}

TEST(PromptCacheFileTest, SavingRefusals) {
  kyr::testing::TemporaryDirectory directory;
  const auto path = directory / "refused.safetensors";
  const auto errorOf = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const KVCacheError& error) {
      return error.message();
    }
    return "no error";
  };
  LMOutput::State state;
  state.set(kPendingToken, std::optional<nd::Array>(nd::ones({1})));
  EXPECT_EQ(errorOf([&] { savePromptCache(path, {}, {{"__mlx_lm_state_x", "1"}}); }),
            "User metadata uses the reserved prompt cache state namespace");
  EXPECT_EQ(errorOf([&] { savePromptCache(path, {}, {}, state); }), "Model state requires at least one prompt cache");
  auto live = std::make_shared<RotatingKVCache>(4, 0, 4, 0);
  EXPECT_EQ(errorOf([&] { savePromptCache(path, {std::make_shared<RotatingStagedKVCache>(live)}, {}); }),
            "RotatingStagedKVCache has no serializedClassName, so it cannot be saved");
  EXPECT_FALSE(std::filesystem::exists(path));

  savePromptCache(path, {std::make_shared<KVCacheSimple>()}, {}, state);
  EXPECT_EQ(errorOf([&] { loadPromptCache(path); }),
            "Prompt cache contains model state; use loadPromptCacheSnapshot(url:) to restore it");
}

TEST(PromptCacheFileTest, ForgedFilesAreRefusedWithTheirError) {
  kyr::testing::TemporaryDirectory directory;
  const nd::Array keys = nd::ones({1, 1, 2, 4});
  const Metadata simple{{"0.0.0", ""}, {"2.0", "KVCache"}};
  const auto with = [](Metadata base, const Metadata& extra) {
    for (const auto& [k, v] : extra) base[k] = v;
    return base;
  };
  const Metadata stated = with(simple, {{"2.0", "__mlx_lm_state_v1__:KVCache"},
                                        {"1.__mlx_lm_state_version", "1"},
                                        {"1.__mlx_lm_state_count", "1"},
                                        {"1.__mlx_lm_state_0_key", "s"}});
  const Arrays stateTensor{{"__mlx_lm_state_tensor_0", nd::ones({1})}};
  const std::vector<std::tuple<Arrays, Metadata, std::string>> cases{
      {{{"x", keys}}, simple, "Corrupt prompt cache: invalid array key 'x'."},
      {{{"1.0", keys}}, simple, "Corrupt prompt cache: invalid array key '1.0'."},
      {{{"0.0.0", keys}}, simple, "Corrupt prompt cache: invalid array key '0.0.0'."},
      {{{"0.-1", keys}}, simple, "Corrupt prompt cache: invalid array key '0.-1'."},
      {{{"0.0", keys}, {"0.2", keys}}, simple, "Corrupt prompt cache: cache 0 has non-contiguous array indices."},
      {{{"0.1", keys}, {"0.+1", keys}}, simple, "Corrupt prompt cache: cache 0 has non-contiguous array indices."},
      {{}, {{"0.0.0", ""}, {"0.1.0", ""}, {"2.1", "KVCache"}},
       "Unknown cache class: . Register custom cache types with registerKVCacheType(_:)."},
      {{}, with(simple, {{"2.0", "Custom"}}),
       "Unknown cache class: Custom. Register custom cache types with registerKVCacheType(_:)."},
      {{}, with(simple, {{"0.1.0", ""}}), "Mismatch in cache counts"},
      {{}, with(simple, {{"0.x.0", ""}, {"2.y", "Ignored"}}), "no error"},
      {{}, with(simple, {{"0.-1.0", ""}}), "Corrupt prompt cache: metadata key '0.-1.0' has an index out of range."},
      {{}, with(simple, {{"2.99999999999", "KVCache"}}),
       "Corrupt prompt cache: metadata key '2.99999999999' has an index out of range."},
      {{}, with(simple, {{"0.0.5000000000", ""}}),
       "Corrupt prompt cache: metadata key '0.0.5000000000' has an index out of range."},
      {stateTensor, with(stated, {{"1.__mlx_lm_state_version", "2"}}), "Unsupported prompt cache state format"},
      {stateTensor, with(stated, {{"1.__mlx_lm_state_count", "0"}}), "Invalid prompt cache state count"},
      {stateTensor, with(stated, {{"1.__mlx_lm_state_count", "one"}}), "Invalid prompt cache state count"},
      {stateTensor, with(stated, {{"1.__mlx_lm_state_count", "1000000000000"}}),
       "Invalid prompt cache state entry at index 1"},
      {{}, stated, "Invalid prompt cache state entry at index 0"},
      {{{"__mlx_lm_state_tensor_0", nd::ones({1})}, {"__mlx_lm_state_tensor_1", nd::ones({1})}},
       with(stated, {{"1.__mlx_lm_state_count", "2"}, {"1.__mlx_lm_state_1_key", "s"}}),
       "Duplicate prompt cache state key: s"},
      {stateTensor, with(stated, {{"1.__mlx_lm_state_extra", "x"}}), "Unexpected prompt cache state metadata"},
      {{{"__mlx_lm_state_tensor_0", nd::ones({1})}, {"__mlx_lm_state_tensor_1", nd::ones({1})}}, stated,
       "Unexpected prompt cache state tensors"},
      {stateTensor, with(stated, {{"2.0", "KVCache"}}), "Prompt cache model state is missing its compatibility marker"},
      {{}, with(simple, {{"2.0", "__mlx_lm_state_v1__:KVCache"}}),
       "Prompt cache compatibility marker has no model state"},
      {{{"0.0", keys}, {"0.1", nd::ones({1, 2})}}, simple,
       "Corrupt prompt cache: invalid KVCacheSimple state or metadata shape."},
  };
  const auto path = directory / "forged.safetensors";
  for (const auto& [arrays, metadata, message] : cases) {
    nd::saveArrays(arrays, metadata, path);
    EXPECT_EQ(loadError(path), message);
  }
}

// One cache of the given class with forged arrays and meta state.
Metadata oneCache(const std::string& className, const std::vector<std::string>& metaState) {
  Metadata metadata{{"2.0", className}};
  for (std::size_t j = 0; j < metaState.size(); ++j) metadata["0.0." + std::to_string(j)] = metaState[j];
  return metadata;
}

TEST(PromptCacheFileTest, ForgedCacheContentsAreRefusedByTheirClass) {
  kyr::testing::TemporaryDirectory directory;
  const nd::Array keys = nd::ones({1, 1, 2, 64});
  const Arrays pair{{"0.0", keys}, {"0.1", keys}};
  const auto quantized = plainQuantizedState();
  const std::vector<std::tuple<Arrays, Metadata, std::string>> cases{
      {{{"0.0", nd::ones({1, 1, 2, 64}, nd::Dtype::int32)}, {"0.1", keys}}, oneCache("KVCache", {""}), "KVCacheSimple"},
      {{{"0.0", keys}, {"0.1", nd::ones({1, 1, 3, 64})}}, oneCache("KVCache", {""}), "KVCacheSimple"},
      {{{"0.0", nd::ones({0, 1, 2, 64})}, {"0.1", nd::ones({0, 1, 2, 64})}}, oneCache("KVCache", {""}), "KVCacheSimple"},
      {pair, oneCache("RotatingKVCache", {"0", "0", "256", "2", "2", "modelNative", "false"}), "RotatingKVCache"},
      {pair, oneCache("RotatingKVCache", {"5", "4", "256", "2", "2", "modelNative", "false"}), "RotatingKVCache"},
      {pair, oneCache("RotatingKVCache", {"0", "4", "0", "2", "2", "modelNative", "false"}), "RotatingKVCache"},
      {pair, oneCache("RotatingKVCache", {"0", "4", "256", "2", "9", "modelNative", "false"}), "RotatingKVCache"},
      {pair, oneCache("RotatingKVCache", {"0", "4", "256", "-2", "2", "modelNative", "false"}), "RotatingKVCache"},
      {quantized, oneCache("QuantizedKVCache", {"256", "2", "0", "4"}), "QuantizedKVCache"},
      {quantized, oneCache("QuantizedKVCache", {"256", "2", "64", "7"}), "QuantizedKVCache"},
      {quantized, oneCache("QuantizedKVCache", {"256", "2", "32", "4"}), "QuantizedKVCache"},
      {quantized, oneCache("QuantizedKVCache", {"256", "9", "64", "4"}), "QuantizedKVCache"},
      {{{"0.0", keys}, {"0.1", keys}, {"0.2", keys}, {"0.3", keys}}, oneCache("QuantizedKVCache", {"256", "2", "64", "4"}),
       "QuantizedKVCache"},
      {pair, oneCache("ChunkedKVCache", {"0", "0"}), "ChunkedKVCache"},
      {pair, oneCache("ChunkedKVCache", {"None", "-1"}), "ChunkedKVCache"},
      {{}, oneCache("MambaCache", {"0", ""}), "MambaCache"},
      {{{"0.0", nd::ones({1, 2})}}, oneCache("MambaCache", {""}), "MambaCache"},
      {{}, oneCache("ArraysCache", {"1000000000000", ""}), "ArraysCache"},
      {{}, oneCache("RewindableConvolutionCache", {"0", "9223372036854775807", "1", "2", ""}),
       "RewindableConvolutionCache"},
  };
  const auto path = directory / "forged.safetensors";
  for (const auto& [arrays, metadata, className] : cases) {
    nd::saveArrays(arrays, metadata, path);
    EXPECT_EQ(loadError(path), "Corrupt prompt cache: invalid " + className + " stored state.") << className;
  }
  // A list hands a forged child's refusal on.
  KVCacheArray list{std::make_shared<CacheList>(KVCacheArray{std::make_shared<KVCacheSimple>()})};
  savePromptCache(path, list, {});
  auto contents = nd::loadArraysAndMetadata(path);
  contents.arrays = {{"0.0", nd::ones({1, 1, 2, 64}, nd::Dtype::int32)}, {"0.1", keys}};
  contents.metadata["0.0.2"] = "2";
  nd::saveArrays(contents.arrays, contents.metadata, path);
  EXPECT_EQ(loadError(path), "Corrupt prompt cache: invalid KVCacheSimple stored state.");
}

TEST(PromptCacheFileTest, DamagedContainersAreRefused) {
  kyr::testing::TemporaryDirectory directory;
  const auto path = directory / "whole.safetensors";
  savePromptCache(path, {std::make_shared<KVCacheSimple>()}, {});
  KVCacheArray caches{std::make_shared<KVCacheSimple>()};
  caches[0]->update(nd::ones({1, 2, 3, 4}), nd::ones({1, 2, 3, 4}));
  savePromptCache(path, caches, {});
  const std::string bytes = kyr::testing::readFile(path);
  const auto damaged = directory / "damaged.safetensors";
  for (std::size_t length : {std::size_t(0), std::size_t(5), std::size_t(12), bytes.size() / 2, bytes.size() - 1}) {
    kyr::testing::writeFile(damaged, bytes.substr(0, length));
    EXPECT_THROW(loadPromptCacheSnapshot(damaged), nd::SafetensorsError) << length;
  }
  std::string forged = bytes;
  const auto offsets = forged.find("\"data_offsets\":[");
  ASSERT_NE(offsets, std::string::npos);
  forged.replace(offsets + 16, 1, "9");
  kyr::testing::writeFile(damaged, forged);
  EXPECT_THROW(loadPromptCacheSnapshot(damaged), nd::SafetensorsError);
  // Forged headers: each names what the reader must refuse.
  const auto withHeader = [](const std::string& header, std::size_t dataBytes) {
    std::string file(8, '\0');
    for (int i = 0; i < 8; ++i) file[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
    return file + header + std::string(dataBytes, '\0');
  };
  const std::vector<std::string> headers{
      "not json",
      "[1, 2]",
      R"({"0.0": {"dtype": "Q9", "shape": [1], "data_offsets": [0, 4]}})",
      R"({"0.0": {"dtype": "F32", "shape": [-1], "data_offsets": [0, 4]}})",
      R"({"0.0": {"dtype": "F32", "shape": [4611686018427387904, 8], "data_offsets": [0, 4]}})",
      R"({"0.0": {"dtype": "F32", "shape": [1], "data_offsets": [0, 18446744073709551615]}})",
      R"({"0.0": {"dtype": "F32", "shape": [1], "data_offsets": [4, 0]}})",
      R"({"0.0": {"dtype": "F32", "shape": [2], "data_offsets": [0, 4]}})",
      R"({"0.0": {"dtype": "F32", "shape": [1]}})",
      R"({"__metadata__": {"2.0": 5}})",
  };
  for (const auto& header : headers) {
    kyr::testing::writeFile(damaged, withHeader(header, 4));
    EXPECT_THROW(loadPromptCacheSnapshot(damaged), nd::SafetensorsError) << header;
  }
  EXPECT_THROW(loadPromptCacheSnapshot(directory / "missing.safetensors"), std::system_error);
  EXPECT_THROW(savePromptCache(directory / "cache.bin", caches, {}), nd::SafetensorsError);
}

}  // namespace
}  // namespace zizezuderar
