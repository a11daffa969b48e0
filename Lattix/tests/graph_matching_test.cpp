#include "Lattix/graph/GraphStore.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

std::vector<std::string> names(const std::vector<GraphStore::EntityMatch>& matches) {
  std::vector<std::string> result;
  for (const auto& match : matches) result.push_back(match.entity.name);
  return result;
}

TEST(GraphMatchingTest, IdentifierTermsTakeNamesQuotedSpansAndIdentifierLikeWords) {
  struct Case { std::string query; std::vector<std::string> entities; std::vector<std::string> terms; };
  const std::vector<Case> cases = {
      {"Why does `parseConfig(path)` fail in HTTPClient.send?", {}, {"parseConfig", "HTTPClient.send"}},
      {"see `open", {}, {}},                                    // no closing backtick
      {"", {"two words", "12345", "user_id", "user_id"}, {"user_id"}},
      {"call render() then user_id, NASA and e.g. or e.", {"render"}, {"render", "user_id", "NASA", "e.g"}},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphStore::identifierTerms(c.query, c.entities), c.terms) << c.query;
}

TEST(GraphMatchingTest, LooksLikeIdentifier) {
  for (const auto* word : {"userId", "user_id", "config.yaml", "NASA", "e.g", "_private"}) {
    EXPECT_TRUE(GraphStore::looksLikeIdentifier(word)) << word;
  }
  for (const auto* word : {"", "e.", "Hello", "hello", "3D", "well-known", "a.."}) {
    EXPECT_FALSE(GraphStore::looksLikeIdentifier(word)) << word;
  }
}

TEST(GraphMatchingTest, IdentifierOfAnEntity) {
  struct Case { std::string name, kind; std::optional<std::string> identifier; };
  const std::vector<Case> cases = {
      {"sym: function render(at)", "concept", "render"},
      {"main.src", "file", std::nullopt},
      {"Foo+ext@Bar", "concept", "Foo"},
      {"type:   View ", "concept", "View"},
      {"two words", "concept", std::nullopt},
      {"(", "concept", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GraphStore::identifier(Entity{"id", c.name, c.kind, {}, 1}), c.identifier) << c.name;
  }
}

TEST(GraphMatchingTest, MatchIdentifiersScoresTailsAndOrdersBySpecificity) {
  GraphStore graph;
  graph.upsert({{{"View.render", "concept"}, {"ui.View.render", "concept"}}, {}}, "d1");
  graph.upsert({{{"View.render", "concept"}}, {}}, "d2");

  struct Case { std::string term; std::vector<std::pair<std::string, float>> expected; };
  const std::vector<Case> cases = {
      {"render", {{"ui.View.render", 0.6f}, {"View.render", 0.6f}}},  // fewer documents first
      {"View.render", {{"View.render", 1.0f}, {"ui.View.render", 0.8f}}},
      {"ui.View.render", {{"ui.View.render", 1.0f}}},
      {"x.ui.View.render", {}},
  };
  for (const auto& c : cases) {
    const auto matches = graph.matchIdentifiers({c.term}, 24, 32);
    std::vector<std::pair<std::string, float>> got;
    for (const auto& m : matches) got.emplace_back(m.entity.name, m.score);
    EXPECT_EQ(got, c.expected) << c.term;
  }
  // The hub cap admits an entity with exactly that many documents.
  EXPECT_EQ(names(graph.matchIdentifiers({"View.render"}, 2, 32)), (std::vector<std::string>{"View.render", "ui.View.render"}));
  EXPECT_EQ(names(graph.matchIdentifiers({"View.render"}, 1, 32)), std::vector<std::string>{"ui.View.render"});
  EXPECT_EQ(graph.matchIdentifiers({"View.render"}, 24, 1).size(), 1u);
  EXPECT_TRUE(graph.matchIdentifiers({"..."}, 24, 32).empty());
}

TEST(GraphMatchingTest, MatchEntitiesSharesAWord) {
  GraphStore graph;
  graph.upsert({{{"New York Times", "org"}, {"Newark", "city"}}, {}}, "d1");
  EXPECT_EQ(names(graph.matchEntities("new  YORK", std::nullopt, 10)), std::vector<std::string>{"New York Times"});
  EXPECT_TRUE(graph.matchEntities("new york", IdSet{}, 10).empty());
  EXPECT_TRUE(graph.matchEntities("new york", IdSet{"city"}, 10).empty());
  EXPECT_EQ(graph.matchEntities("new york", IdSet{"org"}, 10).size(), 1u);
  EXPECT_TRUE(graph.matchEntities(std::nullopt, std::nullopt, 10).empty());
  EXPECT_TRUE(graph.matchEntities("  ", std::nullopt, 10).empty());
}

TEST(GraphMatchingTest, MatchRelationshipsByVectorPredicateAndSeed) {
  GraphStore graph;
  RelationIn near{"A", "likes", "B", std::vector<float>{0.9f, 0.1f}, std::vector<float>{0.5f, 0.5f}};
  RelationIn shortVector{"A", "owns", "C", std::vector<float>{1.0f}, std::vector<float>{1.0f, 0.0f}};
  RelationIn bare{"C", "near", "D", std::nullopt, std::nullopt};
  RelationIn far{"B", "hates", "D", std::vector<float>{0.0f, 0.1f}, std::nullopt};
  graph.upsert({{{"A", "x"}, {"B", "x"}, {"C", "x"}, {"D", "x"}}, {near, shortVector, bare, far}}, "d1");

  const std::vector<float> query{1.0f, 0.0f};
  auto matches = graph.matchRelationships(query, {}, 10);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].relationship.predicate, "likes");
  EXPECT_FLOAT_EQ(matches[0].score, 0.9f);
  EXPECT_EQ(matches[1].relationship.predicate, "owns");  // 0.8 × its predicate's 1.0
  EXPECT_FLOAT_EQ(matches[1].score, 0.8f);
  EXPECT_EQ(matches[1].predicateId, GraphStore::predicateID("owns"));

  matches = graph.matchRelationships(query, {GraphStore::entityID("x", "D")}, 10);
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_FLOAT_EQ(matches[2].score, 0.15f);
  EXPECT_FLOAT_EQ(matches[3].score, 0.15f);
  EXPECT_TRUE(graph.matchRelationships({}, {GraphStore::entityID("x", "D")}, 10).empty());
}

TEST(GraphMatchingTest, NeighbourhoodsAndDocuments) {
  GraphStore graph;
  graph.upsert({{{"A", "x"}, {"B", "x"}}, {{"A", "r", "B", {}, {}}}}, "d1");
  graph.upsert({{{"B", "x"}, {"C", "x"}}, {{"B", "r", "C", {}, {}}}}, "d2");
  const auto a = GraphStore::entityID("x", "A");
  const auto b = GraphStore::entityID("x", "B");
  const auto c = GraphStore::entityID("x", "C");
  const auto ab = GraphStore::relationshipID(a, "r", b);
  const auto bc = GraphStore::relationshipID(b, "r", c);

  auto around = graph.neighborhood({a, "ghost"}, 0);
  EXPECT_EQ(around.entities, (IdSet{a, "ghost"}));
  EXPECT_TRUE(around.relationships.empty());
  around = graph.neighborhood({a}, 1);
  EXPECT_EQ(around.entities, (IdSet{a, b}));
  EXPECT_EQ(around.relationships, IdSet{ab});
  around = graph.neighborhood({a}, 2);
  EXPECT_EQ(around.entities, (IdSet{a, b, c}));
  EXPECT_EQ(around.relationships, (IdSet{ab, bc}));

  EXPECT_EQ(graph.endpointIds({bc, "ghost"}), (IdSet{b, c}));
  EXPECT_EQ(graph.documentsLinkedToEntities({b, "ghost"}), (IdSet{"d1", "d2"}));
  EXPECT_EQ(graph.documentsLinkedToRelationships({bc}), IdSet{"d2"});
}

}  // namespace
}  // namespace lattix
