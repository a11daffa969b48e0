// Listing and downloading repositories from a loopback stand-in of the hub.
#include "hub/DownloadRecord.h"
#include "hub/HubClient.h"
#include "hub/HubError.h"

#include "Kyr/testing/TemporaryDirectory.h"
#include "http/testing/StandInServer.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Hex.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace hub {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedAnswer;
using http::testing::StandInServer;
using kyr::testing::readFile;
using kyr::testing::TemporaryDirectory;

constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";
const std::string weights = "safetensors bytes";
const std::string config = R"({"model_type":"bert"})";

std::string sha256Hex(std::string_view text) {
  return platform::crypto::hexEncode(platform::crypto::sha256(platform::crypto::bytesOf(text)));
}

// A stand-in hub holding org/model at `commit`: config.json, the weights in
// large-file storage, and a README.
struct FakeHub {
  StandInServer server;

  FakeHub() {
    listing(nlohmann::json::array({
        {{"rfilename", "config.json"}, {"size", config.size()}},
        {{"rfilename", "model.safetensors"},
         {"size", weights.size()},
         {"lfs", {{"sha256", sha256Hex(weights)}, {"size", weights.size()}}}},
        {{"rfilename", "README.md"}, {"size", 5}},
    }));
    file("config.json", ScriptedAnswer::json(config).withHeader("ETag", "\"aaaa1111\""));
    file("model.safetensors",
         ScriptedAnswer::text(weights).withHeader("X-Linked-Etag", "\"" + sha256Hex(weights) + "\""));
    file("README.md", ScriptedAnswer::text("hello"));
  }

  void listing(const nlohmann::json& siblings, std::string sha = commit) {
    server.answer("GET", "/api/models/org/model/revision/main",
                  ScriptedAnswer::json(nlohmann::json{{"sha", sha}, {"siblings", siblings}}.dump()));
  }
  void file(const std::string& name, ScriptedAnswer answer) {
    server.answer("GET", "/org/model/resolve/" + std::string(commit) + "/" + name, std::move(answer));
  }
  std::size_t fileRequests() const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path.find("/resolve/") != std::string::npos;
    return count;
  }
  HubClient client(const fs::path& base, std::optional<fs::path> cache = std::nullopt) const {
    return HubClient({.downloadBase = base, .cache = cache, .token = "secret-token", .endpoint = server.baseUrl()});
  }
};

ScriptedAnswer redirect(unsigned status, const std::string& location) {
  return ScriptedAnswer::text("", status).withHeader("Location", location);
}

HubError::Kind kindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const HubError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no HubError";
  return HubError::Kind::fileSystem;
}

TEST(HubClient, SnapshotFetchesTheMatchingFilesWithRecordsAndProgress) {
  FakeHub hub;
  TemporaryDirectory base;
  std::vector<Progress> reports;
  const auto folder = hub.client(base.path())
                          .snapshot("org/model", "main", {"*.safetensors", "config.json"},
                                    [&](const Progress& progress) { reports.push_back(progress); });

  EXPECT_EQ(folder, base.path() / "models" / "org" / "model");
  EXPECT_EQ(readFile(folder / "config.json"), config);
  EXPECT_EQ(readFile(folder / "model.safetensors"), weights);
  EXPECT_FALSE(fs::exists(folder / "README.md"));
  const auto record = DownloadRecord::read(folder, "config.json");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->commit, commit);
  EXPECT_EQ(record->etag, "aaaa1111");
  EXPECT_EQ(readFile(folder / ".cache/huggingface/download/config.json.metadata").substr(0, 41),
            std::string(commit) + "\n");

  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.front().completedUnitCount, 0);
  EXPECT_EQ(reports.back().completedUnitCount, static_cast<std::int64_t>(config.size() + weights.size()));
  EXPECT_EQ(reports.back().fractionCompleted(), 1.0);

  for (const auto& request : hub.server.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-token") << request.target;
  }
  EXPECT_EQ(hub.server.requests().front().target, "/api/models/org/model/revision/main?blobs=true");

  // Files recorded at the current commit are not fetched again.
  hub.server.clearRequests();
  hub.client(base.path()).snapshot("org/model", "main", {"*.safetensors", "config.json"}, nullptr);
  EXPECT_EQ(hub.fileRequests(), 0u);
}

TEST(HubClient, FollowsRedirectsAndKeepsTheTokenToTheHub) {
  FakeHub hub;
  StandInServer storage;
  storage.answer("GET", "/blobs/weights", ScriptedAnswer::text(weights));
  hub.file("model.safetensors",
           redirect(302, storage.baseUrl() + "/blobs/weights"));
  hub.file("config.json", redirect(307, "/moved/config"));
  hub.server.answer("GET", "/moved/config", ScriptedAnswer::json(config));
  TemporaryDirectory base;

  const auto folder = hub.client(base.path()).snapshot("org/model", "main", {"*.safetensors", "config.json"}, nullptr);
  EXPECT_EQ(readFile(folder / "model.safetensors"), weights);
  EXPECT_EQ(readFile(folder / "config.json"), config);
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_EQ(storage.requests().front().header("Authorization"), std::nullopt);
  EXPECT_EQ(hub.server.requests().back().header("Authorization"), "Bearer secret-token");
}

TEST(HubClient, StatusesBecomeTheirErrorKinds) {
  const std::pair<unsigned, HubError::Kind> cases[] = {{401, HubError::Kind::authorizationRequired},
                                                       {403, HubError::Kind::authorizationRequired},
                                                       {404, HubError::Kind::notFound},
                                                       {500, HubError::Kind::httpStatus}};
  for (const auto& [status, kind] : cases) {
    FakeHub hub;
    hub.server.answer("GET", "/api/models/org/model/revision/main", ScriptedAnswer::json("{}", status));
    TemporaryDirectory base;
    try {
      hub.client(base.path()).listFiles("org/model", "main");
      ADD_FAILURE() << status;
    } catch (const HubError& error) {
      EXPECT_EQ(error.kind(), kind) << status;
      EXPECT_EQ(error.statusCode(), static_cast<int>(status));
      EXPECT_NE(std::string(error.what()).find("127.0.0.1"), std::string::npos) << error.what();
    }
  }
}

TEST(HubClient, RefusesNamesThatWouldLeaveTheRepositoryFolder) {
  for (const char* name : {"../escape.json", "/tmp/abs.json", "a\\b.json", "a/../../b.json", "..",
                           ".cache/huggingface/download/config.json.metadata"}) {
    FakeHub hub;
    hub.listing(nlohmann::json::array({{{"rfilename", "config.json"}}, {{"rfilename", name}}}));
    TemporaryDirectory base;
    EXPECT_EQ(kindOf([&] { hub.client(base.path()).snapshot("org/model", "main", {}, nullptr); }),
              HubError::Kind::invalidName)
        << name;
    EXPECT_EQ(hub.fileRequests(), 0u) << "nothing is fetched once a name is refused";
    EXPECT_FALSE(fs::exists(base.path() / "escape.json"));
  }
  FakeHub hub;
  TemporaryDirectory base;
  EXPECT_EQ(kindOf([&] { hub.client(base.path()).snapshot("../org", "main", {}, nullptr); }),
            HubError::Kind::invalidName);
  hub.listing(nlohmann::json::array(), "../../outside");
  EXPECT_EQ(kindOf([&] { hub.client(base.path()).listFiles("org/model", "main"); }),
            HubError::Kind::invalidResponse);
  hub.server.answer("GET", "/api/models/org/model/revision/main", ScriptedAnswer::json("[1,"));
  EXPECT_EQ(kindOf([&] { hub.client(base.path()).listFiles("org/model", "main"); }),
            HubError::Kind::invalidResponse);
}

TEST(HubClient, RefusesFilesThatDifferFromTheListingAndKeepsTheOldCopy) {
  struct Case {
    const char* what;
    std::string body;
  };
  for (const Case& c : {Case{"short", "safetensors"}, Case{"same size, other bytes", "SAFETENSORS BYTES"}}) {
    FakeHub hub;
    TemporaryDirectory base;
    const auto folder = base.path() / "models/org/model";
    fs::create_directories(folder);
    kyr::testing::writeFile(folder / "model.safetensors", "old");
    hub.file("model.safetensors", ScriptedAnswer::text(c.body));
    EXPECT_EQ(kindOf([&] { hub.client(base.path()).snapshot("org/model", "main", {"*.safetensors"}, nullptr); }),
              HubError::Kind::integrity)
        << c.what;
    EXPECT_EQ(readFile(folder / "model.safetensors"), "old") << c.what;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
  }
}

TEST(HubClient, KeepsFilesInTheSharedCacheLayoutAndReusesThem) {
  FakeHub hub;
  TemporaryDirectory first;
  TemporaryDirectory second;
  TemporaryDirectory cache;
  hub.client(first.path(), cache.path()).snapshot("org/model", "main", {"*.safetensors", "config.json"}, nullptr);

  const auto repo = cache.path() / "models--org--model";
  EXPECT_EQ(readFile(repo / "refs/main"), commit);
  const auto link = repo / "snapshots" / commit / "model.safetensors";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("../..") / "blobs" / sha256Hex(weights));
  EXPECT_EQ(readFile(link), weights);
  EXPECT_EQ(readFile(repo / "snapshots" / commit / "config.json"), config);

  hub.server.clearRequests();
  const auto folder =
      hub.client(second.path(), cache.path()).snapshot("org/model", "main", {"*.safetensors", "config.json"}, nullptr);
  EXPECT_EQ(hub.fileRequests(), 0u);
  EXPECT_EQ(readFile(folder / "model.safetensors"), weights);
  EXPECT_EQ(DownloadRecord::read(folder, "model.safetensors")->etag, sha256Hex(weights));
}

TEST(HubClient, ConcurrentSnapshotsOfOneRepositoryBothSucceed) {
  FakeHub hub;
  TemporaryDirectory base;
  TemporaryDirectory cache;
  const auto client = hub.client(base.path(), cache.path());
  std::vector<std::thread> downloads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    downloads.emplace_back([&] {
      try {
        client.snapshot("org/model", "main", {"*.safetensors", "config.json"}, nullptr);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& download : downloads) download.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(readFile(base.path() / "models/org/model/model.safetensors"), weights);
  EXPECT_EQ(readFile(cache.path() / "models--org--model/snapshots" / commit / "model.safetensors"), weights);
  std::size_t leftovers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(base.path())) {
    leftovers += entry.path().filename().string().starts_with(".model") ||
                 entry.path().filename().string().starts_with(".config");
  }
  EXPECT_EQ(leftovers, 0u) << "no temporary file is left behind";
}

TEST(HubClient, DefaultCacheFolderFollowsTheEnvironment) {
  const fs::path home = "/home/u";
  EXPECT_EQ(HubClient::defaultCacheFolder({}, home), "/home/u/.cache/huggingface/hub");
  EXPECT_EQ(HubClient::defaultCacheFolder({{"HF_HOME", ""}, {"HF_HUB_CACHE", ""}}, home),
            "/home/u/.cache/huggingface/hub");
  EXPECT_EQ(HubClient::defaultCacheFolder({{"HF_HOME", "/h"}}, home), "/h/hub");
  EXPECT_EQ(HubClient::defaultCacheFolder({{"HF_HOME", "/h"}, {"HF_HUB_CACHE", "/c"}}, home), "/c");
}

}  // namespace
}  // namespace hub
