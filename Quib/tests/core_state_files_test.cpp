#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Quib/core/FilePersistence.h"
#include "Quib/core/NodeIdentity.h"
#include "Quib/core/QuibCache.h"
#include "Quib/core/QuibRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace quib {
namespace {

namespace fs = std::filesystem;
using kyr::testing::readFile;
using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;
using ::testing::HasSubstr;

// A data directory of its own for each test, and a logger that keeps its lines.
class StateFiles : public testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure((home_ / "db").string());
    logger_ = std::make_shared<spdlog::logger>("state-files-test",
                                               std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
    logger_->set_level(spdlog::level::debug);
  }

  fs::path data() const { return home_ / "db"; }

  std::vector<std::string> asideFiles(const fs::path& folder, const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      auto file = entry.path().filename().string();
      if (file.starts_with(name + ".corrupt-")) found.push_back(file);
    }
    return found;
  }

  TemporaryDirectory home_;
  std::ostringstream lines_;
  std::shared_ptr<spdlog::logger> logger_;
};

QuibRegistry sampleRegistry(double earned) {
  QuibRegistry registry;
  registry.addEarnings({{"doc", earned}});
  return registry;
}

TEST_F(StateFiles, SavedValuesArePrivateBinaryListsThatSurviveARestart) {
  {
    QuibCache<QuibRegistry> cache(FilePersistence("orlanza/registry", logger_));
    EXPECT_TRUE(cache.load([] { return QuibRegistry{}; }).documentStats.empty());
    EXPECT_FALSE(fs::exists(data() / "orlanza" / "registry")) << "a default is not written until saved";
    for (int i = 1; i <= 20; ++i) cache.saveAsync(sampleRegistry(i));
  }  // the cache writes what is still waiting before it goes

  const auto file = data() / "orlanza" / "registry";
  EXPECT_TRUE(readFile(file).starts_with("bplist00"));
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(file)->mode, 0600);
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(data() / "orlanza")->mode, 0700);
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(data())->mode, 0700);

  QuibCache<QuibRegistry> restarted(FilePersistence("orlanza/registry", logger_));
  EXPECT_EQ(restarted.current(), std::nullopt);
  EXPECT_EQ(restarted.load([] { return QuibRegistry{}; }).documentStats.at("doc").totalEarned, 20.0)
      << "the last value saved wins";
}

TEST_F(StateFiles, SynchronousSaveIsNeverOvertakenByAnOlderBackgroundSave) {
  QuibCache<QuibRegistry> cache(FilePersistence("registry", logger_));
  cache.saveAsync(sampleRegistry(1));
  EXPECT_TRUE(cache.save(sampleRegistry(2)));
  cache.flush();
  EXPECT_EQ(FilePersistence("registry", logger_).restore<QuibRegistry>()->documentStats.at("doc").totalEarned, 2.0);
}

TEST_F(StateFiles, UnreadableFilesAreReportedAndKeptAside) {
  FilePersistence missing("registry", logger_);
  EXPECT_EQ(missing.restore<QuibRegistry>(), std::nullopt);
  EXPECT_EQ(lines_.str(), "") << "a missing file is not an error";

  writeFile(data() / "registry", "");
  EXPECT_EQ(missing.restore<QuibRegistry>(), std::nullopt);
  EXPECT_THAT(lines_.str(), HasSubstr("registry failed to read data."));

  writeFile(data() / "wallet_registry", "garbage, not a property list");
  FilePersistence garbage("wallet_registry", logger_);
  EXPECT_EQ(garbage.restore<QuibRegistry>(), std::nullopt);
  EXPECT_THAT(lines_.str(), HasSubstr("wallet_registry | error: "));
  auto aside = asideFiles(data(), "wallet_registry");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(data() / aside[0]), "garbage, not a property list");

  // The first save after that does not destroy what could not be read.
  EXPECT_TRUE(garbage.write(sampleRegistry(3)));
  EXPECT_EQ(readFile(data() / aside[0]), "garbage, not a property list");
  EXPECT_EQ(garbage.restore<QuibRegistry>()->documentStats.at("doc").totalEarned, 3.0);
}

TEST_F(StateFiles, ConfiguringExpandsTheHomeAndDefaultsToDocuments) {
  const char* previous = std::getenv("HOME");
  const std::string saved = previous ? previous : "";
  setenv("HOME", home_.path().c_str(), 1);
  EXPECT_EQ(FilePersistence::configure("~/elsewhere"), home_ / "elsewhere");
  EXPECT_TRUE(fs::is_directory(home_ / "elsewhere"));
  EXPECT_EQ(FilePersistence::configure(""), home_ / "Documents" / "quib-db");
  EXPECT_EQ(FilePersistence::configure(std::nullopt), home_ / "Documents" / "quib-db");
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(StateFiles, NodeIdentityIsKeptAcrossStarts) {
  auto first = NodeIdentity::load(logger_);
  EXPECT_THAT(lines_.str(), HasSubstr("NodeIdentity: generated node-id " + first.nodeId.text()));
  EXPECT_EQ(readFile(data() / "node-id"), first.nodeId.text());
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(data() / "node-id")->mode, 0600);
  EXPECT_EQ(NodeIdentity::load(logger_).nodeId, first.nodeId);

  std::string lower = first.nodeId.text();
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  writeFile(data() / "node-id", lower + "\n");
  EXPECT_EQ(NodeIdentity::load(logger_).nodeId, first.nodeId);
  EXPECT_EQ(readFile(data() / "node-id"), lower + "\n") << "a valid id is not rewritten";

  writeFile(data() / "node-id", "not-a-uuid");
  auto replaced = NodeIdentity::load(logger_);
  EXPECT_NE(replaced.nodeId, first.nodeId);
  EXPECT_EQ(readFile(data() / "node-id"), replaced.nodeId.text());
}

}  // namespace
}  // namespace quib
