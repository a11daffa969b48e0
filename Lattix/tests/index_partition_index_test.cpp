#include "Lattix/index/PartitionIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace lattix {
namespace {

// An index over 16 one-component positions whose centroid c lies at
// `values[c]`; a zero query is then `values[code]` away per position.
PartitionIndex indexWithSlots(const std::vector<std::vector<std::uint16_t>>& codeLists, std::vector<float> values,
                              std::optional<float> threshold) {
  std::vector<std::vector<float>> centroids;
  for (const float v : values) centroids.push_back({v});
  const auto pq = PartitionQuantizer::fromCodebooks(16, static_cast<std::int64_t>(values.size()),
                                                    std::vector(16, centroids), threshold);
  std::vector<PartitionSlot> slots;
  for (std::size_t i = 0; i < codeLists.size(); ++i) {
    std::optional<std::vector<std::uint16_t>> codes;
    if (!codeLists[i].empty()) codes = codeLists[i];
    slots.push_back({"p" + std::to_string(i), "doc", codes});
  }
  return PartitionIndex::fromStored(pq, slots, {"e1"}, std::vector<std::byte>{std::byte{7}});
}

std::vector<std::uint16_t> firstCode(std::uint16_t code) {
  std::vector<std::uint16_t> codes(16, 0);
  codes[0] = code;
  return codes;
}

std::vector<std::string> ids(const ResultGroup& group) {
  std::vector<std::string> result;
  for (const auto& p : group.partitions) result.push_back(p.id);
  return result;
}

const std::vector<float> zeroQuery(16, 0.0f);

TEST(PartitionIndexTest, TopKKeepsLaterSlotsFirstAmongEqualDistancesButNeverAdmitsATieWhenFull) {
  // Distances 2, 1, 1 with k = 2: the third slot, then the second.
  auto index = indexWithSlots({firstCode(2), firstCode(1), firstCode(1)}, {0, 1, 2}, 100.0f);
  auto outcome = index.search(zeroQuery, 2, {}, false);
  EXPECT_EQ(ids(outcome.result), (std::vector<std::string>{"p2", "p1"}));
  EXPECT_EQ(outcome.result.scores, (std::vector<float>{1, 1}));

  // A full list [1, 2] does not admit a further 2.
  index = indexWithSlots({firstCode(1), firstCode(2), firstCode(2)}, {0, 1, 2}, 100.0f);
  EXPECT_EQ(ids(index.search(zeroQuery, 2, {}, false).result), (std::vector<std::string>{"p0", "p1"}));

  // A slot without codes is never a candidate.
  index = indexWithSlots({{}, firstCode(2)}, {0, 1, 2}, 100.0f);
  EXPECT_EQ(ids(index.search(zeroQuery, 5, {}, false).result), std::vector<std::string>{"p1"});
}

TEST(PartitionIndexTest, ScanOfManySlotsMatchesOneRunningSumPerSlotWithTheTieRules) {
  // 203 slots (not a whole number of the scan's blocks), every seventh
  // without codes, table values small integers and halves so that many
  // distances tie and the admission rules decide the order.
  std::mt19937 engine(17);
  std::uniform_int_distribution<int> pick(0, 3);
  const std::vector<float> values = {0.0f, 0.5f, 1.0f, 3.0f};
  std::vector<std::vector<std::uint16_t>> codeLists;
  for (int i = 0; i < 203; ++i) {
    std::vector<std::uint16_t> codes;
    if (i % 7 != 3) {
      for (int m = 0; m < 16; ++m) codes.push_back(static_cast<std::uint16_t>(pick(engine)));
    }
    codeLists.push_back(std::move(codes));
  }
  const auto index = indexWithSlots(codeLists, values, 1000.0f);

  for (const std::int64_t k : {1, 3, 10, 64, 500}) {
    // The rule as a reader states it: visit slots in order, skip those
    // without codes, keep a sorted list of at most k, insert before the
    // first entry at an equal or larger distance, never admit a tie of a
    // full list's last entry.
    std::vector<std::pair<float, std::string>> expected;
    for (std::size_t i = 0; i < codeLists.size(); ++i) {
      if (codeLists[i].empty()) continue;
      float distance = 0;
      for (const auto code : codeLists[i]) distance += values[code];
      if (expected.size() == static_cast<std::size_t>(k) && distance >= expected.back().first) continue;
      auto at = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first >= distance; });
      expected.insert(at, {distance, "p" + std::to_string(i)});
      if (expected.size() > static_cast<std::size_t>(k)) expected.pop_back();
    }
    const auto hits = index.searchWithScores(zeroQuery, k, {});
    ASSERT_EQ(hits.size(), expected.size()) << k;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].first.id, expected[i].second) << "k " << k << " rank " << i;
      EXPECT_EQ(hits[i].second, expected[i].first) << "k " << k << " rank " << i;
    }
  }
}

TEST(PartitionIndexTest, ThresholdKeepsCloseCandidatesOrFallsBackToAll) {
  struct Case { std::optional<float> threshold; std::vector<std::string> kept; };
  // Distances 1, 9 and 20 (16 positions at 0.5 + ... are avoided: one
  // position carries the whole distance).
  const std::vector<Case> cases = {
      {5.0f, {"p0"}},                // only 1 is under 5
      {std::nullopt, {"p0"}},        // absent: 0.5 × 16 = 8
      {0.5f, {"p0", "p1", "p2"}},    // nothing under: all candidates
      {9.0f, {"p0"}},                // strictly below
  };
  for (const auto& c : cases) {
    const auto index = indexWithSlots({firstCode(1), firstCode(2), firstCode(3)}, {0, 1, 9, 20}, c.threshold);
    EXPECT_EQ(ids(index.search(zeroQuery, 3, {}, false).result), c.kept);
  }
}

TEST(PartitionIndexTest, AdjustmentRecordsCandidatesWithFourDecimals) {
  const auto index = indexWithSlots({firstCode(1), firstCode(2)}, {0, 0.12345f, 1.0f}, std::nullopt);
  const auto outcome = index.search(zeroQuery, 3, {}, true);
  ASSERT_TRUE(outcome.adjustment);
  const auto& adjustment = *outcome.adjustment;
  EXPECT_EQ(adjustment.partitionCount, 2);
  EXPECT_EQ(adjustment.original, (std::vector<std::string>{"0.1235", "1.0000"}));
  EXPECT_EQ(adjustment.inferred, adjustment.original);
  EXPECT_EQ(adjustment.pqDistanceThreshold, 8.0f);
  ASSERT_EQ(adjustment.entries.size(), 2u);
  EXPECT_EQ(adjustment.entries[1], (OrlanzaAdjustment::Entry{"p1", 1.0f, 1.0f, 8.0f}));

  for (const std::int64_t k : {0, -1}) {
    const auto none = index.search(zeroQuery, k, {}, true);
    EXPECT_TRUE(none.result.partitions.empty());
    ASSERT_TRUE(none.adjustment);
    EXPECT_EQ(none.adjustment->partitionCount, 0);
    EXPECT_TRUE(none.adjustment->entries.empty());
  }
  EXPECT_FALSE(index.search(zeroQuery, 3, {}, false).adjustment);
}

TEST(PartitionIndexTest, QueriesMustMatchTheTrainedSize) {
  std::mt19937 engine(5);
  std::normal_distribution<float> noise;
  const auto train = [&](std::size_t dim) {
    std::vector<Partition> partitions;
    for (int i = 0; i < 10; ++i) {
      Partition p;
      p.id = "p" + std::to_string(i);
      p.documentId = "doc";
      for (std::size_t j = 0; j < dim; ++j) p.embedding.push_back(noise(engine));
      partitions.push_back(std::move(p));
    }
    PartitionIndex index;
    RandomSource random(3);
    const auto report = index.train(partitions, {"e"}, random);
    EXPECT_EQ(report.message("doc"), "✨ PQ trained — 10 partition(s) compressed (docId: doc, total: 10, entities: 1)");
    return std::pair(index, partitions);
  };
  struct Case { std::size_t trained, query; bool answers; };
  const std::vector<Case> cases = {{768, 768, true},   {768, 767, false},   {768, 769, false},
                                   {768, 1536, false}, {1000, 1000, true},  {1000, 992, true},
                                   {1000, 991, false}, {1000, 1001, false}, {1000, 1007, false}};
  for (const auto& c : cases) {
    const auto [index, partitions] = train(c.trained);
    std::vector<float> query(c.query, 0.0f);
    std::copy_n(partitions[4].embedding.begin(), std::min(c.query, c.trained), query.begin());
    const auto hits = index.searchWithScores(query, 1, {});
    EXPECT_EQ(!hits.empty(), c.answers) << c.trained << " vs " << c.query;
    EXPECT_EQ(!index.search(query, 1, {}, true).adjustment.has_value(), !c.answers);
  }
  EXPECT_TRUE(PartitionIndex().searchWithScores(std::vector<float>(768), 3, {}).empty());
}

TEST(PartitionIndexTest, SlotsOfAnEarlierTrainingKeepTheirCodesButAreNeverSearched) {
  std::mt19937 engine(8);
  std::normal_distribution<float> noise;
  const auto partitions = [&](const std::string& prefix, int count, float offset) {
    std::vector<Partition> result(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      result[static_cast<std::size_t>(i)].id = prefix + std::to_string(i);
      result[static_cast<std::size_t>(i)].documentId = "doc";
      for (int j = 0; j < 32; ++j) result[static_cast<std::size_t>(i)].embedding.push_back(offset + noise(engine));
    }
    return result;
  };
  PartitionIndex index;
  RandomSource random(6);
  index.train(partitions("old", 160, 0.0f), {}, random);  // 4 centroids per position
  const auto oldSlots = index.slots();
  index.train(partitions("new", 12, 50.0f), {}, random);  // 2 centroids: old codes may not fit
  ASSERT_EQ(index.slotCount(), 172u);
  const auto all = index.slots();
  EXPECT_EQ(std::vector<PartitionSlot>(all.begin(), all.begin() + 160), oldSlots);
  const auto hits = index.searchWithScores(std::vector<float>(32, 0.0f), 200, {});
  ASSERT_EQ(hits.size(), 12u);
  for (const auto& [partition, distance] : hits) EXPECT_TRUE(partition.id.starts_with("new")) << partition.id;
}

TEST(PartitionIndexTest, HitsAreFilledFromTheLoaderOrPlaceholders) {
  const auto index = indexWithSlots({firstCode(1), firstCode(2)}, {0, 1, 2}, 100.0f);
  const MetadataLoader loader = [](const std::string& documentId, const std::string& partitionId)
      -> std::optional<PartitionData> {
    if (partitionId != "p0") return std::nullopt;
    return PartitionData{partitionId, "https://example.com/" + documentId, MediaType::code, "text", "Owner\u00C4", {}};
  };
  const auto outcome = index.search(zeroQuery, 2, loader, false);
  ASSERT_EQ(outcome.result.partitions.size(), 2u);
  const auto& found = outcome.result.partitions[0];
  EXPECT_EQ(found.url, "https://example.com/doc");
  EXPECT_EQ(found.mediaType, MediaType::code);
  EXPECT_EQ(found.text, "text");
  EXPECT_EQ(found.ownerId, "owner\u00E4");
  EXPECT_EQ(found.compressedEmbedding, firstCode(1));
  EXPECT_TRUE(found.embedding.empty());
  EXPECT_EQ(found.metadata, std::vector<std::byte>{std::byte{7}});
  const auto& missing = outcome.result.partitions[1];
  EXPECT_EQ(missing.url, "file://");
  EXPECT_EQ(missing.mediaType, MediaType::text);
  EXPECT_EQ(missing.text, "");
  EXPECT_EQ(missing.ownerId, "");
  EXPECT_FALSE(index.searchWithScores(zeroQuery, 1, loader)[0].first.metadata);
}

TEST(PartitionDataTest, EmbeddingFloats) {
  PartitionData data;
  EXPECT_FALSE(data.embeddingFloats());
  data.embedding = std::vector<std::byte>(13);
  EXPECT_FALSE(data.embeddingFloats());
  data.embedding = std::vector<std::byte>{};
  EXPECT_EQ(data.embeddingFloats(), std::vector<float>{});
  const float values[3] = {1.5f, -2.0f, 0.25f};
  data.embedding = std::vector<std::byte>(12);
  std::memcpy(data.embedding->data(), values, 12);
  EXPECT_EQ(data.embeddingFloats(), (std::vector<float>{1.5f, -2.0f, 0.25f}));
}

TEST(PartitionDataTest, MediaTypeRawValues) {
  EXPECT_EQ(mediaTypeFromRawValue("image"), MediaType::image);
  EXPECT_EQ(mediaTypeFromRawValue("code"), MediaType::code);
  EXPECT_FALSE(mediaTypeFromRawValue("Text"));
  EXPECT_FALSE(mediaTypeFromRawValue(""));
  EXPECT_EQ(rawValue(MediaType::text), "text");
}

}  // namespace
}  // namespace lattix
