// Finding local model snapshots and fetching missing ones through the hub
// client, against real folders and a loopback stand-in of the hub.
#include "embedder/HubDownloader.h"
#include "embedder/SnapshotChecks.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "http/testing/StandInServer.h"
#include "hub/HubError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace embedder {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedAnswer;
using http::testing::StandInServer;
using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;
using Paths = std::vector<fs::path>;

constexpr const char* commit = "89abcdef0123456789abcdef0123456789abcdef";
const std::vector<std::string> weightsOnly = {"*.safetensors", "config.json"};

// A complete snapshot of a model with config.json and one weights file.
fs::path makeSnapshot(const fs::path& folder, std::optional<std::string> recordedCommit = std::nullopt) {
  fs::create_directories(folder);
  writeFile(folder / "config.json", "{}");
  writeFile(folder / "model.safetensors", "weights");
  if (recordedCommit) {
    fs::create_directories(folder / ".cache/huggingface/download");
    writeFile(folder / ".cache/huggingface/download/config.json.metadata", *recordedCommit + "\netag\n1.0\n");
  }
  return folder;
}

HubClient clientAt(const fs::path& base, const StandInServer& hub) {
  return HubClient({.downloadBase = base, .endpoint = hub.baseUrl()});
}

TEST(HubDownloader, DefaultHomesFollowTheEnvironment) {
  const fs::path home = kyr::KyrHome::userHomeDirectory();
  EXPECT_EQ(HubDownloader::defaultHome({}), home / ".cache/huggingface");
  EXPECT_EQ(HubDownloader::defaultHome({{"HF_HOME", ""}}), home / ".cache/huggingface");
  EXPECT_EQ(HubDownloader::defaultHome({{"HF_HOME", "/data/hf"}}), "/data/hf");
  EXPECT_EQ(HubDownloader::defaultHome({{"HF_HOME", "~/hf"}}), fs::current_path() / "~/hf");

  TemporaryDirectory dov;
  EXPECT_EQ(HubDownloader::dovModelsHome({{"DOV_HOME", dov.path()}}), std::nullopt);
  fs::create_directories(dov / "models");
  writeFile(dov / "models/huggingface", "a plain file");
  EXPECT_EQ(HubDownloader::dovModelsHome({{"DOV_HOME", dov.path()}}), std::nullopt);
  fs::remove(dov / "models/huggingface");
  TemporaryDirectory target;
  fs::create_directory_symlink(target.path(), dov / "models/huggingface");
  EXPECT_EQ(HubDownloader::dovModelsHome({{"DOV_HOME", dov.path()}}), dov / "models/huggingface");
  EXPECT_EQ(HubDownloader::dovModelsHome({{"DOV_HOME", ""}}), HubDownloader::dovModelsHome({}));
}

TEST(HubDownloader, SnapshotRootsInSearchOrderWithoutRepeats) {
  TemporaryDirectory hf;
  TemporaryDirectory dov;
  const fs::path documents = "/documents/huggingface";
  const HubDownloader::Environment environment = {{"HF_HOME", hf.path()}, {"DOV_HOME", dov.path()}};

  EXPECT_EQ(HubDownloader::snapshotRoots(environment, documents, true), (Paths{hf / "snapshots", hf.path(), documents}));
  EXPECT_EQ(HubDownloader::snapshotRoots(environment, documents, false), (Paths{hf / "snapshots", hf.path()}));

  const fs::path models = dov / "models/huggingface";
  fs::create_directories(models);
  EXPECT_EQ(HubDownloader::snapshotRoots(environment, documents, true),
            (Paths{hf / "snapshots", hf.path(), models / "snapshots", models, documents}));
  EXPECT_EQ(HubDownloader::snapshotRoots({{"HF_HOME", models}, {"DOV_HOME", dov.path()}}, documents, false),
            (Paths{models / "snapshots", models}));

  // The same folder spelled with ".." counts once, in its first spelling.
  const fs::path roundabout = hf / "snapshots/../snapshots";
  EXPECT_EQ(deduplicated({roundabout, hf / "snapshots", hf.path(), hf / "."}), (Paths{roundabout, hf.path()}));
  EXPECT_EQ(HubDownloader::ownRoots("/m"), (Paths{"/m/snapshots", "/m"}));
}

TEST(HubDownloader, WeightTest) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;
    bool passes;
  };
  const Case cases[] = {
      {"non-empty model.safetensors", {{"model.safetensors", "w"}}, true},
      {"empty model.safetensors, another non-empty weights file",
       {{"model.safetensors", ""}, {"extra.safetensors", "w"}},
       true},
      {"only empty weights", {{"model.safetensors", ""}, {"extra.safetensors", ""}}, false},
      {"extension in capitals", {{"model.SAFETENSORS", "w"}}, false},
      {"index with every shard",
       {{"model.safetensors.index.json", R"({"metadata":{},"weight_map":{"a":"s1.safetensors","b":"s2.safetensors"}})"},
        {"s1.safetensors", "w"},
        {"s2.safetensors", "w"}},
       true},
      {"index naming a missing shard beats model.safetensors",
       {{"model.safetensors.index.json", R"({"weight_map":{"a":"s1.safetensors","b":"gone.safetensors"}})"},
        {"s1.safetensors", "w"},
        {"model.safetensors", "w"}},
       false},
      {"index naming an empty shard",
       {{"model.safetensors.index.json", R"({"weight_map":{"a":"s1.safetensors"}})"}, {"s1.safetensors", ""}},
       false},
      {"index of 0 bytes", {{"model.safetensors.index.json", ""}, {"model.safetensors", "w"}}, false},
      {"index with an empty weight map", {{"model.safetensors.index.json", R"({"weight_map":{}})"}}, false},
      {"index with a non-text shard", {{"model.safetensors.index.json", R"({"weight_map":{"a":1}})"}}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    TemporaryDirectory folder;
    for (const auto& [name, content] : c.files) writeFile(folder / name, content);
    EXPECT_EQ(hasWeights(folder.path()), c.passes) << c.what;
  }

  TemporaryDirectory linked;
  TemporaryDirectory elsewhere;
  writeFile(elsewhere / "real.bin", "weights");
  fs::create_symlink(elsewhere / "real.bin", linked / "model.safetensors");
  EXPECT_TRUE(hasWeights(linked.path())) << "links are followed";
  EXPECT_FALSE(hasWeights(linked / "missing"));
}

TEST(HubDownloader, TokenizerWish) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"*.safetensors"}, false},
      {{"*.safetensors", "config.json"}, false},
      {{"*.json"}, true},
      {{"Tokenizer*"}, true},
      {{"tokeni?er.*"}, true},
      {{"*.JSON"}, false},
      {{}, true},
  };
  for (const auto& [patterns, wanted] : cases) {
    EXPECT_EQ(wantsTokenizer(patterns), wanted) << (patterns.empty() ? "(empty)" : patterns.front());
  }
  TemporaryDirectory folder;
  makeSnapshot(folder.path());
  EXPECT_TRUE(isMaterialized(folder.path(), weightsOnly));
  EXPECT_FALSE(isMaterialized(folder.path(), {"*.json"}));
  writeFile(folder / "tokenizer_config.json", "");
  EXPECT_TRUE(isMaterialized(folder.path(), {"*.json"}));
}

TEST(HubDownloader, RevisionTest) {
  TemporaryDirectory recorded;
  makeSnapshot(recorded.path(), std::string(commit));
  TemporaryDirectory unrecorded;
  makeSnapshot(unrecorded.path());
  const std::string upper = "89ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const std::string other = "0000000000000000000000000000000000000000";
  const std::string nonHex = "89abcdef0123456789abcdef0123456789abcdeg";

  for (const std::optional<std::string>& anySnapshot : {std::optional<std::string>(), std::optional<std::string>("main"),
                                                        std::optional<std::string>(nonHex)}) {
    EXPECT_TRUE(matchesRevision(unrecorded.path(), anySnapshot)) << anySnapshot.value_or("(none)");
    EXPECT_FALSE(isCommit(anySnapshot));
  }
  // A short hash is a commit too: only a snapshot recorded at exactly that
  // text serves it, never one recorded at another or at no commit.
  EXPECT_FALSE(matchesRevision(unrecorded.path(), std::string("89abcdef")));
  EXPECT_FALSE(matchesRevision(recorded.path(), std::string("89abcdef")));
  EXPECT_TRUE(isShortHash(std::string("89abcdef")));
  EXPECT_FALSE(isShortHash(std::string("main")));
  EXPECT_TRUE(isCommit(upper));
  EXPECT_TRUE(isCommit("０１２３４５６７８９ＡＢＣＤＥＦａｂｃｄｅｆ0123456789abcdef01"));
  EXPECT_TRUE(matchesRevision(recorded.path(), std::string(commit)));
  EXPECT_TRUE(matchesRevision(recorded.path(), upper));
  EXPECT_FALSE(matchesRevision(recorded.path(), other));
  EXPECT_FALSE(matchesRevision(unrecorded.path(), std::string(commit)));

  TemporaryDirectory spaced;
  fs::create_directories(spaced / ".cache/huggingface/download");
  writeFile(spaced / ".cache/huggingface/download/config.json.metadata", "\n\r\n \t" + std::string(commit) + "  \netag\n");
  EXPECT_EQ(snapshotCommit(spaced.path()), commit);
  writeFile(spaced / ".cache/huggingface/download/config.json.metadata", "\xff\xfe\n");
  EXPECT_EQ(snapshotCommit(spaced.path()), std::nullopt);
}

TEST(HubDownloader, RootSearchTakesTheFirstAcceptableCandidate) {
  TemporaryDirectory first;
  TemporaryDirectory second;
  fs::create_directories(first / "models/org/model");
  writeFile(first / "models/org/model/config.json", "{}");  // no weights: skipped
  const auto good = makeSnapshot(second / "models/org/model", std::string(commit));

  EXPECT_EQ(HubDownloader::materializedSnapshot("org/model", std::nullopt, weightsOnly, {first.path(), second.path()}),
            good);
  EXPECT_EQ(HubDownloader::materializedSnapshot("org/model", "0000000000000000000000000000000000000000", weightsOnly,
                                                {first.path(), second.path()}),
            std::nullopt);
  EXPECT_EQ(HubDownloader::materializedSnapshot("../model", std::nullopt, weightsOnly, {second / "models/org"}),
            std::nullopt);
}

TEST(HubDownloader, LocalSnapshotAnswersOnceWithoutTheNetwork) {
  StandInServer hub;
  TemporaryDirectory base;
  TemporaryDirectory root;
  makeSnapshot(root / "models/org/model");
  const HubDownloader downloader(clientAt(base.path(), hub), Paths{root.path()});

  std::vector<hub::Progress> reports;
  const auto folder = downloader.download("org/model", std::nullopt, weightsOnly, false,
                                          [&](const hub::Progress& progress) { reports.push_back(progress); });
  EXPECT_EQ(folder, root / "models/org/model");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].totalUnitCount, 1);
  EXPECT_EQ(reports[0].completedUnitCount, 1);
  EXPECT_EQ(hub.requestCount(), 0u);

  // useLatest always asks the hub, even with a local copy at hand.
  try {
    downloader.download("org/model", std::nullopt, weightsOnly, true, nullptr);
    ADD_FAILURE() << "the hub was not asked";
  } catch (const hub::HubError& error) {
    EXPECT_EQ(error.kind(), hub::HubError::Kind::notFound);
  }
  EXPECT_EQ(hub.requests().at(0).path, "/api/models/org/model/revision/main");

  // An empty list of roots searches the client's own folder only.
  const HubDownloader ownOnly(clientAt(base.path(), hub), Paths{});
  EXPECT_THROW(ownOnly.download("org/model", std::nullopt, weightsOnly, false, nullptr), hub::HubError);
}

TEST(HubDownloader, FetchesWhatIsMissingAndFindsItLocallyNextTime) {
  StandInServer hub;
  hub.answer("GET", "/api/models/org/model/revision/" + std::string(commit),
             ScriptedAnswer::json(nlohmann::json{{"sha", commit},
                                                 {"siblings",
                                                  {{{"rfilename", "config.json"}},
                                                   {{"rfilename", "model.safetensors"}},
                                                   {{"rfilename", "tokenizer.json"}}}}}
                                      .dump()));
  const std::string resolve = "/org/model/resolve/" + std::string(commit) + "/";
  hub.answer("GET", resolve + "config.json", ScriptedAnswer::json("{}"));
  hub.answer("GET", resolve + "model.safetensors", ScriptedAnswer::text("weights"));
  TemporaryDirectory home;
  const HubDownloader downloader(clientAt(home / "snapshots", hub),
                                 HubDownloader::snapshotRoots(home.path(), {{"DOV_HOME", home / "no-dov"}}));

  std::vector<hub::Progress> reports;
  const auto folder = downloader.download("org/model", std::string(commit), weightsOnly, false,
                                          [&](const hub::Progress& progress) { reports.push_back(progress); });
  EXPECT_EQ(folder, home / "snapshots/models/org/model");
  EXPECT_EQ(snapshotCommit(folder), commit);
  EXPECT_FALSE(fs::exists(folder / "tokenizer.json"));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().fractionCompleted(), 1.0);

  hub.clearRequests();
  EXPECT_EQ(downloader.download("org/model", std::string(commit), weightsOnly, false, nullptr), folder);
  EXPECT_EQ(HubDownloader::materializedSnapshot("org/model", std::string(commit), weightsOnly,
                                                HubDownloader::ownRoots(home.path())),
            folder);
  EXPECT_EQ(hub.requestCount(), 0u);
}

TEST(HubDownloader, ModelsFolderDownloaderAndDefaultRootsFromTheEnvironment) {
  TemporaryDirectory home;
  const HubDownloader own(home.path());
  EXPECT_EQ(own.hub().settings().downloadBase, home / "snapshots");
  EXPECT_EQ(own.hub().settings().cache, std::nullopt);
  EXPECT_EQ(own.hub().settings().endpoint, HubClient::defaultEndpoint);
  EXPECT_EQ(own.hub().localRepoLocation("org/model"), home / "snapshots/models/org/model");
  const auto downloaded = makeSnapshot(home / "snapshots/models/org/model");
  EXPECT_EQ(own.download("org/model", std::nullopt, weightsOnly, false, nullptr), downloaded);

  // Without lookup roots the process environment is read at each lookup.
  TemporaryDirectory hf;
  TemporaryDirectory base;
  ::setenv("HF_HOME", hf.path().c_str(), 1);
  ::setenv("DOV_HOME", (hf / "no-dov").c_str(), 1);
  const HubDownloader defaults(HubDownloader::hub(base.path()), std::nullopt);
  const auto found = makeSnapshot(hf / "models/org/model");
  EXPECT_EQ(defaults.download("org/model", std::nullopt, weightsOnly, false, nullptr), found);
  ::unsetenv("HF_HOME");
  ::unsetenv("DOV_HOME");
}

}  // namespace
}  // namespace embedder
