#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/journal/JournalFraming.h"
#include "Lattix/store/journal/JournaledWrite.h"
#include "Lattix/store/journal/WriteJournal.h"
#include "Lattix/store/queue/WriteBacklog.h"
#include "Lattix/store/queue/WriteBacklogFullError.h"
#include "platform/json/Errors.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

namespace lattix {
namespace {

namespace fs = std::filesystem;
using journal::SegmentScan;

std::shared_ptr<spdlog::logger> quietLogger() {
  return std::make_shared<spdlog::logger>("journal-test", std::make_shared<spdlog::sinks::null_sink_mt>());
}

std::string segmentOf(const std::vector<std::string>& payloads) {
  std::string bytes(journal::segmentMagic);
  std::uint64_t number = 1;
  for (const auto& payload : payloads) journal::appendRecord(bytes, number++, payload);
  return bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<WriteJournal::Record> recoverAll(WriteJournal& journal) {
  return journal.recover([](const WriteJournal::Record&) { return true; });
}

std::vector<std::string> payloadsOf(const std::vector<WriteJournal::Record>& records) {
  std::vector<std::string> payloads;
  for (const auto& record : records) payloads.push_back(record.payload);
  return payloads;
}

TEST(JournalFraming, ACutAnywhereInTheLastRecordLosesOnlyThatRecord) {
  const auto whole = segmentOf({"first", "second", "third record"});
  const auto twoRecords = segmentOf({"first", "second"}).size();
  for (std::size_t cut = twoRecords + 1; cut < whole.size(); ++cut) {
    const auto scan = journal::scanSegment(std::string_view(whole).substr(0, cut));
    EXPECT_EQ(scan.ending, SegmentScan::Ending::tornTail) << "cut at " << cut;
    ASSERT_EQ(scan.records.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(scan.records[1].payload, "second");
    EXPECT_EQ(scan.records[1].number, 2u);
  }
  const auto scan = journal::scanSegment(whole);
  EXPECT_EQ(scan.ending, SegmentScan::Ending::clean);
  EXPECT_EQ(scan.records.size(), 3u);
}

TEST(JournalFraming, DamageBeforeTheEndOrAForeignHeaderDoesNotDecode) {
  struct Case {
    std::string name;
    std::string bytes;
    SegmentScan::Ending ending;
    std::size_t records;
  };
  auto damagedFirst = segmentOf({"first", "second"});
  damagedFirst[journal::segmentMagic.size() + journal::recordHeaderSize] ^= 0x20;
  auto damagedLast = segmentOf({"first", "second"});
  damagedLast.back() ^= 0x20;
  auto damagedNumber = segmentOf({"first", "second"});
  damagedNumber[journal::segmentMagic.size() + 8] ^= 0x01;
  const std::vector<Case> cases{
      {"empty file", "", SegmentScan::Ending::clean, 0},
      {"header only", std::string(journal::segmentMagic), SegmentScan::Ending::clean, 0},
      {"torn header", std::string(journal::segmentMagic.substr(0, 3)), SegmentScan::Ending::tornTail, 0},
      {"foreign header", "NOTAJOURNAL-FILE", SegmentScan::Ending::corrupt, 0},
      {"damaged first record", damagedFirst, SegmentScan::Ending::corrupt, 0},
      {"damaged record number", damagedNumber, SegmentScan::Ending::corrupt, 0},
      {"damaged last record", damagedLast, SegmentScan::Ending::tornTail, 1},
  };
  for (const auto& c : cases) {
    const auto scan = journal::scanSegment(c.bytes);
    EXPECT_EQ(scan.ending, c.ending) << c.name;
    EXPECT_EQ(scan.records.size(), c.records) << c.name;
  }
}

TEST(JournalFraming, ChecksumIsCrc32c) {
  // The standard check value of CRC-32C.
  EXPECT_EQ(journal::crc32c("123456789"), 0xE3069283u);
}

class WriteJournalTest : public ::testing::Test {
 protected:
  fs::path folder() const { return directory.path() / "journal"; }

  kyr::testing::TemporaryDirectory directory;
};

TEST_F(WriteJournalTest, ATornLastRecordIsIgnoredAndNumberingGoesOnPastIt) {
  {
    WriteJournal journal(folder(), quietLogger());
    recoverAll(journal);
    for (const auto* payload : {"one", "two", "three"}) journal.append(payload, WriteJournal::Durability::synced);
  }
  const auto segments = WriteJournal(folder(), quietLogger()).segmentFiles();
  ASSERT_EQ(segments.size(), 1u);
  const auto bytes = readFile(segments[0]);
  writeFile(segments[0], bytes.substr(0, bytes.size() - 2));

  {
    WriteJournal journal(folder(), quietLogger());
    EXPECT_EQ(payloadsOf(recoverAll(journal)), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(journal.append("four", WriteJournal::Durability::synced), 3u);
  }
  EXPECT_TRUE(fs::exists(segments[0])) << "a torn segment is still read, not set aside";
  WriteJournal journal(folder(), quietLogger());
  EXPECT_EQ(payloadsOf(recoverAll(journal)), (std::vector<std::string>{"one", "two", "four"}));
}

TEST_F(WriteJournalTest, ASegmentThatDoesNotDecodeIsSetAsideNeverDeleted) {
  {
    WriteJournal journal(folder(), quietLogger());
    recoverAll(journal);
    for (const auto* payload : {"one", "two", "three"}) journal.append(payload, WriteJournal::Durability::synced);
  }
  const auto segment = WriteJournal(folder(), quietLogger()).segmentFiles().at(0);
  auto bytes = readFile(segment);
  bytes[journal::segmentMagic.size() + journal::recordHeaderSize * 2 + 4] ^= 0x40;  // inside "two"
  writeFile(segment, bytes);

  WriteJournal journal(folder(), quietLogger());
  EXPECT_EQ(payloadsOf(recoverAll(journal)), (std::vector<std::string>{"one"}));
  EXPECT_FALSE(fs::exists(segment));
  std::vector<fs::path> setAside;
  for (const auto& entry : fs::directory_iterator(folder())) {
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) setAside.push_back(entry.path());
  }
  ASSERT_EQ(setAside.size(), 1u);
  EXPECT_EQ(readFile(setAside[0]), bytes);

  // Releasing everything later never touches what was set aside.
  journal.append("five", WriteJournal::Durability::synced);
  journal.release(journal.lastNumber());
  EXPECT_TRUE(fs::exists(setAside[0]));
}

TEST_F(WriteJournalTest, ARecordItsReaderRefusesSetsItsSegmentAside) {
  {
    WriteJournal journal(folder(), quietLogger());
    recoverAll(journal);
    journal.append("good", WriteJournal::Durability::synced);
    journal.append("not a write", WriteJournal::Durability::synced);
  }
  WriteJournal journal(folder(), quietLogger());
  const auto records = journal.recover([](const WriteJournal::Record& record) { return record.payload == "good"; });
  EXPECT_EQ(payloadsOf(records), (std::vector<std::string>{"good"}));
  EXPECT_TRUE(journal.segmentFiles().empty());
}

TEST_F(WriteJournalTest, ConcurrentSyncedAppendsAreAllKeptUnderDistinctNumbersInPrivateFiles) {
  constexpr int writers = 16;
  constexpr int perWriter = 40;
  std::set<std::uint64_t> numbers;
  std::mutex numbersLock;
  {
    WriteJournal journal(folder(), quietLogger());
    recoverAll(journal);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back([&, w] {
        for (int i = 0; i < perWriter; ++i) {
          const auto number =
              journal.append("w" + std::to_string(w) + "-" + std::to_string(i), WriteJournal::Durability::synced);
          std::lock_guard guard(numbersLock);
          numbers.insert(number);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // A buffered record rides along with the next write.
    journal.append("buffered", WriteJournal::Durability::buffered);
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(writers * perWriter));

  struct stat status {};
  ASSERT_EQ(::stat(folder().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  WriteJournal journal(folder(), quietLogger());
  for (const auto& segment : journal.segmentFiles()) {
    ASSERT_EQ(::stat(segment.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  const auto records = recoverAll(journal);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(writers * perWriter + 1));
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].number, records[i].number);
}

TEST_F(WriteJournalTest, ReleaseDeletesOnlySegmentsWhoseRecordsAreAllReleased) {
  WriteJournal journal(folder(), quietLogger());
  recoverAll(journal);
  journal.append("one", WriteJournal::Durability::synced);
  journal.append("two", WriteJournal::Durability::synced);
  journal.release(0);  // seals the first segment, deletes nothing
  journal.append("three", WriteJournal::Durability::synced);
  EXPECT_EQ(journal.segmentFiles().size(), 2u);

  journal.release(1);  // "two" shares the first segment: it stays
  EXPECT_EQ(journal.segmentFiles().size(), 2u);
  journal.release(2);
  EXPECT_EQ(journal.segmentFiles().size(), 1u);

  WriteJournal reopened(folder(), quietLogger());
  EXPECT_EQ(payloadsOf(recoverAll(reopened)), (std::vector<std::string>{"three"}));
}

TEST(JournalEntryCoding, EveryKindOfWriteComesBackAsItWasRecorded) {
  BatchPutItem item;
  item.id = "doc/one";
  item.data.push_back({"embedding", EmbeddingOutput::floats({0.1f, -3.4028235e38f, 1e-45f, 0.0f}), 0});
  item.data.push_back({"embedding", EmbeddingOutput::base64("AACAPwAAAEA="), 1});
  item.texts = {"first text", "second \u00e9 text"};
  item.graph.entities.push_back({"Lattix", "concept"});
  item.graph.relationships.push_back({"a", "knows", "b", std::vector<float>{0.5f}, std::nullopt});
  item.needsExtraction = true;
  item.mediaType = MediaType::code;
  item.update = DatabaseUpdate{"old-doc", DatabaseUpdate::Operation::remove};
  item.name = "One";
  item.metadata = std::vector<std::byte>{std::byte{0}, std::byte{255}};
  item.partitions = std::vector<BatchPutItem::PartitionOverride>{{"https://x/1", true}, {std::nullopt, false}};
  item.sequence = 42;

  DatabaseRequest request = DatabaseRequest::forOwner("Owner-1", kyr::LaneID("lane-a"));
  Group group;
  group.id = "g1";
  group.label = "Group one";
  group.ownerId = "Owner-1";
  request.group = group;
  request.requestID = "req";

  const std::vector<JournalEntry> entries{
      {std::nullopt, journaled::Put{{item}, request}},
      {7, journaled::Put{{item}, request}},
      {std::nullopt, journaled::RemoveBatch{{{"d1", "o1"}, {"d2", "o2"}}, kyr::LaneID("lane-b")}},
      {std::nullopt, journaled::RemoveDocument{"d3", group, "o3", kyr::LaneID("")}},
      {std::nullopt, journaled::RemoveAll{"o4", request}},
      {std::nullopt, journaled::RemoveGroups{{"g1", "g2"}, "o5", kyr::LaneID("lane-c")}},
      {std::nullopt, journaled::LinkOwners{{"d5"}, request}},
      {std::nullopt, journaled::Clear{kyr::LaneID("lane-d")}},
  };
  for (const auto& entry : entries) {
    const auto decoded = decodeJournalEntry(encodeJournalEntry(entry));
    EXPECT_EQ(decoded.supersedes, entry.supersedes);
    ASSERT_EQ(decoded.write.index(), entry.write.index());
    // Re-encoding what was decoded gives the same bytes: nothing was lost.
    EXPECT_EQ(encodeJournalEntry(decoded), encodeJournalEntry(entry));
  }
  const auto put = std::get<journaled::Put>(decodeJournalEntry(encodeJournalEntry(entries[0])).write);
  EXPECT_EQ(put.request.lane, kyr::LaneID("lane-a"));
  ASSERT_EQ(put.items.size(), 1u);
  EXPECT_EQ(put.items[0].data, item.data);
  EXPECT_EQ(put.items[0].graph, item.graph);
  EXPECT_EQ(put.items[0].sequence, 42u);
  EXPECT_EQ(put.items[0].metadata, item.metadata);
  EXPECT_EQ(put.items[0].partitions->at(0).url, "https://x/1");

  EXPECT_THROW(decodeJournalEntry(R"({"kind":"rename"})"), platform::json::DecodeError);
  EXPECT_THROW(decodeJournalEntry("not json"), platform::json::DecodeError);
}

TEST(WriteBacklogTest, AFullBacklogRefusesAfterTheWaitAndAdmitsOnceRoomComesFree) {
  WriteBacklog backlog(3, std::chrono::milliseconds(30));
  backlog.reserve(2);
  backlog.open(1, 2);
  backlog.reserve(1);
  backlog.open(2, 1);
  try {
    backlog.reserve(1);
    FAIL() << "a full backlog admitted a write";
  } catch (const WriteBacklogFullError& full) {
    EXPECT_EQ(full.retryAfter(), std::chrono::seconds(1));
    EXPECT_NE(std::string(full.what()).find("3 document(s) are waiting"), std::string::npos) << full.what();
  }
  std::thread freeing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    backlog.close(1);
  });
  backlog.reserve(2);  // waits for the close
  freeing.join();
  EXPECT_EQ(backlog.documents(), 3u);
  EXPECT_EQ(backlog.oldestOpen(), 2u);

  // Awaited writes carry no documents and are never held back.
  backlog.reserve(0);

  // A stranded ticket frees its room but keeps its record wanted.
  backlog.strand(2);
  EXPECT_EQ(backlog.oldestOpen(), 2u);
  EXPECT_EQ(backlog.documents(), 2u);
}

TEST(WriteBacklogTest, AnEmptyBacklogAdmitsAWriteLargerThanTheLimit) {
  WriteBacklog backlog(3, std::chrono::milliseconds(0));
  backlog.reserve(10);
  EXPECT_THROW(backlog.reserve(1), WriteBacklogFullError);
  backlog.unreserve(10);
  backlog.reserve(1);
}

}  // namespace
}  // namespace lattix
