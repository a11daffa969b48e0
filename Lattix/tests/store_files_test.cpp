#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"
#include "Lattix/files/AbandonedTemporaries.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/files/NodeIdentity.h"
#include "Lattix/records/Document.h"

#include <gtest/gtest.h>

#include <climits>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using kyr::testing::readFile;
using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;

// A data directory of its own and a logger whose lines the test reads.
class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    logger = std::make_shared<spdlog::logger>("store-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
    logger->set_pattern("%l %v");
    root = FilePersistence::configure(directory.path().string());
  }
  std::string log() const { return lines.str(); }

  TemporaryDirectory directory;
  std::ostringstream lines;
  std::shared_ptr<spdlog::logger> logger;
  fs::path root;
};

TEST_F(StoreFiles, ShardsAndPathSafetyOfDocumentIds) {
  const std::vector<std::pair<std::string, std::string>> shards = {{"", "c5"}, {"a", "2c"}, {"abc", "0b"}, {"a/b", "c1"}};
  for (const auto& [id, shard] : shards) EXPECT_EQ(DocumentFiles::shard(id), shard) << id;
  for (const char* name : {"0a", "ff", "00"}) EXPECT_TRUE(DocumentFiles::isShardName(name)) << name;
  for (const char* name : {"0A", "0g", "a", "abc"}) EXPECT_FALSE(DocumentFiles::isShardName(name)) << name;

  EXPECT_EQ(DocumentFiles::documentKey("a/b"), "documents/c1/a/b");
  EXPECT_EQ(DocumentFiles::partitionDataKey("a/b"), "documents/c1/a/b-parts");
  for (const std::string& id : std::vector<std::string>{"", "/etc/passwd", "a/../../x", "..", "./a", "a/./b", "a//b", "a/", "a\\b",
                               std::string("a\0b", 3)}) {
    EXPECT_FALSE(DocumentFiles::documentKey(id)) << id;
  }

  // A new document's files must fit a file name: its last segment with
  // "-parts" and the temporary name it is written under, its folders whole.
  const std::string longest(225, 'x');
  const std::string folder(255, 'f');
  for (const std::string& id : {longest, folder + "/" + longest}) EXPECT_EQ(DocumentFiles::documentIdFault(id), std::nullopt);
  EXPECT_EQ(DocumentFiles::documentIdFault(longest + "x"),
            "is too long to name a file (a segment of 226 bytes; at most 225 fit)");
  EXPECT_EQ(DocumentFiles::documentIdFault(folder + "f/x"),
            "is too long to name a file (a segment of 256 bytes; at most 255 fit)");
  std::string deep = "d";
  while (deep.size() < PATH_MAX) deep += "/seg";
  const auto tooDeep = DocumentFiles::documentIdFault(deep);
  ASSERT_TRUE(tooDeep);
  EXPECT_TRUE(tooDeep->starts_with("is too long to name a file (its path would hold ")) << *tooDeep;
  EXPECT_EQ(DocumentFiles::documentIdFault("a/../b"), "has an empty, \".\" or \"..\" segment");
  // Files filed under a longer id earlier stay reachable.
  EXPECT_TRUE(DocumentFiles::documentKey(longest + "xx"));
}

TEST_F(StoreFiles, WritesPrivateFilesAndRestoresThem) {
  Document document{"a/b", "u", "o", std::nullopt, std::chrono::system_clock::now(), kyr::LaneID("x")};
  FilePersistence file(*DocumentFiles::documentKey("a/b"), logger);
  ASSERT_TRUE(file.write(document));
  const auto path = root / "documents/c1/a/b";
  EXPECT_TRUE(readFile(path).starts_with("bplist00"));
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(path)->mode, 0600);
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(root / "documents/c1/a")->mode, 0700);
  EXPECT_EQ(kyr::PrivateFile::ownerAndMode(root / "documents")->mode, 0700);

  FilePersistence reread(*DocumentFiles::documentKey("a/b"), logger);
  const auto back = reread.restore<Document>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->laneId, kyr::LaneID("x"));
  EXPECT_TRUE(reread.hasRestored());

  FilePersistence missing("documents/00/none", logger);
  EXPECT_EQ(missing.restoreWithStatus<Document>().status, RestoreStatus::missing);
  EXPECT_EQ(log(), "");
}

TEST_F(StoreFiles, UnreadableFilesAreSetAsideNotOverwritten) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"empty", "", "empty failed to read data."},
      {"garbage", "not a property list", "garbage | error: The given data was not valid input"},
  };
  for (const auto& test : cases) {
    writeFile(root / test.label, test.bytes);
    FilePersistence file(test.label, logger);
    const auto restored = file.restoreWithStatus<Document>();
    EXPECT_EQ(restored.status, RestoreStatus::unusable) << test.label;
    EXPECT_NE(log().find(test.logged), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(root / test.label)) << test.label;
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(root)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(std::string(test.label) + ".corrupt-")) setAside = readFile(entry.path()) == test.bytes;
    }
    EXPECT_TRUE(setAside) << test.label;
  }
}

TEST_F(StoreFiles, AFailedWriteIsLoggedAndReturnsFalse) {
  writeFile(root / "documents", "a file where a folder belongs");
  FilePersistence file("documents/2c/a", logger);
  EXPECT_FALSE(file.write(Document{}));
  EXPECT_NE(log().find("error"), std::string::npos);
}

TEST_F(StoreFiles, SweepRemovesOnlyOldTopLevelSaves) {
  const auto now = fs::file_time_type::clock::now();
  struct Entry {
    fs::path path;
    std::chrono::seconds age;
    bool survives;
  };
  fs::create_directories(root / "sub");
  const std::vector<Entry> entries = {
      {root / "x.sb-young", std::chrono::seconds(599), true},
      {root / "x.sb-old", std::chrono::seconds(601), false},
      {root / "._x.sb-old", std::chrono::seconds(601), true},
      {root / "sub/x.sb-old", std::chrono::seconds(601), true},
      {root / "plain-old", std::chrono::seconds(601), true},
  };
  for (const auto& entry : entries) {
    writeFile(entry.path, "x");
    fs::last_write_time(entry.path, now - entry.age);
  }
  FilePersistence::removeAbandonedSaves(root, std::chrono::seconds(600));
  for (const auto& entry : entries) EXPECT_EQ(fs::exists(entry.path), entry.survives) << entry.path;
}

// The id of a process that has ended (a child that exited at once).
long endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(StoreFiles, TemporaryNamesOfAtomicReplacement) {
  const std::vector<std::pair<std::string, std::optional<long>>> names = {
      {".registry-X.4242.123456.tmp", 4242},
      {".a.b.7.0.tmp", 7},
      {"..hidden.1.2.tmp", 1},
      {"registry-X.4242.1.tmp", std::nullopt},  // no leading dot
      {".x.4242.tmp", std::nullopt},            // no random number
      {".x.42a.1.tmp", std::nullopt},
      {".x..1.tmp", std::nullopt},
      {".4242.1.tmp", std::nullopt},            // no name
      {".x.4242.1.tmp.bak", std::nullopt},
      {".x.4242.1.TMP", std::nullopt},
      {".tmp", std::nullopt},
      {"x.sb-1", std::nullopt},
  };
  for (const auto& [name, writer] : names) EXPECT_EQ(temporaryFileWriter(name), writer) << name;
}

TEST_F(StoreFiles, SweepRemovesTemporariesOfEndedOrStaleWritersOnly) {
  const auto ended = std::to_string(endedProcess());
  const auto self = std::to_string(::getpid());
  const auto now = fs::file_time_type::clock::now();
  struct Entry {
    std::string path;
    std::chrono::seconds age;
    bool survives;
  };
  const std::vector<Entry> entries = {
      {".registry-X." + ended + ".1.tmp", std::chrono::seconds(0), false},
      {"documents/ab/.doc." + ended + ".2.tmp", std::chrono::seconds(0), false},
      {"documents/ab/dir/.a.b." + ended + ".3.tmp", std::chrono::seconds(0), false},
      {".table-X." + self + ".4.tmp", std::chrono::seconds(599), true},  // a save of this process may be running
      {".graph-X." + self + ".5.tmp", std::chrono::seconds(601), false},
      {"registry-X", std::chrono::seconds(0), true},
      {"documents/ab/doc", std::chrono::seconds(0), true},
      {"documents/ab/doc." + ended + ".6.tmp", std::chrono::seconds(601), true},
      {"documents/ab/.x." + ended + ".7", std::chrono::seconds(601), true},
      // A document whose own id has the shape, with its partition data.
      {"documents/cd/.notes." + ended + ".8.tmp", std::chrono::seconds(601), true},
      {"documents/cd/.notes." + ended + ".8.tmp-parts", std::chrono::seconds(601), true},
  };
  for (const auto& entry : entries) {
    fs::create_directories((root / entry.path).parent_path());
    writeFile(root / entry.path, "x");
    fs::last_write_time(root / entry.path, now - entry.age);
  }
  // Neither a folder of that shape nor a link to a file is touched.
  fs::create_directories(root / ("documents/ef/.dir." + ended + ".9.tmp"));
  fs::create_symlink(root / "registry-X", root / (".link." + ended + ".10.tmp"));

  EXPECT_EQ(removeAbandonedTemporaries(root, std::chrono::seconds(600)), 4u);
  for (const auto& entry : entries) EXPECT_EQ(fs::exists(root / entry.path), entry.survives) << entry.path;
  EXPECT_TRUE(fs::is_directory(root / ("documents/ef/.dir." + ended + ".9.tmp")));
  EXPECT_TRUE(fs::is_symlink(root / (".link." + ended + ".10.tmp")));
  EXPECT_EQ(removeAbandonedTemporaries(root / "missing", std::chrono::seconds(600)), 0u);
}

TEST_F(StoreFiles, TheStoreSweepsItsDataDirectoryWhenItStarts) {
  const auto ended = std::to_string(endedProcess());
  const auto node = *Uuid::parse("CCCCCCCC-2222-3333-4444-555555555555");
  const auto leftover = root / (".registry-" + node.text() + "." + ended + ".1.tmp");
  const auto documentLeftover = root / "documents" / DocumentFiles::shard("doc") / (".doc." + ended + ".2.tmp");
  fs::create_directories(documentLeftover.parent_path());
  writeFile(leftover, "half a registry");
  writeFile(documentLeftover, "half a document");

  std::FILE* events = std::tmpfile();
  {
    Database database(node, DatabaseConfig{}, events);
    database.waitUntilInitialized();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(documentLeftover));
    EXPECT_TRUE(fs::exists(root / "node-id"));
  }
  std::fclose(events);
}

TEST_F(StoreFiles, ConfigureFallsBackToTheDefaultFolder) {
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(FilePersistence::configure(path).filename(), "lattix-db");
  }
  FilePersistence::configure(directory.path().string());
}

TEST_F(StoreFiles, NodeIdentityPersistsAndOverrides) {
  const auto first = NodeIdentity::load(std::nullopt, logger);
  EXPECT_NE(log().find("NodeIdentity: generated node-id " + first.nodeId.text()), std::string::npos);
  EXPECT_EQ(readFile(root / "node-id"), first.nodeId.text());
  EXPECT_EQ(NodeIdentity::load(std::nullopt, logger).nodeId, first.nodeId);

  writeFile(root / "node-id", first.nodeId.text() + "\n");
  EXPECT_EQ(NodeIdentity::load(std::nullopt, logger).nodeId, first.nodeId);
  writeFile(root / "node-id", "not a uuid");
  EXPECT_NE(NodeIdentity::load(std::nullopt, logger).nodeId, first.nodeId);

  const auto fixed = *Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  EXPECT_EQ(NodeIdentity::load(fixed, logger).nodeId, fixed);
  EXPECT_EQ(readFile(root / "node-id"), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

  const std::map<std::string, std::string> environment{{"LATTIX_NODE_ID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}};
  auto rejected = NodeIdentity::override("  not-a-uuid \n", environment);
  EXPECT_FALSE(rejected.uuid);
  EXPECT_EQ(rejected.rejected, "not-a-uuid");
  EXPECT_EQ(NodeIdentity::override("   ", environment).uuid, fixed);
  EXPECT_FALSE(NodeIdentity::override(std::nullopt, {}).uuid);
}

TEST_F(StoreFiles, FlatDocumentsFolderMovesIntoShardsAndResumes) {
  const auto documents = root / "documents";
  fs::create_directories(documents / "a");
  writeFile(documents / "a/b", "doc");
  writeFile(documents / "a/b-parts", "parts");
  writeFile(documents / "abc", "abc");
  writeFile(documents / "x.sb-123", "temp");
  writeFile(documents / ".DS_Store", "");
  EXPECT_TRUE(DocumentFiles::isFlat(documents));

  EXPECT_TRUE(DocumentFiles::shardFlatLayout(root, logger));
  EXPECT_EQ(readFile(documents / "c1/a/b"), "doc");
  EXPECT_EQ(readFile(documents / "c1/a/b-parts"), "parts");
  EXPECT_EQ(readFile(documents / "0b/abc"), "abc");
  EXPECT_FALSE(fs::exists(root / "documents-flat"));
  EXPECT_FALSE(DocumentFiles::isFlat(documents));
  EXPECT_NE(log().find("documents: 4 file(s) moved into shards"), std::string::npos);

  // An interrupted move resumes; a target already in place wins.
  fs::create_directories(root / "documents-flat");
  writeFile(root / "documents-flat/abc", "stale");
  writeFile(root / "documents-flat/new", "new");
  EXPECT_TRUE(DocumentFiles::shardFlatLayout(root, logger));
  EXPECT_NE(log().find("documents: resuming the move into shards"), std::string::npos);
  EXPECT_EQ(readFile(documents / "0b/abc"), "abc");
  EXPECT_EQ(readFile(documents / DocumentFiles::shard("new") / "new"), "new");

  fs::create_directories(documents / "notes");
  EXPECT_TRUE(DocumentFiles::isFlat(documents));
  EXPECT_FALSE(DocumentFiles::isFlat(root / "nothing-here"));
}

}  // namespace
}  // namespace lattix
