#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/providers/enrichment/CodeRelationEnrichment.h"
#include "Lattix/providers/extraction/MistralGraphExtractionProvider.h"
#include "Lattix/store/Database.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/text/TagGenerator.h"
#include "Lattix/testing/Vendor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace lattix {
namespace {

using http::testing::RecordedRequest;
using http::testing::ScriptedAnswer;
using kyr::LaneID;

const char* const extractedGraph =
    R"({"entities":[{"name":"Ada","kind":"person"},{"name":"Analytical Engine","kind":"work"}],)"
    R"("relationships":[{"subject":"Ada","predicate":"designed","object":"Analytical Engine"}]})";

RelationIn relation(std::string subject, std::string predicate, std::string object) {
  return {std::move(subject), std::move(predicate), std::move(object), std::nullopt, std::nullopt};
}

BatchPutItem filed(const std::string& id, MediaType mediaType, std::vector<std::string> texts,
                   GraphPayload graph = {}) {
  BatchPutItem made;
  made.id = id;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<float> values(8);
    for (std::size_t k = 0; k < 8; ++k) values[k] = std::sin(static_cast<float>(id.size() * 8 + i * 3 + k));
    made.data.push_back({"embedding", EmbeddingOutput::floats(values), static_cast<std::int64_t>(i)});
  }
  made.texts = std::move(texts);
  made.mediaType = mediaType;
  made.graph = std::move(graph);
  return made;
}

const char* const goalsAnswer = R"({"goals":[{"type":"Engine","goal":"Run the analytical engine."}]})";

const GraphPayload engineGraph{{{"type:Engine", "struct"}, {"Kyr", "project"}},
                               {relation("engine-source", "declares", "type:Engine")}};

// A store with documents of every kind, the hosted vendor stood in for by a
// loopback server, and the real hosted extractor and embedder talking to it.
class StoreExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure(dataDirectory.path().string());
    events = std::tmpfile();
    vendor.stack.saveMistralKey("sk-test");
    vendor.server.serveEmbeddings();
    vendor.server.answer("POST", "/v1/chat/completions", [this](const RecordedRequest& request) {
      const auto body = nlohmann::json::parse(request.body);
      if (failing) return ScriptedAnswer::json(R"({"error":"down"})", 500);
      const bool relations = body["messages"][0]["content"] == CodeRelationEnrichment::instructions();
      return http::testing::chatAnswer(!relations ? extractedGraph : namesGoals ? goalsAnswer : R"({"goals":[]})");
    });
    database = std::make_unique<Database>(std::nullopt, DatabaseConfig{}, events);
    database->enqueue(write_job::Put{
        {filed("notes", MediaType::text, {"Ada Lovelace wrote notes", "about the Analytical Engine"}),
         filed("engine-source", MediaType::code, {"Engine { cacheStore: CacheStore }"}, engineGraph),
         filed("photo", MediaType::image, {"a picture"}), filed("blank", MediaType::text, {""})},
        DatabaseRequest::forOwner("o", LaneID("a"))});
    database->enqueue(write_job::Put{{filed("elsewhere", MediaType::text, {"Grace Hopper"})},
                                     DatabaseRequest::forOwner("p", LaneID("b"))});
    settle();
  }
  void TearDown() override {
    database.reset();
    std::fclose(events);
  }

  // Returns once every write queued before has run.
  void settle() { database->removeAll("nobody", DatabaseRequest::forOwner("nobody")); }
  std::size_t chatCalls() const {
    std::size_t calls = 0;
    for (const auto& request : vendor.server.requests()) calls += request.path == "/v1/chat/completions";
    return calls;
  }
  GraphStore graph() const { return *database->graph(); }
  // Names of the entities that list the document.
  std::set<std::string> entitiesOf(const std::string& documentId) const {
    std::set<std::string> names;
    for (const auto& [id, entity] : graph().entities()) {
      if (entity.documentIds.contains(documentId)) names.insert(entity.name);
    }
    return names;
  }

  kyr::testing::TemporaryDirectory dataDirectory;
  testing::Vendor vendor;
  std::FILE* events = nullptr;
  std::unique_ptr<Database> database;
  // Read by the stand-in's thread.
  std::atomic<bool> failing = false;
  std::atomic<bool> namesGoals = false;
  MistralGraphExtractionProvider extractor{"mistral-tiny", 3000, vendor.client()};
  EmbeddingModelProvider embedder{vendor.log.logger(), vendor.client()};
};

TEST_F(StoreExtraction, ReExtractingATextDocumentAppliesTheModelsGraphAtOnce) {
  const auto applied = database->reExtract("notes", extractor, embedder, DatabaseRequest::forOwner("o", LaneID("a")));
  EXPECT_EQ(applied, 2);
  ASSERT_EQ(chatCalls(), 1u);
  for (const auto& request : vendor.server.requests()) {
    if (request.path != "/v1/chat/completions") continue;
    EXPECT_EQ(nlohmann::json::parse(request.body)["messages"][1]["content"],
              "Ada Lovelace wrote notes about the Analytical Engine");
  }
  EXPECT_EQ(entitiesOf("notes"), (std::set<std::string>{"Ada", "Analytical Engine"}));
}

TEST_F(StoreExtraction, ReExtractingACodeDocumentUsesItsIdentifiersWithoutTheModel) {
  const auto applied =
      database->reExtract("engine-source", extractor, embedder, DatabaseRequest::forOwner("o", LaneID::unscoped()));
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(chatCalls(), 0u);
  EXPECT_EQ(entitiesOf("engine-source"), std::set<std::string>{"sym:cacheStore"});
}

TEST_F(StoreExtraction, ReExtractingAppliesNothingOutsideTheLaneOrWithoutTexts) {
  const auto before = graph();
  const auto laneA = DatabaseRequest::forOwner("o", LaneID("a"));
  EXPECT_FALSE(database->reExtract("elsewhere", extractor, embedder, laneA));
  EXPECT_FALSE(database->reExtract("photo", extractor, embedder, laneA));
  EXPECT_FALSE(database->reExtract("blank", extractor, embedder, laneA));
  EXPECT_FALSE(database->reExtract("never-filed", extractor, embedder, DatabaseRequest::forOwner("o")));
  EXPECT_EQ(chatCalls(), 0u);
  EXPECT_EQ(graph().entities(), before.entities());
}

TEST_F(StoreExtraction, ReExtractingADocumentWithoutAnIndexCountsButChangesNothing) {
  ASSERT_TRUE(FilePersistence(*DocumentFiles::partitionDataKey("loose"), vendor.log.logger())
                  .write(std::vector<PartitionData>{
                      {"p1", "file:///loose", MediaType::text, "Ada Lovelace and her notes", "o", std::nullopt}}));
  const auto before = graph();
  EXPECT_EQ(database->reExtract("loose", extractor, embedder, DatabaseRequest::forOwner("o")), 2);
  EXPECT_EQ(graph().entities(), before.entities());
}

TEST_F(StoreExtraction, AFailingModelLeavesTheKeywordEntities) {
  failing = true;
  const auto applied = database->reExtract("notes", extractor, embedder, DatabaseRequest::forOwner("o", LaneID("a")));
  const auto tags = TagGenerator::generate({"Ada Lovelace wrote notes", "about the Analytical Engine"});
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(applied, static_cast<std::int64_t>(tags.size()));
  EXPECT_EQ(entitiesOf("notes"), std::set<std::string>(tags.begin(), tags.end()));
}

TEST_F(StoreExtraction, RelatingACodeDocumentFilesItsGoalsThroughTheQueue) {
  const auto request = DatabaseRequest::forOwner("o", LaneID("a"));
  // Text is left alone; a model that names no goal adds nothing.
  database->relate(filed("notes", MediaType::text, {"Ada"}), extractor, embedder, request);
  EXPECT_EQ(chatCalls(), 0u);
  const auto code = filed("engine-source", MediaType::code, {"Engine { cacheStore: CacheStore }"}, engineGraph);
  const auto before = graph();
  database->relate(code, extractor, embedder, request);
  settle();
  EXPECT_EQ(chatCalls(), 1u);
  EXPECT_EQ(graph().entities(), before.entities());

  namesGoals = true;
  database->relate(code, extractor, embedder, request);
  settle();
  const auto store = graph();
  const Entity* goal = nullptr;
  for (const auto& [id, entity] : store.entities()) {
    if (entity.name == "run the analytical engine") goal = &entity;
  }
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->kind, "goal");
  EXPECT_TRUE(goal->documentIds.contains("engine-source"));
  std::set<std::string> predicates;
  for (const auto& [id, link] : store.relationships()) {
    if (link.objectId == goal->id) predicates.insert(link.predicate);
  }
  EXPECT_TRUE(predicates.contains("serves"));
  EXPECT_TRUE(predicates.contains("pursues"));

  // After shutdown the refusal is logged, not thrown at the worker.
  database->shutdown();
  EXPECT_NO_THROW(database->relate(code, extractor, embedder, request));
}

}  // namespace
}  // namespace lattix
