// The on-device model store against a loopback hub: its model id rule,
// downloads shared per id, recorded failures, progress for loaders, and the
// refusals and deletions of removal.

#include "Quib/local/LocalModelStore.h"

#include "Kyr/testing/TemporaryDirectory.h"
#include "http/testing/StandInServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quib {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedAnswer;
using http::testing::StandInServer;
using kyr::testing::TemporaryDirectory;
using namespace std::chrono_literals;

constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";

// A hub holding org/model: configuration, tokenizer and weights; the
// weights answer after `weightsDelay`.
struct Hub {
  StandInServer server;

  explicit Hub(std::chrono::milliseconds weightsDelay = 0ms) {
    const nlohmann::json siblings = nlohmann::json::array({{{"rfilename", "config.json"}, {"size", 2}},
                                                          {{"rfilename", "tokenizer.json"}, {"size", 2}},
                                                          {{"rfilename", "model.safetensors"}, {"size", 7}},
                                                          {{"rfilename", "README.md"}, {"size", 5}}});
    server.answer("GET", "/api/models/org/model/revision/main",
                  ScriptedAnswer::json(nlohmann::json{{"sha", commit}, {"siblings", siblings}}.dump()));
    file("config.json", ScriptedAnswer::json("{}"));
    file("tokenizer.json", ScriptedAnswer::json("{}"));
    auto weights = ScriptedAnswer::text("weights");
    weights.delay = weightsDelay;
    file("model.safetensors", std::move(weights));
  }

  void file(const std::string& name, ScriptedAnswer answer) {
    server.answer("GET", "/org/model/resolve/" + std::string(commit) + "/" + name, std::move(answer));
  }
  std::size_t listings() const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path.starts_with("/api/models/");
    return count;
  }
};

struct Store {
  explicit Store(const Hub& hub)
      : logger(std::make_shared<spdlog::logger>("local", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines))),
        store(logger, directory.path() / "huggingface", {{"HOME", directory.path().string()}}, hub.server.baseUrl()) {}

  LocalModelDisk waitWhileDownloading(const std::string& id) {
    for (int i = 0; i < 500 && store.disk(id).kind == LocalModelDisk::Kind::downloading; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    return store.disk(id);
  }

  TemporaryDirectory directory;
  std::ostringstream lines;
  std::shared_ptr<spdlog::logger> logger;
  LocalModelStore store;
};

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(LocalModelID, AcceptsOneOwnerAndNameOfSafeCharacters) {
  const struct {
    const char* id;
    bool valid;
  } cases[] = {
      {"org/model", true},         {"Org9/Model-1.5_b", true}, {"0/a", true},
      {"org/team/model", false},   {"orgmodel", false},        {"/model", false},
      {"org/", false},             {"-org/model", false},      {"org/.model", false},
      {"org/mo..del", false},      {"o..rg/model", false},     {"org/model ", false},
      {"../model", false},         {"org/mödel", false},       {"", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(LocalModelStoreError::isModelID(test.id), test.valid) << test.id;
    if (!test.valid) {
      try {
        LocalModelStoreError::validated(test.id);
        ADD_FAILURE() << test.id;
      } catch (const LocalModelStoreError& error) {
        EXPECT_EQ(error.kind(), LocalModelStoreError::Kind::invalidID);
        EXPECT_EQ(std::string(error.what()), std::string(test.id) + " is not an on-device model id.");
      }
    }
  }
}

TEST(LocalModelStore, DownloadsOnceInTheBackgroundAndThenReportsTheSnapshotInstalled) {
  Hub hub(300ms);
  Store local(hub);
  EXPECT_EQ(local.store.disk("org/model"), LocalModelDisk::absent());

  local.store.download("org/model", std::nullopt);
  local.store.download("org/model", std::nullopt);
  EXPECT_EQ(local.store.disk("org/model").kind, LocalModelDisk::Kind::downloading);
  EXPECT_THROW(local.store.remove("org/model", {}, {}), LocalModelStoreError) << "still downloading";

  EXPECT_EQ(local.waitWhileDownloading("org/model"), LocalModelDisk::installed());
  EXPECT_EQ(hub.listings(), 1U);
  EXPECT_TRUE(fs::is_regular_file(local.directory.path() / "huggingface/snapshots/models/org/model/model.safetensors"));
  EXPECT_FALSE(fs::exists(local.directory.path() / "huggingface/snapshots/models/org/model/README.md"));

  // A complete snapshot serves every later request, whatever revision.
  local.store.download("org/model", "v2");
  EXPECT_EQ(local.store.disk("org/model"), LocalModelDisk::installed());
  EXPECT_EQ(hub.listings(), 1U);
  EXPECT_NE(local.lines.str().find("[local] fetched org/model"), std::string::npos);
}

TEST(LocalModelStore, RecordsAFailedDownloadUntilANewRequestClearsIt) {
  Hub hub;
  hub.file("model.safetensors", ScriptedAnswer::text("gone", 500));
  Store local(hub);

  local.store.download("org/model", std::nullopt);
  const auto failed = local.waitWhileDownloading("org/model");
  ASSERT_EQ(failed.kind, LocalModelDisk::Kind::failed);
  EXPECT_FALSE(failed.message.empty());
  EXPECT_NE(local.lines.str().find("[local] fetch org/model failed: "), std::string::npos);

  hub.file("model.safetensors", ScriptedAnswer::text("weights"));
  local.store.download("org/model", std::nullopt);
  EXPECT_EQ(local.waitWhileDownloading("org/model"), LocalModelDisk::installed());

  EXPECT_THROW(local.store.download("org/../model", std::nullopt), LocalModelStoreError);
}

TEST(LocalModelStore, HandsLoadersTheSnapshotWithProgressThatNeverGoesBack) {
  Hub hub;
  Store local(hub);
  std::vector<std::int64_t> completed;
  const auto folder = local.store.download("org/model", std::nullopt, LocalModelStore::filePatterns(), false,
                                           [&](const hub::Progress& progress) {
                                             EXPECT_EQ(progress.totalUnitCount, 1000);
                                             completed.push_back(progress.completedUnitCount);
                                           });
  EXPECT_TRUE(fs::is_regular_file(folder / "config.json"));
  ASSERT_FALSE(completed.empty());
  EXPECT_TRUE(std::is_sorted(completed.begin(), completed.end()));
  EXPECT_EQ(completed.back(), 1000);

  Hub missing;
  missing.server.answer("GET", "/api/models/org/model/revision/main", ScriptedAnswer::json("{}", 404));
  Store failing(missing);
  EXPECT_ANY_THROW(failing.store.download("org/model", std::nullopt, LocalModelStore::filePatterns(), false, {}));
  EXPECT_EQ(failing.store.disk("org/model").kind, LocalModelDisk::Kind::failed);
}

TEST(LocalModelStore, RemovesEverySnapshotFolderUnlessTheModelIsKeptOrInUse) {
  Hub hub;
  Store local(hub);
  const auto home = local.directory.path() / "huggingface";
  const std::vector<fs::path> folders{home / "hub/models--org--model", home / "snapshots/models/org/model",
                                      home / "models/org/model"};
  for (const auto& folder : folders) writeFile(folder / "config.json", "{}");
  writeFile(home / "models/org/other/config.json", "{}");

  const struct {
    const char* what;
    std::set<std::string> inUse;
    std::set<std::string> kept;
    LocalModelStoreError::Kind refusal;
    const char* message;
  } refusals[] = {
      {"kept, other letter case", {}, {"Org/Model"}, LocalModelStoreError::Kind::keptModel,
       "org/model is one the Morvane Intelligence Index runs and stays on this Mac."},
      {"kept and in use", {"org/model"}, {"org/model"}, LocalModelStoreError::Kind::keptModel, nullptr},
      {"in use", {"org/model"}, {}, LocalModelStoreError::Kind::inUse,
       "org/model is the on-device model in use; choose another before removing it."},
  };
  for (const auto& test : refusals) {
    try {
      local.store.remove("org/model", test.inUse, test.kept);
      ADD_FAILURE() << test.what;
    } catch (const LocalModelStoreError& error) {
      EXPECT_EQ(error.kind(), test.refusal) << test.what;
      if (test.message) {
        EXPECT_EQ(std::string(error.what()), test.message) << test.what;
      }
    }
  }
  for (const auto& folder : folders) EXPECT_TRUE(fs::exists(folder)) << folder;

  local.store.remove("org/model", {"org/other"}, {"org/kept"});
  for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_TRUE(fs::exists(home / "models/org/other/config.json"));
  EXPECT_NE(local.lines.str().find("[local] removed " + folders.front().string()), std::string::npos);

  EXPECT_NO_THROW(local.store.remove("org/nothing", {}, {})) << "nothing to delete";
  EXPECT_THROW(local.store.remove("org/../x", {}, {}), LocalModelStoreError);
}

}  // namespace
}  // namespace quib
