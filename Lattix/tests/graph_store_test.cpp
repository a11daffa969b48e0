#include "Lattix/graph/GraphStore.h"
#include "Lattix/graph/NumericHash.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

GraphPayload payload(std::vector<EntityIn> entities, std::vector<RelationIn> relations = {}) {
  return {std::move(entities), std::move(relations)};
}

RelationIn relation(std::string subject, std::string predicate, std::string object) {
  return {std::move(subject), std::move(predicate), std::move(object), std::nullopt, std::nullopt};
}

TEST(GraphStoreTest, NumericHashWritesEachDigestByteInTwoOrMoreDigits) {
  // SHA-256("") = e3 b0 c4 42 98 fc 1c 14 ...: 227 176 196 66 152 252 28 20 ...
  const auto hash = computeNumericHash("");
  EXPECT_EQ(hash.substr(0, 20), "22717619666152252282");
  EXPECT_GE(hash.size(), 64u);
  EXPECT_LE(hash.size(), 96u);
}

TEST(GraphStoreTest, NormalisesNamesAndKinds) {
  struct Case { std::string input, name, kind; };
  const std::vector<Case> cases = {
      {"  New\tYork  CITY ", "new york city", "new\tyork  city"},
      {"AT&T", "at&t", "at&t"},
      {"   ", "", "concept"},
      {" Person ", "person", "person"},
      {"\u00C4rger\u2003Zeit", "\u00E4rger zeit", "\u00E4rger\u2003zeit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GraphStore::normalizeName(c.input), c.name) << c.input;
    EXPECT_EQ(GraphStore::normalizeKind(c.input), c.kind) << c.input;
  }
}

TEST(GraphStoreTest, IdsFollowNormalisedNamesKindsAndDirection) {
  EXPECT_EQ(GraphStore::entityID("Company", "Apple"), GraphStore::entityID(" company", "  apple "));
  EXPECT_NE(GraphStore::entityID("Company", "Apple"), GraphStore::entityID("fruit", "Apple"));
  EXPECT_EQ(GraphStore::entityID("company", "Apple"), computeNumericHash("company|apple"));
  EXPECT_EQ(GraphStore::relationshipID("A", "  Works At ", "B"), GraphStore::relationshipID("A", "works at", "B"));
  EXPECT_NE(GraphStore::relationshipID("A", "works at", "B"), GraphStore::relationshipID("B", "works at", "A"));
  EXPECT_EQ(GraphStore::relationshipID("A", "works at", "B"), computeNumericHash("A|works at|B"));
  EXPECT_EQ(GraphStore::predicateID(" Works  At\n"), computeNumericHash("works  at"));
}

TEST(GraphStoreTest, RebuildAddsMissingPredicatesAndDropsWeightlessOnes) {
  GraphStore::RelationshipMap relationships;
  relationships["r1"] = {"r1", "a", "uses", "b", std::nullopt, {"d1"}, 2};
  relationships["r2"] = {"r2", "b", "uses", "c", std::nullopt, {"d2"}, 3};
  relationships["r3"] = {"r3", "a", "dead", "c", std::nullopt, {"d3"}, 0};
  GraphStore::PredicateMap predicates;
  const auto dead = GraphStore::predicateID("dead");
  predicates[dead] = {dead, "dead", std::vector<float>{1}, 7};
  predicates["orphan"] = {"orphan", "orphan", std::nullopt, 4};

  const auto graph = GraphStore::fromFacts({}, relationships, predicates);
  const auto uses = GraphStore::predicateID("uses");
  ASSERT_EQ(graph.predicates().size(), 1u);
  EXPECT_EQ(graph.predicates().at(uses), (Predicate{uses, "uses", std::nullopt, 5}));
  EXPECT_EQ(graph.relationships().size(), 3u);  // the weightless relationship stays
  EXPECT_EQ(graph.adjacency().at("a"), (IdSet{"r1", "r3"}));
  EXPECT_EQ(graph.predicateAdjacency().at(uses), (IdSet{"r1", "r2"}));
}

TEST(GraphStoreTest, CopiesAreIndependent) {
  GraphStore original;
  original.upsert(payload({{"Apple", "company"}}), "d1");
  GraphStore copy = original;
  copy.upsert(payload({{"Pear", "company"}}), "d2");
  EXPECT_EQ(original.entities().size(), 1u);
  EXPECT_EQ(copy.entities().size(), 2u);
}

TEST(GraphMutationsTest, UpsertMergesSpellingsAndCountsMentions) {
  GraphStore graph;
  const auto ids = graph.upsert(payload({{"Apple", "company"}, {" apple ", "Company"}, {"  ", "company"}}), "d1");
  ASSERT_EQ(ids.size(), 1u);
  const auto& apple = graph.entities().at(ids[0]);
  EXPECT_EQ(apple.name, "Apple");
  EXPECT_EQ(apple.mentionCount, 2);
  EXPECT_EQ(apple.documentIds, IdSet{"d1"});
}

TEST(GraphMutationsTest, RefilingThroughDetachLeavesCountsAsAfterOneFiling) {
  const auto facts = payload({{"Ada", "person"}, {"Acme", "company"}}, {relation("Ada", "Works At", "Acme")});
  GraphStore once;
  const auto ids = once.upsert(facts, "d1");

  GraphStore twice = once;
  twice.upsert(facts, "d1");
  const auto& doubled = twice.relationships().begin()->second;
  EXPECT_EQ(doubled.weight, 2);
  EXPECT_EQ(twice.entities().at(ids[0]).mentionCount, 2);
  EXPECT_EQ(twice.predicates().begin()->second.relationshipCount, 2);

  GraphStore refiled = once;
  refiled.detach("d1", ids);
  EXPECT_TRUE(refiled.entities().empty());
  EXPECT_TRUE(refiled.predicates().empty());
  refiled.upsert(facts, "d1");
  EXPECT_EQ(refiled, once);
}

TEST(GraphMutationsTest, RelationsResolveStoredEntitiesAndSkipUnusableEntries) {
  GraphStore graph;
  graph.upsert(payload({{"Acme", "company"}}), "d1");
  const auto ids = graph.upsert(payload({{"Ada", "person"}, {"ADA ", "robot"}},
                                        {relation("Ada", "works at", " acme"), relation("Ada", " ", "Acme"),
                                         relation("Ada", "likes", "nobody"), relation("ada", "is", "Ada")}),
                                "d2");
  EXPECT_EQ(ids.size(), 2u);
  ASSERT_EQ(graph.relationships().size(), 1u);
  const auto& works = graph.relationships().begin()->second;
  // "Ada" resolves to the later entry of the same normalised name.
  EXPECT_EQ(works.subjectId, GraphStore::entityID("robot", "ada"));
  EXPECT_EQ(works.objectId, GraphStore::entityID("company", "acme"));
  EXPECT_EQ(graph.entities().at(works.objectId).documentIds, IdSet{"d1"});
}

TEST(GraphMutationsTest, DetachingAnEntitysLastDocumentRemovesItsRelationships) {
  GraphStore graph;
  const auto first = graph.upsert(payload({{"A", "x"}, {"B", "x"}}, {relation("A", "knows", "B")}), "d1");
  graph.upsert(payload({{"B", "x"}}, {relation("A", "knows", "B")}), "d2");
  ASSERT_EQ(graph.relationships().begin()->second.weight, 2);
  graph.detach("d1", first);
  EXPECT_EQ(graph.entities().size(), 1u);  // A is gone, B still has d2
  EXPECT_TRUE(graph.relationships().empty());
  EXPECT_TRUE(graph.predicates().empty());
  EXPECT_TRUE(graph.adjacency().empty());
}

TEST(GraphMutationsTest, RefilingWithoutARelationDropsIt) {
  GraphStore graph;
  const auto ids = graph.upsert(payload({{"A", "x"}, {"B", "x"}}, {relation("A", "knows", "B")}), "d1");
  graph.detach("d1", ids);
  graph.upsert(payload({{"A", "x"}, {"B", "x"}}), "d1");
  EXPECT_TRUE(graph.relationships().empty());
  EXPECT_TRUE(graph.predicates().empty());
  EXPECT_EQ(graph.entities().size(), 2u);
}

TEST(GraphMutationsTest, RekeyMovesRenamesAndMerges) {
  GraphStore graph;
  graph.upsert(payload({{"Big Apple", "city"}, {"NYC", "city"}, {"USA", "country"}},
                       {relation("Big Apple", "in", "USA"), relation("NYC", "in", "USA"),
                        relation("NYC", "alias", "Big Apple")}),
               "d1");
  graph.upsert(payload({{"NYC", "city"}}), "d2");
  const auto bigApple = GraphStore::entityID("city", "big apple");
  const auto nyc = GraphStore::entityID("city", "nyc");

  // A change of case and spacing only renames.
  auto result = graph.rekey(bigApple, "city", "  BIG   apple ");
  EXPECT_EQ(result, (GraphStore::MutationResult{bigApple, {}}));
  EXPECT_EQ(graph.entities().at(bigApple).name, "BIG   apple");
  EXPECT_EQ(graph.rekey(bigApple, "city", " \n"), (GraphStore::MutationResult{bigApple, {}}));

  // Renaming onto an existing entity merges: the alias becomes a self-loop
  // and is dropped, the two "in" relationships become one of weight 2.
  result = graph.rekey(bigApple, "city", "nyc");
  EXPECT_EQ(result, (GraphStore::MutationResult{nyc, {"d1", "d2"}}));
  EXPECT_FALSE(graph.entities().contains(bigApple));
  const auto& merged = graph.entities().at(nyc);
  EXPECT_EQ(merged.name, "NYC");
  EXPECT_EQ(merged.mentionCount, 3);
  ASSERT_EQ(graph.relationships().size(), 1u);
  EXPECT_EQ(graph.relationships().begin()->second.weight, 2);
  EXPECT_EQ(graph.predicates().size(), 1u);

  // A re-pointed relationship that merges into nothing has no embedding.
  GraphStore other;
  RelationIn withVector = relation("A", "r", "B");
  withVector.embedding = std::vector<float>{1, 0};
  other.upsert(payload({{"A", "x"}, {"B", "x"}}, {withVector}), "d1");
  const auto moved = other.rekey(GraphStore::entityID("x", "A"), "y", "A");
  EXPECT_EQ(moved.entityId, GraphStore::entityID("y", "A"));
  EXPECT_FALSE(other.relationships().begin()->second.embedding);
}

TEST(GraphMutationsTest, MergeAndDeleteEdgeCases) {
  GraphStore graph;
  graph.upsert(payload({{"A", "x"}, {"B", "x"}}, {relation("A", "r", "B")}), "d1");
  const auto a = GraphStore::entityID("x", "A");
  const auto b = GraphStore::entityID("x", "B");
  const auto before = graph;
  EXPECT_EQ(graph.mergeEntities(a, a), (GraphStore::MutationResult{a, {}}));
  EXPECT_EQ(graph.mergeEntities(a, "missing"), GraphStore::MutationResult{});
  EXPECT_EQ(graph.mergeEntities("missing", b), (GraphStore::MutationResult{b, {}}));
  EXPECT_EQ(graph.rekey("missing", "x", "C"), GraphStore::MutationResult{});
  EXPECT_EQ(graph.deleteEntity("missing"), GraphStore::MutationResult{});
  graph.deleteRelationship("missing");
  EXPECT_EQ(graph, before);

  EXPECT_EQ(graph.mergeEntities(a, b), (GraphStore::MutationResult{b, {"d1"}}));
  EXPECT_TRUE(graph.relationships().empty());  // the self-loop is dropped
  EXPECT_EQ(graph.deleteEntity(b), (GraphStore::MutationResult{std::nullopt, {"d1"}}));
  EXPECT_TRUE(graph.entities().empty());
}

}  // namespace
}  // namespace lattix
