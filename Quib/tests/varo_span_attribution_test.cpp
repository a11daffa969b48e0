#include "Quib/varo/SpanAttribution.h"

#include <gtest/gtest.h>

namespace quib::Varo {
namespace {

using Spans = std::vector<TextSpan>;
using DocumentSpans = std::map<std::string, Spans>;

Partition partition(std::string documentId, std::string text) {
  Partition p;
  p.id = documentId + "-p";
  p.documentId = std::move(documentId);
  p.text = std::move(text);
  return p;
}

Owner owner(std::string lattixId, std::string ownerId, std::string document) {
  Owner o;
  o.lattixId = std::move(lattixId);
  o.ownerId = std::move(ownerId);
  o.documentIds = {document};
  o.influence = {{document, 1.0}};
  o.royalty = 1.0 / 3;
  return o;
}

// Sentences: [0, 60) about solar panels, [60, 106) about wind turbines,
// [106, 144) about nothing in particular.
const std::string kSolar = "Solar panels convert sunlight into electricity efficiently. ";
const std::string kWind = "Wind turbines generate power from moving air. ";
const std::string kRest = "Nothing else matters here today folks.";

struct Turn {
  Contribution contribution;
  std::vector<Partition> partitions;
  SourceIndex index{{1, "solar"}, {2, "wind"}};
};

Turn turn() {
  Turn t;
  t.contribution.owners = {owner("N1", "alice", "solar"), owner("N2", "bob", "wind"), owner("N3", "carol", "bread")};
  t.partitions = {partition("solar", "Solar panels convert sunlight into electricity for homes."),
                  partition("wind", "Wind turbines generate power from moving air currents."),
                  partition("bread", "Bake bread with flour, water, yeast and salt.")};
  return t;
}

struct Expected {
  Spans alice, bob, carol;
  std::optional<DocumentSpans> aliceDocuments, bobDocuments;
};

void expectOwners(const Contribution& contribution, const Expected& expected, const std::string& label) {
  ASSERT_EQ(contribution.owners.size(), 3u) << label;
  EXPECT_EQ(contribution.owners[0].spans, expected.alice) << label;
  EXPECT_EQ(contribution.owners[1].spans, expected.bob) << label;
  EXPECT_EQ(contribution.owners[2].spans, expected.carol) << label;
  EXPECT_EQ(contribution.owners[0].documentSpans, expected.aliceDocuments) << label;
  EXPECT_EQ(contribution.owners[1].documentSpans, expected.bobDocuments) << label;
}

TEST(VaroSpanAttribution, OwnersGetTheStretchesTheirDocumentsContributed) {
  struct Case {
    std::string label;
    std::string answer;
    std::vector<CompactCitation> citations;
    Expected expected;
  };
  const std::vector<Case> cases{
      {"overlap only", kSolar + kWind + kRest, {}, {{{0, 60}}, {{60, 106}}, {}, std::nullopt, std::nullopt}},
      {"an unknown marker is as no marker",
       "Solar panels convert sunlight into electricity efficiently.[[7]] " + kWind + kRest,
       {},
       {{{0, 60}}, {{60, 106}}, {}, std::nullopt, std::nullopt}},
      {"a marker citing bob's document takes the sentence from alice",
       "Solar panels convert sunlight into electricity efficiently.[[2]] " + kWind + kRest,
       {},
       {{}, {{0, 106}}, {}, std::nullopt, DocumentSpans{{"wind", {{0, 60}}}}}},
      {"markers of both",
       "Solar panels convert sunlight into electricity efficiently.[[1]] " + kWind + "Nothing else matters here "
       "today folks.[[1]]",
       {},
       {{{0, 60}, {106, 144}}, {{60, 106}}, {}, DocumentSpans{{"solar", {{0, 60}, {106, 144}}}}, std::nullopt}},
      {"briefing keywords decide before the partition text",
       kSolar + kWind + kRest,
       {{"solar", {"nothing", "else", "matters", "today", "folks"}}},
       {{{106, 144}}, {{60, 106}}, {}, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto t = turn();
    t.contribution.totalCost = 9;
    auto annotated = annotate(c.answer, t.contribution, t.partitions, c.citations, t.index);
    EXPECT_EQ(annotated.visibleText, kSolar + kWind + kRest) << c.label;
    expectOwners(annotated.contribution, c.expected, c.label);
    EXPECT_EQ(annotated.contribution.totalCost, 0) << "pricing comes after: " << c.label;
  }
}

TEST(VaroSpanAttribution, AStreamedAnswerIsMeasuredOverTheTextTheClientReceived) {
  auto t = turn();
  const std::string raw = "Solar panels convert sunlight into electricity efficiently.[[2]] " + kWind + kRest;
  const std::string received = kSolar + kWind + kRest;
  EXPECT_EQ(annotateStreamed(raw, received, t.contribution, t.partitions, {}, t.index),
            annotate(raw, t.contribution, t.partitions, {}, t.index).contribution);

  // The filter took an inner marker out of one event and the next event
  // completed a new one, which the finished text still shows as "[[2]]":
  // only overlap evidence over the received text counts.
  MarkerStreamFilter filter;
  std::string sent = filter.feed("Solar panels convert sunlight into electricity efficiently.[[[[1]]");
  sent += filter.feed("2]] " + kWind + kRest);
  EXPECT_EQ(sent, received);
  const std::string nested = "Solar panels convert sunlight into electricity efficiently.[[[[1]]2]] " + kWind + kRest;
  const auto streamed = annotateStreamed(nested, sent, t.contribution, t.partitions, {}, t.index);
  EXPECT_EQ(streamed, computeSpans(sent, t.contribution, t.partitions, {}));
  EXPECT_EQ(streamed.owners[0].spans, (Spans{{0, 60}}));
  EXPECT_EQ(streamed.owners[1].spans, (Spans{{60, 106}}));
}

TEST(VaroSpanAttribution, AnswersWithoutOwnersOrSentencesComeBackUnchanged) {
  Contribution empty;
  empty.totalCost = 2;
  auto annotated = annotate("Fact.[[1]] More.", empty, {}, {}, {{1, "solar"}});
  EXPECT_EQ(annotated.visibleText, "Fact. More.");
  EXPECT_EQ(annotated.contribution, empty);

  auto t = turn();
  EXPECT_EQ(computeSpans("   ", t.contribution, t.partitions, {}), t.contribution);
  EXPECT_EQ(computeSpans("", t.contribution, t.partitions, {}), t.contribution);
}

TEST(VaroSpanAttribution, ChunksGrowToFiveContentWordsAndAdjacentChunksMerge) {
  const auto chunks = buildChunks(splitSentences("Solar power grows. Wind power too. Tiny."));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].sentenceIndices, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(chunks[0].normalizedWords, (std::vector<std::string>{"solar", "power", "grows", "wind", "power", "too"}));
  EXPECT_EQ(chunks[0].features.size(), 5u);
  EXPECT_EQ(chunks[1].sentenceIndices, (std::vector<std::size_t>{2}));

  auto chunk = [](std::vector<std::size_t> indices, std::int64_t lower, std::int64_t upper) {
    ContentChunk c;
    c.sentenceIndices = std::move(indices);
    c.lower = lower;
    c.upper = upper;
    return c;
  };
  EXPECT_EQ(mergeAdjacentChunks({chunk({2, 3}, 20, 40), chunk({0, 1}, 0, 20)}), (Spans{{0, 40}}));
  EXPECT_EQ(mergeAdjacentChunks({chunk({0, 1}, 0, 20), chunk({3, 4}, 30, 50)}), (Spans{{0, 20}, {30, 50}}));
  EXPECT_EQ(mergeAdjacentChunks({}), Spans{});
}

}  // namespace
}  // namespace quib::Varo
