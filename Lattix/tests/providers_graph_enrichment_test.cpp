#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/providers/enrichment/GraphEnrichment.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"
#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "Lattix/providers/extraction/MistralGraphExtractionProvider.h"
#include "Lattix/testing/Vendor.h"

#include <gtest/gtest.h>

using http::testing::ScriptedAnswer;
using lattix::BatchPutItem;
using lattix::EntityIn;
using lattix::ExtractionPolicy;
using lattix::GraphEnrichment;
using lattix::GraphPayload;
using lattix::GraphStore;
using lattix::RelationIn;
using http::testing::standInVector;
using lattix::testing::Vendor;

namespace {

// Answers with the payload scripted for a document's first text; fails for
// a document whose first text is "fail".
class ScriptedExtractor final : public lattix::GraphExtracting {
 public:
  std::map<std::string, GraphPayload> answers;
  std::vector<std::string> asked;

  GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger&) override {
    asked.push_back(texts.at(0));
    if (texts.at(0) == "fail") throw std::runtime_error("the model is gone");
    return answers[texts.at(0)];
  }
  std::optional<std::string> respond(const std::string&, const std::string&, std::int64_t, spdlog::logger&) override {
    return std::nullopt;
  }
};

struct Enrichment : Vendor {
  Enrichment() { server.serveEmbeddings(); }
  lattix::EmbeddingModelProvider embedder{log.logger(), client()};
  ExtractionPolicy policy = ExtractionPolicy::defaultPolicy();

  std::vector<BatchPutItem> run(std::vector<BatchPutItem> items, lattix::GraphExtracting* extractor = nullptr,
                                const GraphStore* existing = nullptr) {
    return GraphEnrichment::run(std::move(items), extractor, embedder, existing, *log, policy);
  }
  // The texts of every embeddings call, call after call.
  std::vector<std::vector<std::string>> embedded() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& request : server.requests()) {
      calls.push_back(nlohmann::json::parse(request.body).at("input").get<std::vector<std::string>>());
    }
    return calls;
  }
};

RelationIn relation(std::string subject, std::string predicate, std::string object) {
  return {std::move(subject), std::move(predicate), std::move(object), std::nullopt, std::nullopt};
}

BatchPutItem item(std::string id, GraphPayload graph, bool needsExtraction = false) {
  BatchPutItem result;
  result.id = id;
  result.texts = {id};
  result.graph = std::move(graph);
  result.needsExtraction = needsExtraction;
  result.name = "kept " + id;
  return result;
}

const GraphPayload adaWroteNotes{{{"Ada", "Person"}, {"Notes", ""}}, {relation("Ada", "WROTE ", "notes")}};

}  // namespace

TEST(GraphEnrichment, EmbedsEachRelationAndPredicateOnceAndWritesTheVectorsBack) {
  Enrichment enrichment;
  auto items = enrichment.run({item("a", adaWroteNotes), item("b", adaWroteNotes)});

  const std::string relationText = "person: Ada wrote concept: Notes";
  const std::string predicateText = "Relationship predicate: wrote";
  EXPECT_EQ(enrichment.embedded(), (std::vector<std::vector<std::string>>{{relationText, predicateText}}));
  ASSERT_EQ(items.size(), 2u);
  for (const auto& enriched : items) {
    const auto& only = enriched.graph.relationships.at(0);
    EXPECT_EQ(only.predicate, "WROTE ");
    EXPECT_EQ(only.embedding, standInVector(relationText));
    EXPECT_EQ(only.predicateEmbedding, standInVector(predicateText));
    EXPECT_FALSE(enriched.needsExtraction);
    EXPECT_EQ(enriched.name, "kept " + enriched.id);
  }
}

TEST(GraphEnrichment, ExtractsOnlyWhatStillNeedsItAndKeepsKeywordEntitiesOtherwise) {
  Enrichment enrichment;
  ScriptedExtractor extractor;
  extractor.answers["new"] = adaWroteNotes;
  GraphPayload keywords{{{"keyword", "concept"}}, {}};
  auto items = enrichment.run({item("new", keywords, true), item("empty", keywords, true), item("fail", keywords, true),
                               item("done", keywords, false)},
                              &extractor);

  EXPECT_EQ(extractor.asked, (std::vector<std::string>{"new", "empty", "fail"}));
  EXPECT_EQ(items[0].graph.entities, adaWroteNotes.entities);
  EXPECT_TRUE(items[0].graph.relationships.at(0).embedding.has_value());
  EXPECT_FALSE(items[0].needsExtraction);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(items[i].graph, keywords);
  EXPECT_TRUE(items[1].needsExtraction);
  EXPECT_TRUE(items[2].needsExtraction);
  EXPECT_EQ(enrichment.log.lines().at(0),
            "warning Graph extraction failed for doc fail: the model is gone \u2014 keeping keyword entities");

  // Without an extractor nothing is extracted and nothing is unmarked.
  auto untouched = enrichment.run({item("new", keywords, true)});
  EXPECT_TRUE(untouched[0].needsExtraction);
  EXPECT_EQ(untouched[0].graph, keywords);
}

TEST(GraphEnrichment, ReusesTheExistingGraphsVectorsWithoutAskingTheProvider) {
  Enrichment enrichment;
  GraphStore existing;
  existing.upsert(adaWroteNotes, "earlier");
  auto relationshipId = existing.relationships().begin()->first;
  auto predicateId = existing.predicates().begin()->first;
  auto relationships = existing.relationships();
  auto predicates = existing.predicates();
  relationships.at(relationshipId).embedding = std::vector<float>{1, 2};
  predicates.at(predicateId).embedding = std::vector<float>{3, 4};
  auto withVectors = GraphStore::fromFacts(existing.entities(), relationships, predicates);

  auto items = enrichment.run({item("a", adaWroteNotes)}, nullptr, &withVectors);
  EXPECT_EQ(enrichment.server.requestCount(), 0u);
  EXPECT_EQ(items[0].graph.relationships.at(0).embedding, std::nullopt);
  EXPECT_EQ(items[0].graph.relationships.at(0).predicateEmbedding, std::nullopt);

  // With a fresh relation beside it, the stored vectors are copied in.
  GraphPayload both = adaWroteNotes;
  both.relationships.push_back(relation("Notes", "inspired", "Ada"));
  items = enrichment.run({item("b", both)}, nullptr, &withVectors);
  EXPECT_EQ(enrichment.embedded(), (std::vector<std::vector<std::string>>{
                                       {"concept: Notes inspired person: Ada", "Relationship predicate: inspired"}}));
  EXPECT_EQ(items[0].graph.relationships[0].embedding, (std::vector<float>{1, 2}));
  EXPECT_EQ(items[0].graph.relationships[0].predicateEmbedding, (std::vector<float>{3, 4}));
  EXPECT_TRUE(items[0].graph.relationships[1].embedding.has_value());
}

TEST(GraphEnrichment, LeavesUnresolvableAndSelfRelationsWithoutVectors) {
  Enrichment enrichment;
  GraphPayload payload{{{"Ada", "person"}, {"ADA", "work"}},
                       {relation("Ada", "is", "ada"), relation("Ada", "met", "Babbage"), relation(" ", "met", "Ada"),
                        relation("Ada", "", "ADA")}};
  auto items = enrichment.run({item("a", payload)});
  EXPECT_EQ(enrichment.server.requestCount(), 0u);
  EXPECT_EQ(items[0].graph, payload);
}

TEST(GraphEnrichment, AFailedOrShortEmbeddingLeavesTheRelationsAsThePolicyMadeThem) {
  Enrichment enrichment;
  enrichment.policy.predicateAliases = {{"wrote", "authored"}};
  enrichment.server.answerOnce("POST", "/v1/embeddings", ScriptedAnswer::json(R"({"message":"down"})", 503));
  auto items = enrichment.run({item("a", adaWroteNotes)});
  EXPECT_EQ(items[0].graph.relationships, std::vector<RelationIn>{relation("Ada", "authored", "notes")});
  EXPECT_EQ(
      enrichment.log.lines().back(),
      "warning Relationship embedding failed: the embeddings API answered with an error (HTTP 503) \u2014 graph "
      "remains navigable by exact lookup");

  enrichment.server.answerOnce(
      "POST", "/v1/embeddings",
      ScriptedAnswer::json(
          R"({"object":"list","model":"m","usage":{"prompt_tokens":0,"total_tokens":0,"completion_tokens":0},)"
          R"("data":[{"object":"embedding","embedding":[9],"index":0}]})"));
  items = enrichment.run({item("a", adaWroteNotes)});
  EXPECT_EQ(items[0].graph.relationships[0].embedding, (std::vector<float>{9}));
  EXPECT_EQ(items[0].graph.relationships[0].predicateEmbedding, std::nullopt);
}

TEST(GraphEnrichment, RewritesPredicatesThroughAliasesButNotAutomaticOnes) {
  auto policy = ExtractionPolicy::defaultPolicy();
  policy.predicateAliases = {{"authored", "wrote"}, {"auto:appears with", "x"}};
  GraphPayload payload{
      {}, {relation("A", " Authored ", "B"), relation("A", "Met", "B"), relation("A", "auto:Appears With", "B")}};
  auto result = GraphEnrichment::applyPolicyEdges(payload, policy, nullptr);
  EXPECT_EQ(result.relationships, (std::vector<RelationIn>{relation("A", "wrote", "B"), relation("A", "met", "B"),
                                                           relation("A", "auto:Appears With", "B")}));
  policy.predicateAliases.clear();
  EXPECT_EQ(GraphEnrichment::applyPolicyEdges(payload, policy, nullptr), payload);
}

TEST(GraphEnrichment, LinksEntitiesMentionedTogetherWhenTheRuleIsOn) {
  GraphPayload payload{{{"A", "concept"}, {"B", "concept"}, {"C", "concept"}}, {relation("a", "knows", "B")}};
  auto policy = ExtractionPolicy::defaultPolicy();
  EXPECT_EQ(GraphEnrichment::applyPolicyEdges(payload, policy, nullptr), payload);

  policy.coMention->enabled = true;
  auto skipping = GraphEnrichment::applyPolicyEdges(payload, policy, nullptr);
  EXPECT_EQ(skipping.relationships,
            (std::vector<RelationIn>{relation("a", "knows", "B"), relation("A", "auto:appears with", "C"),
                                     relation("B", "auto:appears with", "C")}));

  policy.coMention->skipExplicitlyLinked = false;
  policy.coMention->predicate = "Seen With";
  auto all = GraphEnrichment::applyPolicyEdges(payload, policy, nullptr);
  EXPECT_EQ(all.relationships,
            (std::vector<RelationIn>{relation("a", "knows", "B"), relation("A", "auto:Seen With", "B"),
                                     relation("A", "auto:Seen With", "C"), relation("B", "auto:Seen With", "C")}));
}

TEST(GraphEnrichment, GivesHubsOfTheExistingGraphNoAutomaticLinks) {
  GraphStore existing;
  existing.upsert({{{"Hub", "concept"}, {"X", "concept"}, {"Y", "concept"}},
                   {relation("Hub", "links", "X"), relation("Hub", "links", "Y")}},
                  "earlier");
  auto policy = ExtractionPolicy::defaultPolicy();
  policy.coMention->enabled = true;
  policy.hubDegreeCap = 2;
  GraphPayload payload{{{"Hub", "concept"}, {"New", "concept"}, {"Other", "concept"}}, {}};

  EXPECT_EQ(GraphEnrichment::applyPolicyEdges(payload, policy, &existing).relationships,
            std::vector<RelationIn>{relation("New", "auto:appears with", "Other")});
  policy.hubDegreeCap = 3;
  EXPECT_EQ(GraphEnrichment::applyPolicyEdges(payload, policy, &existing).relationships.size(), 3u);
  policy.hubDegreeCap = std::nullopt;
  EXPECT_EQ(GraphEnrichment::applyPolicyEdges(payload, policy, &existing).relationships.size(), 3u);
  policy.hubDegreeCap = 0;
  EXPECT_TRUE(GraphEnrichment::applyPolicyEdges(payload, policy, &existing).relationships.empty());
}

TEST(GraphEnrichment, FilesADocumentThroughTheGateTheHostedExtractorAndTheHostedEmbedder) {
  Enrichment enrichment;
  enrichment.server.answer(
      "POST", "/v1/chat/completions",
      http::testing::chatAnswer(R"({"entities":[{"name":"Ada","kind":"person"},{"name":"Notes","kind":"work"}],)"
                                  R"("relationships":[{"subject":"Ada","predicate":"wrote","object":"Notes"}]})"));
  auto policy = [&] { return enrichment.policy; };
  auto mistral =
      std::make_shared<lattix::MistralGraphExtractionProvider>("mistral-tiny", 3000, enrichment.client(), policy);
  lattix::GraphExtractorGate gate({mistral,
                                   lattix::GraphExtractorGate::Backend::mistral,
                                   "mistral-tiny",
                                   std::make_shared<lattix::KeywordGraphExtractionProvider>(policy),
                                   {},
                                   std::nullopt,
                                   enrichment.log.logger(),
                                   300,
                                   std::chrono::seconds(1)});

  auto items = enrichment.run({item("doc", {{{"keyword", "concept"}}, {}}, true)}, &gate);

  EXPECT_FALSE(items[0].needsExtraction);
  EXPECT_EQ(items[0].graph.entities, (std::vector<EntityIn>{{"Ada", "person"}, {"Notes", "work"}}));
  EXPECT_EQ(items[0].graph.relationships.at(0).embedding, standInVector("person: Ada wrote work: Notes"));
  EXPECT_EQ(gate.state().readings, 1);
  auto seen = enrichment.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[1].path, "/v1/embeddings");

  // Switched off, the same document keeps what keyword extraction finds.
  gate.setEnabled(false);
  auto document = item("doc", {{{"keyword", "concept"}}, {}}, true);
  document.texts = {"engines drive engines", "and notes"};
  auto off = enrichment.run({document}, &gate);
  EXPECT_EQ(off[0].graph.entities,
            (std::vector<EntityIn>{{"engines", "concept"}, {"drive", "concept"}, {"notes", "concept"}}));
  EXPECT_FALSE(off[0].needsExtraction);
  EXPECT_EQ(enrichment.server.requestCount(), 2u);
}
