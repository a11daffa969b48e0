// Searches answer the same with the partition-record cache as without it:
// warm and cold, squeezed to a few documents, after updates and removals
// and after a restart; and it never answers with a removed or replaced
// document's records.
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/store/Database.h"

#include <gtest/gtest.h>

#include <random>

namespace lattix {
namespace {

constexpr std::size_t kDim = 16;
constexpr int kDocuments = 30;

// A vector near the centre of `cluster`, jittered by `jitter`.
std::vector<float> near(int cluster, std::uint64_t jitter) {
  std::mt19937_64 centres(static_cast<std::uint64_t>(cluster) + 1);
  std::mt19937_64 noise(jitter * 7919 + 13);
  std::normal_distribution<float> unit;
  std::vector<float> values(kDim);
  for (auto& x : values) x = unit(centres);
  for (auto& x : values) x += 0.2f * unit(noise);
  return values;
}

std::string documentId(int n) { return "doc-" + std::to_string(n); }

// Document n: four partitions near cluster n % 5, naming topic n % 5;
// `version` changes its texts and vectors.
BatchPutItem item(int n, int version) {
  BatchPutItem made;
  made.id = documentId(n);
  made.name = "name of " + made.id;
  for (int p = 0; p < 4; ++p) {
    const auto jitter = static_cast<std::uint64_t>(n * 100 + p * 10 + version);
    made.data.push_back({"embedding", EmbeddingOutput::floats(near(n % 5, jitter)), p});
    made.texts.push_back(made.id + " v" + std::to_string(version) + " part " + std::to_string(p));
  }
  made.graph.entities.push_back({"topic " + std::to_string(n % 5), "concept"});
  return made;
}

struct Answer {
  SearchResult found;
  friend bool operator==(const Answer& a, const Answer& b) {
    return a.found.data == b.found.data && a.found.adjustments == b.found.adjustments && a.found.trace == b.found.trace;
  }
};

class PartitionCache : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
  }
  void TearDown() override {
    database.reset();
    std::fclose(events);
  }

  void open(std::size_t cacheBytes) {
    database.reset();
    DatabaseConfig config;
    config.partitionCacheBytes = cacheBytes;
    database = std::make_unique<Database>(std::nullopt, config, events);
    database->waitUntilInitialized();
  }

  void file(std::vector<BatchPutItem> items) {
    database->enqueue(write_job::Put{std::move(items), DatabaseRequest::forOwner("o")});
    database->removeAll("nobody", DatabaseRequest::forOwner("nobody"));  // every queued write has run
  }

  // One search per cluster and per document, with and without the graph,
  // a topK and a media filter among them.
  std::vector<Answer> searchAll() const {
    std::vector<Answer> answers;
    for (int q = 0; q < kDocuments + 5; ++q) {
      SearchQuery query;
      query.text = "topic " + std::to_string(q % 5) + " question";
      query.vectors = {near(q % 5, 999'000 + static_cast<std::uint64_t>(q))};
      query.expand = q % 2 == 0;
      auto request = DatabaseRequest::forOwner("o");
      if (q % 3 == 0) request.topK = 5;
      if (q % 7 == 0) request.mediaType = MediaType::text;
      answers.push_back({database->search(query, request).found});
    }
    return answers;
  }

  std::set<std::string> textsFound(const std::vector<Answer>& answers) const {
    std::set<std::string> texts;
    for (const auto& answer : answers) {
      for (const auto& partition : answer.found.partitions()) texts.insert(partition.text);
    }
    return texts;
  }

  kyr::testing::TemporaryDirectory directory;
  std::FILE* events = nullptr;
  std::unique_ptr<Database> database;
};

TEST_F(PartitionCache, SearchesAnswerAlikeWithAndWithoutTheCache) {
  constexpr std::size_t cached = std::size_t{64} << 20;
  constexpr std::size_t uncached = 0;
  constexpr std::size_t squeezed = 16 * 1024;  // a few documents at a time

  open(cached);
  std::vector<BatchPutItem> corpus;
  for (int n = 0; n < kDocuments; ++n) corpus.push_back(item(n, 0));
  file(std::move(corpus));
  const auto filed = searchAll();
  EXPECT_EQ(searchAll(), filed);
  ASSERT_FALSE(textsFound(filed).empty());

  // Replace a few documents and remove others, on the cached store.
  file({item(3, 1), item(8, 1), item(13, 1)});
  for (const int n : {4, 9, 14}) database->remove(documentId(n), std::nullopt, "o", kyr::LaneID::unscoped());
  const auto changed = searchAll();
  const auto texts = textsFound(changed);
  for (const auto& text : texts) {
    for (const int n : {3, 8, 13}) EXPECT_FALSE(text.starts_with(documentId(n) + " v0")) << text;
    for (const int n : {4, 9, 14}) EXPECT_FALSE(text.starts_with(documentId(n) + " ")) << text;
  }
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("doc-3 v1"); }));

  struct Case {
    const char* name;
    std::size_t bytes;
  };
  for (const auto& c : {Case{"uncached after a restart", uncached}, Case{"cold, then warm cache", cached},
                        Case{"squeezed cache", squeezed}}) {
    open(c.bytes);
    EXPECT_EQ(searchAll(), changed) << c.name;
    EXPECT_EQ(searchAll(), changed) << c.name << ", again";
  }
}

}  // namespace
}  // namespace lattix
