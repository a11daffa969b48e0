// Choosing a model folder's weight files and reading them in parallel
// contiguous groups.
#include "ZIZEZUderar/loading/LoadProgress.h"
#include "ZIZEZUderar/loading/WeightFiles.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "array/Safetensors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> fileNames(const std::vector<fs::path>& files) {
  std::vector<std::string> names;
  for (const fs::path& file : files) names.push_back(file.filename().string());
  return names;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file of `count` float32 vectors of `length` elements named prefix.i.
void writeTensors(const fs::path& path, const std::string& prefix, int count, int length = 4,
                  std::map<std::string, std::string> metadata = {}) {
  std::map<std::string, nd::Array> arrays;
  for (int i = 0; i < count; ++i) {
    arrays.emplace(prefix + "." + std::to_string(i), nd::full({length}, static_cast<float>(i)));
  }
  nd::saveArrays(arrays, metadata, path);
}

TEST(WeightFileSelectionTest, ChoosesByIndexConventionOrEverything) {
  kyr::testing::TemporaryDirectory folder;
  for (const char* name : {"model-00002-of-00002.safetensors", "model-00001-of-00002.safetensors",
                           "adapter.safetensors"}) {
    writeTensors(folder / name, "t", 1);
  }
  writeText(folder / "notes.SAFETENSORS", "not a weight file");
  EXPECT_EQ(fileNames(safetensorWeightURLs(folder.path())),
            (std::vector<std::string>{"model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"}));
  EXPECT_EQ(fileNames(safetensorWeightURLs(folder.path(), WeightFileSelection::allFilesPresent)),
            (std::vector<std::string>{"adapter.safetensors", "model-00001-of-00002.safetensors",
                                      "model-00002-of-00002.safetensors"}));
  // Extra files join once, when they exist.
  EXPECT_EQ(fileNames(safetensorWeightURLs(folder.path(), WeightFileSelection::automatic,
                                           {"adapter.safetensors", "./model-00001-of-00002.safetensors", "absent.bin"})),
            (std::vector<std::string>{"model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors",
                                      "adapter.safetensors"}));

  // The index names the shards, each once, in name order.
  writeText(folder / "model.safetensors.index.json",
            R"({"metadata": {}, "weight_map": {"a": "model-00002-of-00002.safetensors",
                "b": "model-00002-of-00002.safetensors", "c": "adapter.safetensors"}})");
  EXPECT_EQ(fileNames(safetensorWeightURLs(folder.path())),
            (std::vector<std::string>{"adapter.safetensors", "model-00002-of-00002.safetensors"}));

  // An index naming a missing shard is ignored.
  writeText(folder / "model.safetensors.index.json", R"({"weight_map": {"a": "gone.safetensors"}})");
  EXPECT_EQ(safetensorWeightURLs(folder.path()).size(), 2u);

  kyr::testing::TemporaryDirectory conventions;
  writeTensors(conventions / "weights.safetensors", "t", 1);
  writeTensors(conventions / "extra.safetensors", "t", 1);
  EXPECT_EQ(fileNames(safetensorWeightURLs(conventions.path())), (std::vector<std::string>{"weights.safetensors"}));
  kyr::testing::TemporaryDirectory plain;
  writeTensors(plain / "b.safetensors", "t", 1);
  writeTensors(plain / "a.safetensors", "t", 1);
  EXPECT_EQ(fileNames(safetensorWeightURLs(plain.path())),
            (std::vector<std::string>{"a.safetensors", "b.safetensors"}));
}

TEST(WeightFileSelectionTest, RefusesBadIndexesAndShardsOutsideTheFolder) {
  kyr::testing::TemporaryDirectory folder;
  writeTensors(folder / "model.safetensors", "t", 1);
  const fs::path index = folder / "model.safetensors.index.json";
  for (const char* text : {"{not json", R"({"metadata": {}})"}) {
    writeText(index, text);
    EXPECT_ANY_THROW(safetensorWeightURLs(folder.path())) << text;
    EXPECT_EQ(safetensorsByteCount(folder.path(), WeightFileSelection::automatic), 0) << text;
    EXPECT_EQ(safetensorWeightURLs(folder.path(), WeightFileSelection::allFilesPresent).size(), 1u);
  }
  const fs::path outside = folder.path().parent_path() / "outside.safetensors";
  for (const std::string& shard : std::vector<std::string>{"../outside.safetensors", outside.string(), "sub/../../x.safetensors"}) {
    writeText(index, R"({"weight_map": {"a": ")" + shard + R"("}})");
    try {
      safetensorWeightURLs(folder.path());
      FAIL() << shard;
    } catch (const WeightFilesError& error) {
      EXPECT_NE(std::string(error.what()).find(shard), std::string::npos) << error.what();
    }
  }
}

TEST(WeightFileSelectionTest, CountsTheSelectedBytes) {
  kyr::testing::TemporaryDirectory folder;
  writeTensors(folder / "model.safetensors", "t", 2);
  writeTensors(folder / "adapter.safetensors", "t", 2);
  EXPECT_EQ(safetensorsByteCount(folder.path(), WeightFileSelection::automatic),
            static_cast<std::int64_t>(fs::file_size(folder / "model.safetensors")));
  EXPECT_EQ(safetensorsByteCount(folder / "missing", WeightFileSelection::automatic), 0);
}

TEST(CheckpointReadTest, CutsFilesIntoContiguousGroups) {
  kyr::testing::TemporaryDirectory folder;
  writeTensors(folder / "a.safetensors", "a", 8, 16);  // 8 tensors of 64 bytes
  writeTensors(folder / "b.safetensors", "b", 2, 16);
  const auto all = [](const std::string&) { return true; };
  // 640 kept bytes over 4 workers: target 160, so three groups in a (512 / 160)
  // and one in b.
  const auto items = planCheckpointRead({folder / "a.safetensors", folder / "b.safetensors"}, all,
                                        {.minimumGroupBytes = 1, .workerCount = 4});
  ASSERT_EQ(items.size(), 3u + 1u);
  std::vector<std::string> order;
  for (const auto& item : items) {
    ASSERT_TRUE(item.names.has_value());
    order.insert(order.end(), item.names->begin(), item.names->end());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a.0", "a.1", "a.2", "a.3", "a.4", "a.5", "a.6", "a.7", "b.0", "b.1"}));
  // The default minimum keeps a small file in one group.
  EXPECT_EQ(planCheckpointRead({folder / "a.safetensors"}, all).size(), 1u);
  // A file whose header cannot be listed is read whole; one with nothing to
  // keep is opened for its metadata only.
  writeText(folder / "broken.safetensors", "xx");
  const auto mixed = planCheckpointRead({folder / "broken.safetensors", folder / "b.safetensors"},
                                        [](const std::string& name) { return name.starts_with("a"); });
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_FALSE(mixed[0].names.has_value());
  EXPECT_EQ(mixed[1].names, std::vector<std::string>{});
}

TEST(CheckpointReadTest, ReadsEveryGroupWithMetadataAndProgress) {
  kyr::testing::TemporaryDirectory folder;
  writeTensors(folder / "a.safetensors", "a", 8, 16, {{"format", "pt"}});
  writeTensors(folder / "b.safetensors", "b", 3, 16, {{"format", "b"}});
  writeTensors(folder / "c.safetensors", "vision_tower.blocks", 2, 16, {{"format", "c"}});
  std::mutex lock;
  std::vector<std::int64_t> published;
  auto reporter = std::make_shared<ModelLoadProgressReporter>(11 * 64, [&](const hub::Progress& p) {
    std::lock_guard guard(lock);
    published.push_back(p.completedUnitCount);
  });
  const ModelLoadProgressScope scope(reporter);
  const ModelCheckpoint checkpoint =
      loadModelCheckpoint({folder / "c.safetensors", folder / "a.safetensors", folder / "b.safetensors"},
                          std::vector<std::string>{"vision_tower"}, {.minimumGroupBytes = 64, .workerCount = 4});
  EXPECT_EQ(checkpoint.weights.size(), 11u);
  EXPECT_TRUE(nd::arrayEqual(checkpoint.weights.at("a.5"), nd::full({16}, 5.0f)));
  // The excluded file's metadata still counts as the first non-empty one.
  EXPECT_EQ(checkpoint.metadata.at("format"), "c");
  EXPECT_EQ(checkpoint.weightMetadata.at("b.1").at("format"), "b");
  EXPECT_FALSE(checkpoint.perLayerQuantization.has_value());
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back(), 11 * 64 - 1);  // held below the total until finish()

  EXPECT_TRUE(loadModelCheckpoint(std::vector<fs::path>{}, std::vector<std::string>{}).weights.empty());
}

TEST(CheckpointReadTest, RefusesDuplicateTensorsAndReportsReadErrors) {
  kyr::testing::TemporaryDirectory folder;
  writeTensors(folder / "one.safetensors", "t", 2);
  writeTensors(folder / "two.safetensors", "t", 1);
  try {
    loadModelCheckpoint({folder / "one.safetensors", folder / "two.safetensors"}, std::vector<std::string>{});
    FAIL() << "expected a duplicate tensor";
  } catch (const WeightFilesError& error) {
    EXPECT_STREQ(error.what(), "The tensor 't.0' is in two weight files: 'one.safetensors' and 'two.safetensors'.");
  }
  writeText(folder / "broken.safetensors", "not a safetensors file");
  EXPECT_ANY_THROW(loadModelCheckpoint({folder / "one.safetensors", folder / "broken.safetensors"},
                                       std::vector<std::string>{}));
  EXPECT_ANY_THROW(loadModelCheckpoint({folder / "missing.safetensors"}, std::vector<std::string>{}));
}

}  // namespace
}  // namespace zizezuderar
