#include "Lattix/graph/GraphStore.h"
#include "Lattix/index/PartitionData.h"
#include "Lattix/index/PartitionIndex.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <random>

namespace lattix {
namespace {

// The keys of the dictionary at the top of `bytes`, in stored order.
std::vector<std::string> topKeys(const std::string& bytes) {
  std::vector<std::string> keys;
  platform::plist::Document document(bytes);
  document.root().object().forEach([&](std::string_view key, const platform::plist::Decoder&) { keys.emplace_back(key); });
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(StateCodingTest, GraphRoundTripsWithoutItsIndexesAndRebuildsThem) {
  GraphStore graph;
  RelationIn relation{"A", "uses", "B", std::vector<float>{0.5f, 0.25f}, std::vector<float>{1.0f}};
  graph.upsert({{{"A", "x"}, {"B", "x"}}, {relation}}, "d1");
  const auto bytes = platform::plist::encode(graph);
  EXPECT_EQ(bytes.substr(0, 8), "bplist00");
  EXPECT_EQ(topKeys(bytes), (std::vector<std::string>{"entities", "predicates", "relationships"}));
  EXPECT_EQ(platform::plist::decode<GraphStore>(bytes), graph);

  // Predicates missing from the file come back from the relationships.
  GraphStore withoutPredicates = GraphStore::fromFacts(graph.entities(), graph.relationships(), {});
  const auto restored = platform::plist::decode<GraphStore>(platform::plist::encode(withoutPredicates));
  ASSERT_EQ(restored.predicates().size(), 1u);
  EXPECT_FALSE(restored.predicates().begin()->second.embedding);
  EXPECT_EQ(restored.predicates().begin()->second.relationshipCount, 1);
}

TEST(StateCodingTest, GraphWithoutPredicatesKeyFailsToDecode) {
  struct Facts {
    void encode(platform::plist::Encoder& out) const {
      out.object().field("entities", GraphStore::EntityMap{}).field("relationships", GraphStore::RelationshipMap{});
    }
  };
  EXPECT_THROW(platform::plist::decode<GraphStore>(platform::plist::encode(Facts{})), platform::json::DecodeError);
}

TEST(StateCodingTest, TrainedIndexRoundTripsAndSearchesTheSame) {
  std::mt19937 engine(11);
  std::normal_distribution<float> noise;
  std::vector<Partition> partitions;
  for (int i = 0; i < 120; ++i) {
    Partition p;
    p.id = "p" + std::to_string(i);
    p.documentId = "doc";
    for (int j = 0; j < 64; ++j) p.embedding.push_back(noise(engine));
    partitions.push_back(std::move(p));
  }
  PartitionIndex index;
  RandomSource random(4);
  index.train(partitions, {"e1", "e2"}, random);
  index.setMetadata(std::vector<std::byte>{std::byte{1}, std::byte{2}});

  const auto bytes = platform::plist::encode(index);
  EXPECT_EQ(topKeys(bytes), (std::vector<std::string>{"entity_ids", "metadata", "pq", "slots"}));
  const auto back = platform::plist::decode<PartitionIndex>(bytes);
  EXPECT_EQ(back, index);
  const auto& query = partitions[7].embedding;
  EXPECT_EQ(back.search(query, 3, {}, true).result, index.search(query, 3, {}, true).result);

  // An untrained quantiser has no threshold key and reads back without one.
  const auto untrained = platform::plist::encode(PartitionIndex().pq());
  EXPECT_EQ(topKeys(untrained), (std::vector<std::string>{"codebookSize", "codebooks", "numSubvectors"}));
  EXPECT_FALSE(platform::plist::decode<PartitionQuantizer>(untrained).adaptiveThreshold());
}

TEST(StateCodingTest, QuantiserKeepsItsTrainingLengthAndOlderFilesDeriveIt) {
  std::mt19937 engine(12);
  std::normal_distribution<float> noise;
  const auto trained = [&](std::size_t dim) {
    std::vector<Partition> partitions(20);
    for (std::size_t i = 0; i < partitions.size(); ++i) {
      partitions[i].id = "p" + std::to_string(i);
      partitions[i].documentId = "doc";
      for (std::size_t j = 0; j < dim; ++j) partitions[i].embedding.push_back(noise(engine));
    }
    PartitionIndex index;
    RandomSource random(2);
    index.train(partitions, {}, random);
    return index;
  };
  // The quantiser as files written before the training length was kept
  // hold it: everything but "dimension".
  struct OlderIndex {
    const PartitionIndex& index;
    void encode(platform::plist::Encoder& out) const {
      const auto& pq = index.pq();
      std::vector<std::vector<std::vector<float>>> codebooks(pq.positionCount());
      for (std::size_t m = 0; m < pq.positionCount(); ++m) {
        for (std::size_t c = 0; c < pq.centroidCount(m); ++c) {
          const auto centroid = pq.centroid(m, c);
          codebooks[m].emplace_back(centroid.begin(), centroid.end());
        }
      }
      auto object = out.object();
      object.member("pq").object().field("numSubvectors", pq.numSubvectors()).field("codebookSize", pq.codebookSize())
          .field("codebooks", codebooks).field("adaptiveThreshold", pq.adaptiveThreshold());
      object.field("slots", index.slots()).field("entity_ids", index.entityIds());
    }
  };
  const auto answers = [](const PartitionIndex& index, std::size_t length) {
    return !index.searchWithScores(std::vector<float>(length, 0.0f), 1, {}).empty();
  };
  struct Case { std::size_t trained; std::size_t storedDimension; std::vector<std::size_t> answered, refused; };
  const std::vector<Case> cases = {
      {768, 768, {768}, {767, 769, 783}},
      {1000, 1000, {1000, 992}, {991, 1001}},
  };
  for (const auto& c : cases) {
    const auto index = trained(c.trained);
    EXPECT_EQ(index.pq().dimension(), c.trained);
    const auto back = platform::plist::decode<PartitionIndex>(platform::plist::encode(index));
    EXPECT_EQ(back, index);
    EXPECT_EQ(back.pq().dimension(), c.storedDimension);
    for (const auto length : c.answered) EXPECT_TRUE(answers(back, length)) << c.trained << ": " << length;
    for (const auto length : c.refused) EXPECT_FALSE(answers(back, length)) << c.trained << ": " << length;

    // Without the key the length is M × d: the whole of a 768 index, the
    // compared part of a 1000 one, which then answers 992 only.
    const auto older = platform::plist::decode<PartitionIndex>(platform::plist::encode(OlderIndex{index}));
    EXPECT_EQ(older.pq().dimension(), 16 * index.pq().subvectorLength());
    EXPECT_EQ(older.slots(), index.slots());
    EXPECT_TRUE(answers(older, 16 * index.pq().subvectorLength()));
    EXPECT_FALSE(answers(older, c.trained + 1));
    if (c.trained % 16 != 0) {
      EXPECT_FALSE(answers(older, c.trained));
    }
    EXPECT_EQ(older.searchWithScores(std::vector<float>(16 * index.pq().subvectorLength(), 0.5f), 3, {}),
              back.searchWithScores(std::vector<float>(16 * index.pq().subvectorLength(), 0.5f), 3, {}));
  }
}

TEST(StateCodingTest, PartitionDataKeysAndMediaTypes) {
  PartitionData record{"p1", "file:///tmp/a.txt", MediaType::image, "text", "Owner", std::nullopt};
  const auto bytes = platform::plist::encode(record);
  EXPECT_EQ(topKeys(bytes), (std::vector<std::string>{"data", "id", "media_type", "ownerId", "url"}));
  EXPECT_EQ(platform::plist::decode<PartitionData>(bytes), record);
  record.embedding = std::vector<std::byte>(8, std::byte{3});
  EXPECT_EQ(platform::plist::decode<PartitionData>(platform::plist::encode(record)), record);

  struct Raw {
    std::string mediaType;
    void encode(platform::plist::Encoder& out) const {
      out.object().field("id", "p").field("url", "u").field("ownerId", "o").field("data", "d").field("media_type", mediaType);
    }
  };
  EXPECT_EQ(platform::plist::decode<PartitionData>(platform::plist::encode(Raw{"code"})).mediaType, MediaType::code);
  EXPECT_THROW(platform::plist::decode<PartitionData>(platform::plist::encode(Raw{"IMAGE"})), platform::json::DecodeError);
}

TEST(StateCodingTest, PartitionJsonReadsMissingMediaTypeAsTextAndLowerCasesTheOwner) {
  const std::string head = R"({"id":"p","document_id":"d","url":"file:///a","embedding":[1.5],"text":"t")";
  struct Case {
    std::string rest;  // the keys after "text", then the closing brace
    std::optional<MediaType> mediaType;  // nothing: does not decode
    std::string ownerId;
  };
  const std::vector<Case> cases = {
      {R"(,"owner_id":"Ann"})", MediaType::text, "ann"},
      {R"(,"media_type":"code","owner_id":"ÄNN Ø"})", MediaType::code, "änn ø"},
      {R"(,"media_type":"image","owner_id":"ann"})", MediaType::image, "ann"},
      {R"(,"media_type":null,"owner_id":"ann"})", MediaType::text, "ann"},
      {R"(,"media_type":"Image","owner_id":"ann"})", std::nullopt, ""},
      {R"(,"media_type":"text"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto text = head + c.rest;
    if (!c.mediaType) {
      EXPECT_THROW(platform::json::decode<Partition>(text), platform::json::DecodeError) << text;
      continue;
    }
    const auto partition = platform::json::decode<Partition>(text);
    EXPECT_EQ(partition.mediaType, *c.mediaType) << text;
    EXPECT_EQ(partition.ownerId, c.ownerId) << text;
    EXPECT_FALSE(partition.compressedEmbedding);
    EXPECT_FALSE(partition.metadata);
  }

  // Writing keeps the owner as given; reading it back lower-cases it.
  Partition mixed{"p", "d", "file:///a", {}, std::vector<std::uint16_t>{3}, MediaType::image, "t", "Ann", std::nullopt};
  const auto written = platform::json::encode(mixed);
  EXPECT_NE(written.find(R"("owner_id":"Ann")"), std::string::npos) << written;
  auto lowered = mixed;
  lowered.ownerId = "ann";
  EXPECT_EQ(platform::json::decode<Partition>(written), lowered);
}

}  // namespace
}  // namespace lattix
