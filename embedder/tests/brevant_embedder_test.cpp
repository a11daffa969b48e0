// The on-device embedder: profiles, token framing, the batch runner and
// whole embedding calls over a tiny model folder.
#include "embedder/BrevantEmbedder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"
#include "platform/json/Json.h"

namespace embedder {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;

const std::vector<std::string> words = {"hello", "world", "quiet", "river", "stone", "query", "doc", ":"};

float length(const Vector& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  return std::sqrt(sum);
}

TEST(EmbeddingProfile, ResolvesNamesIntoProfiles) {
  const std::string repo(Profile::voyage4NanoRepo);
  EXPECT_EQ(Profile::resolve(" " + repo + "\n"), Profile::voyage4Nano());
  EXPECT_EQ(Profile::resolve(repo + "@"), Profile::voyage4Nano());

  const Profile pinnedElsewhere = Profile::resolve(repo + "@main");
  EXPECT_EQ(pinnedElsewhere.source, (Profile::Source{Profile::Hub{repo, std::string("main")}}));
  EXPECT_EQ(pinnedElsewhere.vectorSpace, "voyage-4@1024");
  EXPECT_EQ(pinnedElsewhere.outputDimension, 1024);
  EXPECT_EQ(pinnedElsewhere.queryPrompt, Profile::voyage4Nano().queryPrompt);

  const Profile upper = Profile::resolve("DOV-studios/voyage-4-nano-mlx-8bit");
  EXPECT_EQ(upper.vectorSpace, "DOV-studios/voyage-4-nano-mlx-8bit");
  EXPECT_FALSE(upper.queryPrompt);

  const Profile plain = Profile::resolve("org/model@abc");
  EXPECT_EQ(plain.source, (Profile::Source{Profile::Hub{"org/model", std::string("abc")}}));
  EXPECT_EQ(plain.vectorSpace, "org/model");
  EXPECT_EQ(plain.maxTokens, 512);
  EXPECT_EQ(plain.outputDimension, std::nullopt);
  EXPECT_EQ(plain.revision(), "abc");

  const Profile home = Profile::resolve("~/models/e5-small");
  EXPECT_EQ(home.model(), (kyr::KyrHome::userHomeDirectory() / "models/e5-small").string());
  EXPECT_EQ(home.vectorSpace, "e5-small");
  EXPECT_EQ(home.revision(), std::nullopt);
  EXPECT_EQ(Profile::resolve("./here").model(), (fs::current_path() / "./here").string());
  EXPECT_EQ(Profile::resolve("../there").vectorSpace, "there");

  EXPECT_EQ(Profile(Profile::Hub{"org/m", std::nullopt}, std::nullopt, std::nullopt, 256, 512).vectorSpace, "org/m@256");
  EXPECT_EQ(Profile(Profile::Hub{"org/m", std::nullopt}, std::nullopt, std::nullopt, 256, 512, "mine").vectorSpace,
            "mine");
  EXPECT_NE(Profile::resolve("org/m"), Profile::resolve("org/m@main"));
  for (const char* nothing : {"", "  ", "@", "@@"}) EXPECT_THROW(Profile::resolve(nothing), std::invalid_argument);

  EXPECT_EQ(platform::json::encode(Role::document), R"("document")");
  EXPECT_EQ(platform::json::decode<Role>(R"("query")"), Role::query);
  EXPECT_THROW(platform::json::decode<Role>(R"("passage")"), platform::json::DecodeError);
}

TEST(TokenFraming, ProbeAndFit) {
  const struct {
    TokenIds with, without;
    std::optional<TokenFrame> frame;
  } probes[] = {
      {{101, 1037, 102}, {1037}, TokenFrame{{101}, {102}}},
      {{1037, 2}, {1037}, TokenFrame{{}, {2}}},
      {{5}, {5}, TokenFrame{{}, {}}},
      {{7, 8}, {9}, std::nullopt},
      {{1}, {1, 2}, std::nullopt},
      {{1, 2}, {}, TokenFrame{{1, 2}, {}}},
      {{4, 9, 4, 9}, {4, 9}, TokenFrame{{}, {4, 9}}},
  };
  for (const auto& p : probes) EXPECT_EQ(TokenFrame::probe(p.with, p.without), p.frame);

  const TokenFrame frame{{101}, {102}};
  EXPECT_EQ(frame.fit({1, 2, 3, 4, 5}, 4), (TokenIds{101, 1, 2, 102}));
  EXPECT_EQ(frame.fit({1, 2, 3, 4, 5}, 1), (TokenIds{101, 102}));
  EXPECT_EQ(frame.fit({1, 2, 3, 4, 5}, 10), (TokenIds{101, 1, 2, 3, 4, 5, 102}));
}

// A model that records the shapes it is given and answers scripted rows.
class RecordingModel : public embedding_models::EmbeddingModel {
 public:
  explicit RecordingModel(int width, bool poison = false) : width_(width), poison_(poison) {}
  embedding_models::EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>&,
                                                    const std::optional<nd::Array>&,
                                                    const std::optional<nd::Array>& mask) override {
    shapes.push_back(inputs.shape());
    masks.push_back(mask->astype(nd::Dtype::int32).toVector<int>());
    const std::int64_t rows = inputs.dim(0);
    std::vector<float> values(static_cast<std::size_t>(rows * width_));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % width_ + 1);
    if (poison_) values.back() = NAN;
    return {std::nullopt, std::nullopt, embedding_models::normalizeEmbeddings(nd::fromVector(values, {rows, width_}))};
  }
  embedding_models::WeightMap sanitize(embedding_models::WeightMap weights) const override { return weights; }

  std::vector<nd::Shape> shapes;
  std::vector<std::vector<int>> masks;

 private:
  int width_;
  bool poison_;
};

TEST(TokenFraming, BatchRunnerPadsToPowersOfTwoAndChecksValues) {
  RecordingModel model(1024);
  EXPECT_TRUE(runBatch({}, 0, std::nullopt, model).empty());
  EXPECT_TRUE(model.shapes.empty());

  runBatch({{1, 2, 3, 4, 5}}, 0, std::nullopt, model);
  EXPECT_EQ(model.shapes.back(), (nd::Shape{1, 8}));
  EXPECT_EQ(model.masks.back(), (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0}));
  const auto three = runBatch({{1}, {1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, 0, 1024, model);
  EXPECT_EQ(model.shapes.back(), (nd::Shape{3, 16}));
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].size(), 1024u);

  const auto cut = runBatch({{1, 2}}, 0, 256, model);
  ASSERT_EQ(cut[0].size(), 256u);
  EXPECT_NEAR(length(cut[0]), 1.0f, 1e-5);

  RecordingModel poisoned(4, true);
  try {
    runBatch(std::vector<TokenIds>(8, TokenIds{1}), 0, std::nullopt, poisoned);
    ADD_FAILURE();
  } catch (const EmbedderFailure& failure) {
    EXPECT_EQ(failure.rows(), 8);
    EXPECT_STREQ(failure.what(), "the embedding model produced non-finite values in a batch of 8");
  }
}

TEST(BrevantEmbedder, EmbedsInInputOrderWithLengthOrderedBatches) {
  TemporaryDirectory folder;
  embedding_models::testing::writeTinyBertFolder(folder.path(), words, 21);
  BrevantEmbedder embedder(Profile(Profile::Directory{folder.path()}, "query: ", std::nullopt, 8, 512), std::nullopt);
  EXPECT_EQ(embedder.status().phase, EmbedderStatus::Phase::idle);
  EXPECT_EQ(embedder.status().vectorSpace, folder.path().filename().string() + "@8");

  const std::vector<std::string> texts = {"hello world quiet river stone hello", "a", "river", "stone stone",
                                          "quiet world", "hello", "world river", "stone", "river quiet hello"};
  const auto usage = embedder.embedWithUsage(texts, Role::document);
  EXPECT_EQ(embedder.status().phase, EmbedderStatus::Phase::ready);
  ASSERT_EQ(usage.embeddings.size(), texts.size());
  std::int64_t tokens = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto alone = embedder.embed({texts[i]}, Role::document);
    ASSERT_EQ(alone[0].size(), 8u);
    for (std::size_t j = 0; j < 8; ++j) EXPECT_NEAR(usage.embeddings[i][j], alone[0][j], 1e-4) << texts[i];
    EXPECT_NEAR(length(alone[0]), 1.0f, 1e-5);
    tokens += static_cast<std::int64_t>(embedder.embedWithUsage({texts[i]}, Role::document).promptTokens);
  }
  EXPECT_EQ(usage.promptTokens, tokens);
  // The query instruction comes first and counts its tokens.
  EXPECT_EQ(embedder.embedWithUsage({"hello"}, Role::query).promptTokens,
            embedder.embedWithUsage({"hello"}, Role::document).promptTokens + 2);
  EXPECT_NE(embedder.embed({"hello"}, Role::query), embedder.embed({"hello"}, Role::document));

  const auto empty = embedder.embedWithUsage({}, Role::query);
  EXPECT_TRUE(empty.embeddings.empty());
  EXPECT_EQ(empty.promptTokens, 0);
}

TEST(BrevantEmbedder, SnapshotInstructionsApplyWhenTheProfileHasNone) {
  TemporaryDirectory folder;
  embedding_models::testing::writeTinyBertFolder(folder.path(), words, 22);
  writeFile(folder / "config_sentence_transformers.json",
            R"({"prompts": {"query": "query: ", "passage": "doc: "}})");
  EXPECT_EQ(snapshotPrompts(folder.path()), (std::map<Role, std::string>{{Role::query, "query: "},
                                                                         {Role::document, "doc: "}}));
  BrevantEmbedder withFile(Profile::resolve(folder.path().string()), std::nullopt);
  TemporaryDirectory bare;
  embedding_models::testing::writeTinyBertFolder(bare.path(), words, 22);
  BrevantEmbedder without(Profile::resolve(bare.path().string()), std::nullopt);
  EXPECT_EQ(withFile.embedWithUsage({"river"}, Role::query).promptTokens,
            without.embedWithUsage({"river"}, Role::query).promptTokens + 2);
  EXPECT_EQ(withFile.embed({"river"}, Role::document), without.embed({"doc: river"}, Role::document));

  writeFile(folder / "config_sentence_transformers.json", R"({"prompts": {"document": "d", "passage": "p"}})");
  EXPECT_EQ(snapshotPrompts(folder.path()), (std::map<Role, std::string>{{Role::document, "d"}}));
  writeFile(folder / "config_sentence_transformers.json", "not json");
  EXPECT_TRUE(snapshotPrompts(folder.path()).empty());
}

TEST(BrevantEmbedder, AFailedLoadIsReportedAndTriedAgain) {
  TemporaryDirectory parent;
  const fs::path folder = parent / "late-model";
  BrevantEmbedder embedder(Profile::resolve(folder.string()), std::nullopt);
  EXPECT_THROW(embedder.embed({"hello"}, Role::query), std::exception);
  const auto failed = embedder.status();
  EXPECT_EQ(failed.phase, EmbedderStatus::Phase::failed);
  ASSERT_TRUE(failed.error);
  EXPECT_NE(failed.error->find("late-model"), std::string::npos) << *failed.error;
  EXPECT_EQ(embedder.requestsSinceCacheClear(), 0);

  embedding_models::testing::writeTinyBertFolder(folder, words, 23);
  // Two callers at once share one load.
  std::vector<Vector> first, second;
  std::thread other([&] { first = embedder.embed({"hello"}, Role::query); });
  second = embedder.embed({"hello"}, Role::query);
  other.join();
  EXPECT_EQ(first, second);
  const auto ready = embedder.status();
  EXPECT_EQ(ready.phase, EmbedderStatus::Phase::ready);
  EXPECT_FALSE(ready.error);
  EXPECT_EQ(embedder.requestsSinceCacheClear(), 2);
  embedder.trimMemory();
  EXPECT_EQ(embedder.requestsSinceCacheClear(), 0);
}

TEST(BrevantEmbedder, HubSourceUsesTheLocalSnapshotUnderTheModelsFolder) {
  TemporaryDirectory home;
  const fs::path snapshot = home / "snapshots/models/acme/tiny";
  embedding_models::testing::writeTinyBertFolder(snapshot, words, 24);
  EXPECT_TRUE(hasLocalModel("acme/tiny", home.path()));
  EXPECT_FALSE(hasLocalModel("acme/other", home.path()));
  const std::string commit = "16419b885f8d1c6fe3d7f0b08e2c0be505baa23d";
  EXPECT_FALSE(hasLocalModel("acme/tiny@" + commit, home.path())) << "no commit recorded";
  fs::create_directories(snapshot / ".cache/huggingface/download");
  writeFile(snapshot / ".cache/huggingface/download/config.json.metadata", commit + "\netag\n1.0\n");
  EXPECT_TRUE(hasLocalModel("acme/tiny@" + commit, home.path()));
  EXPECT_TRUE(hasLocalModel(snapshot.string(), home.path()));
  BrevantEmbedder embedder("acme/tiny", home.path());
  EXPECT_EQ(embedder.status().model, "acme/tiny");
  embedder.warmup();
  const auto status = embedder.status();
  EXPECT_EQ(status.phase, EmbedderStatus::Phase::ready);
  EXPECT_EQ(platform::json::decode<EmbedderStatus>(platform::json::encode(status)), status);
  EXPECT_EQ(platform::json::encode(status).find("fraction"), std::string::npos);
  EXPECT_EQ(embedder.embed({"stone"}, Role::query)[0].size(), 16u);
}

TEST(BrevantEmbedder, SettingsAreStrictDecimalIntegers) {
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {{"16", 16}, {"+16", 16}, {"-3", -3}, {" 16", 8}, {"16x", 8}, {"", 8}, {nullptr, 8},
               {"99999999999999999999", 8}, {"+", 8}};
  for (const auto& c : cases) EXPECT_EQ(BrevantEmbedder::settingValue(c.text, 8), c.value) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace embedder
