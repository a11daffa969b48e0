#include "Lattix/providers/extraction/GraphExtractionParser.h"

#include <gtest/gtest.h>

using lattix::EntityIn;
using lattix::ExtractionPolicy;
using lattix::GraphExtractionParser;
using lattix::GraphPayload;
using lattix::RelationIn;
using ParseError = GraphExtractionParser::ParseError;

namespace {

RelationIn relation(std::string subject, std::string predicate, std::string object) {
  return {std::move(subject), std::move(predicate), std::move(object), std::nullopt, std::nullopt};
}

ParseError::Kind failureOf(std::string_view answer) {
  try {
    GraphExtractionParser::parse(answer, ExtractionPolicy::defaultPolicy());
  } catch (const ParseError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "parsed: " << answer;
  return ParseError::Kind::decodeFailed;
}

std::string entitiesJSON(int count) {
  std::string text = R"({"entities":[)";
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(R"({"name":"E)") + std::to_string(i) + R"("})";
  return text + R"(],"relationships":[["E0","knows","E4"],["E0","knows","E19"]]})";
}

ExtractionPolicy defaults() { return ExtractionPolicy::defaultPolicy(); }

}  // namespace

TEST(GraphExtractionParser, FindsTheObjectInsideProseAndFences) {
  auto payload = GraphExtractionParser::parse(
      "Here is the graph you asked for.\n```json\n"
      R"({"entities":[{"name":" Ada Lovelace ","kind":"Person"},{"name":"Notes","kind":"work"}],)"
      R"("relationships":[{"subject":"ada  LOVELACE","predicate":" Wrote ","object":"notes"}]})"
      "\n```\nHope this helps!",
      defaults());
  EXPECT_EQ(payload.entities, (std::vector<EntityIn>{{"Ada Lovelace", "person"}, {"Notes", "work"}}));
  EXPECT_EQ(payload.relationships, std::vector<RelationIn>{relation("ada  LOVELACE", "wrote", "notes")});
}

TEST(GraphExtractionParser, ReportsAnswersWithoutUsableJSON) {
  struct Case {
    const char* answer;
    ParseError::Kind kind;
  };
  const Case cases[] = {
      {"", ParseError::Kind::noJSONObject},
      {"no braces at all", ParseError::Kind::noJSONObject},
      {"} then {", ParseError::Kind::noJSONObject},
      {"{ only an opening", ParseError::Kind::noJSONObject},
      {R"(A remark {like this} first, then {"entities":[]})", ParseError::Kind::decodeFailed},
      {"{not json}", ParseError::Kind::decodeFailed},
      {R"({"entities":"Ada"})", ParseError::Kind::decodeFailed},
      {R"({"entities":[],"relationships":{"a":1}})", ParseError::Kind::decodeFailed},
      {R"({"entities":7})", ParseError::Kind::decodeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(failureOf(c.answer), c.kind);
  }
}

TEST(GraphExtractionParser, DropsMalformedElementsAndKeepsTheRest) {
  auto payload = GraphExtractionParser::parse(
      R"({"entities":["Ada",{"name":"Notes","kind":7},{"kind":"work"},{"name":"  "},{"name":"Babbage","kind":null},42],)"
      R"("relationships":[["Ada","met","Babbage"],["Ada","met"],{"subject":"Ada","predicate":"knew"},)"
      R"({"subject":"Ada","predicate":"admired","object":"Notes"},{"subject":"Babbage","predicate":"   ","object":"Ada"}]})",
      defaults());
  EXPECT_EQ(payload.entities, (std::vector<EntityIn>{{"Ada", "concept"}, {"Babbage", "concept"}}));
  EXPECT_EQ(payload.relationships, std::vector<RelationIn>{relation("Ada", "met", "Babbage")});

  EXPECT_EQ(GraphExtractionParser::parse(R"({"relationships":[["A","b","C"]]})", {}), GraphPayload{});
  EXPECT_EQ(GraphExtractionParser::parse(R"({"entities":null,"relationships":null})", {}), GraphPayload{});
}

TEST(GraphExtractionParser, MergesDuplicatesPerKindAndMapsKindsOntoTheAllowedOnes) {
  auto payload = GraphExtractionParser::parse(
      R"({"entities":[{"name":"Ada  Lovelace","kind":"person"},{"name":" ada lovelace","kind":"PERSON"},)"
      R"({"name":"Ada Lovelace","kind":"work"},{"name":"Analytical Engine","kind":"machine"}],)"
      R"("relationships":[["Ada Lovelace","built","analytical engine"],["ada lovelace","BUILT","Analytical Engine"]]})",
      defaults());
  EXPECT_EQ(
      payload.entities,
      (std::vector<EntityIn>{{"Ada  Lovelace", "person"}, {"Ada Lovelace", "work"}, {"Analytical Engine", "concept"}}));
  EXPECT_EQ(payload.relationships, std::vector<RelationIn>{relation("Ada Lovelace", "built", "analytical engine")});

  auto withoutConcept = defaults();
  withoutConcept.kinds = {{" Person ", "people"}, {"place", "places"}};
  auto mapped = GraphExtractionParser::parse(R"({"entities":["Ada",{"name":"Paris","kind":"city"}]})", withoutConcept);
  EXPECT_EQ(mapped.entities, (std::vector<EntityIn>{{"Ada", "person"}, {"Paris", "person"}}));

  auto anyKind = defaults();
  anyKind.kinds = {};
  auto open = GraphExtractionParser::parse(R"({"entities":[{"name":"Paris","kind":"City"}]})", anyKind);
  EXPECT_EQ(open.entities, (std::vector<EntityIn>{{"Paris", "city"}}));
}

TEST(GraphExtractionParser, KeepsAtMostTheSmallerOfThePolicyLimitAndTwelveEntities) {
  struct Case {
    std::int64_t maxEntities;
    std::size_t entities;
    std::size_t relationships;  // only E0-E4 survives when E4 is kept
  };
  for (auto c : {Case{20, 12, 1}, Case{5, 5, 1}, Case{4, 4, 0}, Case{0, 0, 0}, Case{-1, 0, 0}}) {
    SCOPED_TRACE(c.maxEntities);
    auto policy = defaults();
    policy.maxEntities = c.maxEntities;
    auto payload = GraphExtractionParser::parse(entitiesJSON(20), policy);
    EXPECT_EQ(payload.entities.size(), c.entities);
    EXPECT_EQ(payload.relationships.size(), c.relationships);
  }

  std::string many = R"({"entities":["A","B"],"relationships":[)";
  for (int i = 0; i < 20; ++i) many += (i ? "," : "") + std::string(R"(["A","p)") + std::to_string(i) + R"(","B"])";
  many += "]}";
  for (auto [limit, kept] : {std::pair<std::int64_t, std::size_t>{40, 15}, {3, 3}, {0, 0}}) {
    auto policy = defaults();
    policy.maxRelationships = limit;
    EXPECT_EQ(GraphExtractionParser::parse(many, policy).relationships.size(), kept) << limit;
  }
}

TEST(GraphExtractionParser, RewritesPredicatesThroughTheAliasesAsTheyAreWritten) {
  auto policy = defaults();
  policy.predicateAliases = {{"authored", "Wrote"}, {"Founded", "started"}, {"mentions", ""}};
  auto payload = GraphExtractionParser::parse(
      R"({"entities":["Ada","Notes"],"relationships":[["Ada","  AUTHORED ","Notes"],["Ada","Founded","Notes"],)"
      R"(["Ada","mentions","Notes"]]})",
      policy);
  EXPECT_EQ(payload.relationships,
            (std::vector<RelationIn>{relation("Ada", "Wrote", "Notes"), relation("Ada", "founded", "Notes")}));
}
