// The query service end to end: Search, Index and Remove over real gRPC
// calls behind the stack-secret gate, against a real store on files, with
// the hosted embedder's client talking to a loopback stand-in of the vendor.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/grpc/LattixQueryServiceImpl.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "Lattix/providers/vendor/UpstreamError.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/store/put/FilingChecks.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/EchoServices.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/Vendor.h"
#include "Tunk/wire/LattixQuery.h"

namespace lattix {
namespace {

using kyr::LaneID;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

const Uuid nodeId = *Uuid::parse("0A0B0C0D-1111-2222-3333-444455556666");
constexpr std::size_t kWidth = 1024;

// One axis per first word: texts that open with the same word embed alike,
// all others lie far apart.
std::vector<float> topicVector(const std::string& text) {
  std::size_t axis = 0;
  for (const unsigned char c : text.substr(0, text.find(' '))) axis = axis * 31 + c;
  std::vector<float> vector(kWidth, 0.0f);
  vector[axis % kWidth] = 1.0f;
  return vector;
}

// The vendor's embeddings answer: topicVector of every input, except that a
// text beginning with "unembeddable" gets no item.
http::testing::ScriptedAnswer topicEmbeddings(const http::testing::RecordedRequest& request) {
  const auto body = nlohmann::json::parse(request.body);
  nlohmann::json data = nlohmann::json::array();
  std::size_t index = 0;
  for (const auto& input : body.at("input")) {
    const auto text = input.get<std::string>();
    if (!text.starts_with("unembeddable")) {
      data.push_back({{"object", "embedding"}, {"embedding", topicVector(text)}, {"index", index}});
    }
    ++index;
  }
  const nlohmann::json reply = {
      {"id", "emb"},
      {"object", "list"},
      {"data", data},
      {"model", "mistral-embed"},
      {"usage", {{"prompt_tokens", index}, {"total_tokens", index}, {"completion_tokens", 0}}}};
  return http::testing::ScriptedAnswer::json(reply.dump());
}

// One run of the memory node on the test's data directory: its store, the
// query service and the gRPC server. Destruction shuts down in the service's
// order: the server stops, accepted filings are drained into the store's
// write queue, the store flushes.
class Node {
 public:
  Node(std::shared_ptr<EmbeddingProviding> embedder, bool reconciled) : embedder_(std::move(embedder)) {
    events_ = std::tmpfile();
    database = std::make_unique<Database>(nodeId, DatabaseConfig{}, events_);
    storeSink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(storeLines_);
    storeSink_->set_pattern("%l %v");
    // A logger's sinks may only change while nothing logs through it: the
    // store's start-up task does until it is done.
    database->waitUntilInitialized();
    database->logger().base()->sinks().push_back(storeSink_);
    if (reconciled) reconcile(EmbeddingModelProvider::vectorSpaceLabel);

    const auto stack = grpc_testing::sharedStack();
    resolver_ = std::make_shared<const LaneResolver>(stack, grpc_testing::notesLanes());
    extractor_ = std::make_shared<KeywordGraphExtractionProvider>();
    codeRelations = std::make_shared<CodeRelationQueue>(
        [this](const BatchPutItem& item, const DatabaseRequest& request) {
          database->relate(item, *extractor_, *embedder_, request);
        },
        16, [] { return true; }, log_.logger());
    service = std::make_unique<LattixQueryServiceImpl>(*database, resolver_, embedder_, extractor_, codeRelations,
                                                       filings);
    others_ = std::make_unique<grpc_testing::EchoServices>(*resolver_);
    server_.start({*service, *others_, *others_, *others_}, "127.0.0.1", 0, stack,
                  LattixLogger(log_.logger(), events_));
    client = std::make_unique<tunk::wire::LattixQuery::Client>(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server_.waitUntilListening().value()), grpc::InsecureChannelCredentials()));
  }
  ~Node() {
    server_.shutdown(std::chrono::system_clock::now());
    filings.drain();
    codeRelations.reset();
    service.reset();
    database.reset();
    std::fclose(events_);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  void reconcile(std::string_view vectorSpace) {
    database->reconcileEmbedder(std::string(vectorSpace), "mistral-embed", std::nullopt);
  }

  // Returns once every accepted filing has been applied to the store.
  void settle() {
    filings.drain();
    database->removeAll("nobody", DatabaseRequest::forOwner("nobody"));
  }

  // What the store and the service logged, as "<level> <message>" lines.
  std::string storeLog() const {
    database->logger().base()->flush();
    return storeLines_.str();
  }

  bool holds(const std::string& documentId) const {
    return database->registry()->documentOwners->contains(documentId);
  }

  std::unique_ptr<Database> database;
  std::shared_ptr<CodeRelationQueue> codeRelations;
  http::server::BackgroundTasks filings;
  std::unique_ptr<LattixQueryServiceImpl> service;
  std::unique_ptr<tunk::wire::LattixQuery::Client> client;

 private:
  std::FILE* events_ = nullptr;
  std::ostringstream storeLines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> storeSink_;
  std::shared_ptr<EmbeddingProviding> embedder_;
  std::shared_ptr<const LaneResolver> resolver_;
  std::shared_ptr<GraphExtracting> extractor_;
  std::unique_ptr<grpc_testing::EchoServices> others_;
  lattix::testing::CapturedLog log_;
  LattixGrpcServer server_{[] { FAIL() << "the server did not start"; }};
};

tunk::wire::Metadata as(const std::string& secret) { return {{"x-morvane-secret", secret}}; }
const tunk::wire::Metadata asNalo = as(grpc_testing::kNaloSecret);
const tunk::wire::Metadata asStack = as(grpc_testing::kStackSecret);

v1::LattixIndexItem textItem(const std::string& id, std::vector<std::string> texts) {
  v1::LattixIndexItem item;
  item.set_document_id(id);
  for (auto& text : texts) item.add_texts(std::move(text));
  return item;
}

v1::LattixIndexRequest filing(const std::string& owner, std::vector<v1::LattixIndexItem> items) {
  v1::LattixIndexRequest request;
  request.set_owner_id(owner);
  for (auto& item : items) *request.add_items() = std::move(item);
  return request;
}

v1::LattixSearchRequest searchFor(const std::string& owner, const std::string& text) {
  v1::LattixSearchRequest request;
  request.set_owner_id(owner);
  request.set_query_text(text);
  return request;
}

std::vector<std::string> documentIds(const v1::LattixSearchResponse& response) {
  std::vector<std::string> ids;
  for (const auto& result : response.results()) ids.push_back(result.document_id());
  return ids;
}

// A process setting changed for one test, restored when it ends.
class ScopedSetting {
 public:
  ScopedSetting(std::string_view name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedSetting() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class QueryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure(directory.path().string());
    vendor.server.answer("POST", "/v1/embeddings", topicEmbeddings);
    embedder = std::make_shared<EmbeddingModelProvider>(vendor.log.logger(), vendor.client());
    node = std::make_unique<Node>(embedder, true);
  }

  kyr::testing::TemporaryDirectory directory;
  testing::Vendor vendor;
  std::shared_ptr<EmbeddingProviding> embedder;
  std::unique_ptr<Node> node;
};

TEST_F(QueryServiceTest, AnIndexedDocumentIsFoundWithItsMetadataAndSurvivesARestart) {
  auto apples = textItem("d-apple", {"apple pie recipe", "apple tart notes"});
  apples.set_name("Apples");
  apples.set_metadata(std::string("\x01\x00\x02", 3));
  auto* own = apples.add_partitions();
  own->set_url("https://example.com/apple#1");
  apples.add_partitions();
  auto request = filing("ann", {apples, textItem("d-pear", {"pear cider"})});
  request.set_group_id("g-fruit");
  request.set_group_label("Fruit");

  const auto answer = node->client->index(request, asNalo);
  EXPECT_TRUE(answer.success());
  EXPECT_EQ(answer.indexed_count(), 2);
  EXPECT_THAT(answer.full_cids(), ::testing::ElementsAre("d-apple", "d-pear"));
  node->settle();

  auto search = searchFor("ann", "apple crumble");
  search.set_include_metadata(true);
  const auto found = node->client->search(search, asNalo);
  ASSERT_GT(found.results_size(), 0);
  EXPECT_EQ(found.results(0).document_id(), "d-apple");
  for (const auto& result : found.results()) {
    if (result.document_id() != "d-apple") continue;
    EXPECT_EQ(result.lattix_id(), nodeId.text());
    EXPECT_EQ(result.owner_id(), "ann");
    EXPECT_EQ(result.shard_index(), 0);
    EXPECT_EQ(result.name(), "Apples");
    EXPECT_EQ(result.group_id(), "g-fruit");
    EXPECT_EQ(result.metadata(), std::string("\x01\x00\x02", 3));
    // Only a partition with an address of its own names it.
    EXPECT_EQ(result.url(), result.text() == "apple pie recipe" ? "https://example.com/apple#1" : "");
  }

  search.set_include_metadata(false);
  const auto plain = node->client->search(search, asNalo);
  for (const auto& result : plain.results()) {
    EXPECT_EQ(result.name(), "");
    EXPECT_EQ(result.group_id(), "");
    EXPECT_EQ(result.url(), "");
    EXPECT_EQ(result.metadata(), "");
  }

  // Accepted but never settled: shutting down drains it into the store.
  node->client->index(filing("ann", {textItem("d-plum", {"plum jam"})}), asNalo);
  node.reset();
  node = std::make_unique<Node>(embedder, true);
  EXPECT_EQ(documentIds(node->client->search(searchFor("ann", "plum sauce"), asNalo)).front(), "d-plum");
  EXPECT_EQ(documentIds(node->client->search(searchFor("ann", "apple crumble"), asNalo)).front(), "d-apple");
}

TEST_F(QueryServiceTest, SearchEmbedsEachQueryTextOnceAndLogsItsTiming) {
  node->client->index(filing("ann", {textItem("d-kiwi", {"kiwi salad"})}), asNalo);
  node->settle();
  vendor.server.clearRequests();

  EXPECT_EQ(documentIds(node->client->search(searchFor("ann", "kiwi bowl"), asNalo)).front(), "d-kiwi");
  EXPECT_EQ(documentIds(node->client->search(searchFor("ann", "kiwi bowl"), asNalo)).front(), "d-kiwi");
  EXPECT_EQ(vendor.server.requestCount(), 1u);
  node->client->search(searchFor("ann", " kiwi bowl"), asNalo);  // another key
  EXPECT_EQ(vendor.server.requestCount(), 2u);

  // A caller's vector is used as it is and never cached.
  auto supplied = searchFor("ann", "fig roll");
  const auto kiwi = topicVector("kiwi");
  *supplied.mutable_query_embedding() = {kiwi.begin(), kiwi.end()};
  EXPECT_EQ(documentIds(node->client->search(supplied, asNalo)).front(), "d-kiwi");
  EXPECT_EQ(vendor.server.requestCount(), 2u);
  node->client->search(searchFor("ann", "fig roll"), asNalo);
  EXPECT_EQ(vendor.server.requestCount(), 3u);

  auto code = searchFor("ann", "parseHeader failure");
  code.set_media_type("code");
  node->client->search(code, asNalo);

  const auto log = node->storeLog();
  EXPECT_THAT(log, ContainsRegex("info \\[timing\\] search rpc=[0-9]+ms embed=[0-9]+ms cache_hits=0 other=-?[0-9]+ms "
                                 "results=1\n"));
  EXPECT_THAT(log, ContainsRegex("cache_hits=1 other=-?[0-9]+ms results=1\n"));
  EXPECT_THAT(log, ContainsRegex("results=[0-9]+ instrument=code matched=[0-9]+ boosted=[0-9]+\n"));
}

TEST_F(QueryServiceTest, AFailedQueryEmbeddingIsLoggedAndTheSearchGoesOn) {
  vendor.server.answer("POST", "/v1/embeddings", http::testing::ScriptedAnswer::json(R"({"message":"down"})", 503));
  auto search = searchFor("ann", "mango lassi");
  search.add_entities("  beta");
  search.add_entities("alpha ");
  const auto answer = node->client->search({search, asNalo});
  EXPECT_TRUE(answer.status.ok()) << answer.status.error_message();
  const auto log = node->storeLog();
  EXPECT_THAT(log, HasSubstr("warning LattixQueryServiceImpl: searching without the query vector"));
  EXPECT_THAT(log, HasSubstr("warning LattixQueryServiceImpl: searching without the entity vector"));

  // The entity text is the trimmed names in order behind its prefix.
  bool sawEntityText = false;
  for (const auto& request : vendor.server.requests()) {
    sawEntityText = sawEntityText || request.body.find("Relationship predicates: alpha, beta") != std::string::npos;
  }
  EXPECT_TRUE(sawEntityText);
}

TEST_F(QueryServiceTest, IndexRefusesABadFilingWholeAndWritesNothing) {
  // Another app's document and group, and bob's group in nalo's lane.
  auto elsewhere = DatabaseRequest::forOwner("ann", LaneID("other"));
  elsewhere.group = Group{"g-other", "Theirs", "ann", {}, std::nullopt, std::nullopt, std::nullopt};
  BatchPutItem foreign;
  foreign.id = "d-foreign";
  foreign.texts = {"foreign text"};
  foreign.data = {{"embedding", EmbeddingOutput::floats(topicVector("foreign")), 0}};
  node->database->enqueue(write_job::Put{{foreign}, elsewhere});
  auto bobs = filing("bob", {textItem("d-bob", {"bob notes"})});
  bobs.set_group_id("g-bob");
  node->client->index(bobs, asNalo);
  node->settle();
  ASSERT_TRUE(node->holds("d-foreign"));
  ASSERT_TRUE(node->holds("d-bob"));
  vendor.server.clearRequests();

  const auto good = textItem("d-new", {"lime cordial"});
  auto threeTexts = textItem("d-three", {"one", "two", "three"});
  threeTexts.add_partitions();
  threeTexts.add_partitions();
  auto narrow = textItem("d-narrow", {"one", "two"});
  narrow.add_partitions();
  narrow.add_partitions()->mutable_embedding()->Resize(768, 0.5f);
  auto inGroup = [&](const std::string& group) {
    auto request = filing("ann", {good});
    request.set_group_id(group);
    return request;
  };

  struct Case {
    std::string name;
    v1::LattixIndexRequest request;
    tunk::wire::Metadata caller;
    grpc::StatusCode code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"stack caller", filing("ann", {good}), asStack, grpc::StatusCode::FAILED_PRECONDITION,
       "the stack identity has no lane of its own: file as an app"},
      {"document of another lane", filing("ann", {good, textItem("d-foreign", {"x"})}), asNalo,
       grpc::StatusCode::FAILED_PRECONDITION, "document d-foreign belongs to other's lane"},
      {"group of another owner", inGroup("g-bob"), asNalo, grpc::StatusCode::FAILED_PRECONDITION,
       "group g-bob belongs to another owner; file under a group of your own"},
      {"group of another lane", inGroup("g-other"), asNalo, grpc::StatusCode::FAILED_PRECONDITION,
       "group g-other belongs to other's lane"},
      {"partitions and texts differ", filing("ann", {good, threeTexts}), asNalo, grpc::StatusCode::INVALID_ARGUMENT,
       "document d-three: 2 partitions for 3 texts"},
      {"vector of another width", filing("ann", {good, narrow}), asNalo, grpc::StatusCode::INVALID_ARGUMENT,
       "document d-narrow: partition 1 has 768 dimensions; this index's embedder makes 1024"},
      {"id that names no file", filing("ann", {good, textItem("../escape", {"x"})}), asNalo,
       grpc::StatusCode::INVALID_ARGUMENT,
       "item 1: document id \"../escape\" has an empty, \".\" or \"..\" segment"},
      {"text without a vector", filing("ann", {good, textItem("d-blank", {"fine", "unembeddable text"})}), asNalo,
       grpc::StatusCode::UNAVAILABLE, "document d-blank: the embedder gave no vector for text 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = node->client->index({c.request, c.caller});
    EXPECT_EQ(answer.status.error_code(), c.code);
    EXPECT_EQ(answer.status.error_message(), c.message);
  }
  node->settle();
  EXPECT_FALSE(node->holds("d-new"));
  EXPECT_FALSE(node->holds("d-blank"));
  EXPECT_EQ(node->database->registry()->documentLanes->at("d-foreign"), LaneID("other"));
  EXPECT_THAT(node->storeLog(),
              HasSubstr("warning LattixQueryServiceImpl: index of 2 item(s) for owner \"ann\" failed: "
                        "document d-three: 2 partitions for 3 texts"));
}

TEST_F(QueryServiceTest, IndexRefusesWhatTheStoreCouldNotKeepAndTheNodeGoesOnSaving) {
  const ScopedSetting limit(FilingLimits::maxTextBytesSetting, "3001");
  const auto good = textItem("d-good", {"quince paste"});
  auto withVector = [](float value) {
    auto item = textItem("d-vector", {"fig jam"});
    auto* partition = item.add_partitions()->mutable_embedding();
    partition->Resize(kWidth, 0.0f);
    partition->Set(3, value);
    return item;
  };
  auto withGroup = [&](const std::string& group) {
    auto request = filing("ann", {good});
    request.set_group_id(group);
    return request;
  };
  auto entityItem = textItem("d-entity", {"pear"});
  auto* entity = entityItem.add_entities();
  entity->set_name(std::string("pe\0ar", 5));
  const std::string nul("a\0b", 3);

  struct Case {
    std::string name;
    v1::LattixIndexRequest request;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"NaN in a supplied vector", filing("ann", {good, withVector(std::nanf(""))}),
       "document d-vector: partition 0 has a number that is not finite at position 3"},
      {"infinity in a supplied vector", filing("ann", {good, withVector(-INFINITY)}),
       "document d-vector: partition 0 has a number that is not finite at position 3"},
      {"NUL in a text", filing("ann", {good, textItem("d-nul", {"fine", nul})}),
       "document d-nul: text 1 holds a NUL character"},
      {"NUL in an entity", filing("ann", {good, entityItem}), "document d-entity: an entity name holds a NUL character"},
      {"NUL in the owner id", filing(nul, {good}), "the owner id holds a NUL character"},
      {"NUL in the group id", withGroup(nul), "the group id holds a NUL character"},
      {"NUL in a document id", filing("ann", {good, textItem(nul, {"x"})}),
       "item 1: document id \"a\\0b\" holds a NUL character"},
      {"id too long for a file name", filing("ann", {good, textItem(std::string(300, 'x'), {"x"})}),
       "item 1: document id \"" + std::string(64, 'x') +
           "\u2026\" is too long to name a file (a segment of 300 bytes; at most 225 fit)"},
      {"text beyond the limit", filing("ann", {good, textItem("d-huge", {std::string(3000, 'a'), "bb"})}),
       "document d-huge: its texts hold 3002 bytes; a document may hold at most 3001 (LATTIX_MAX_TEXT_BYTES)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor.server.clearRequests();
    const auto answer = node->client->index({c.request, asNalo});
    EXPECT_EQ(answer.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(answer.status.error_message(), c.message);
  }
  node->settle();
  for (const char* id : {"d-good", "d-vector", "d-nul", "d-entity", "d-huge"}) EXPECT_FALSE(node->holds(id)) << id;

  // The node still files, and what it filed is there after a restart.
  EXPECT_TRUE(node->client->index(filing("ann", {good}), asNalo).success());
  node.reset();
  node = std::make_unique<Node>(embedder, true);
  EXPECT_EQ(documentIds(node->client->search(searchFor("ann", "quince tart"), asNalo)).front(), "d-good");
}

TEST_F(QueryServiceTest, TheStoreRefusesAValueItsFilesCouldNotHoldAndKeepsSaving) {
  auto vector = topicVector("walnut");
  BatchPutItem poisoned;
  poisoned.id = "d-poisoned";
  poisoned.texts = {"walnut bread"};
  vector[7] = std::numeric_limits<float>::quiet_NaN();
  poisoned.data = {{"embedding", EmbeddingOutput::floats(vector), 0}};
  BatchPutItem sound;
  sound.id = "d-sound";
  sound.texts = {"walnut cake"};
  sound.data = {{"embedding", EmbeddingOutput::floats(topicVector("walnut")), 0}};
  // Graph facts a model added after the answer: the document keeps the rest.
  sound.graph.entities = {{"walnut", "concept"}, {std::string("wal\0nut", 7), "concept"}};
  sound.graph.relationships = {{"walnut", "in", "cake", std::vector<float>{INFINITY}, std::nullopt}};
  node->database->enqueue(write_job::Put{{poisoned, sound}, DatabaseRequest::forOwner("ann", LaneID("notes"))});
  node->settle();
  EXPECT_FALSE(node->holds("d-poisoned"));
  EXPECT_THAT(node->storeLog(), HasSubstr("Put Batch: refused document \"d-poisoned\": the vector of text 0 has a "
                                          "number that is not finite at position 7"));

  EXPECT_THAT(node->storeLog(), HasSubstr("Put Batch: left out 2 graph fact(s) of \"d-sound\""));

  node.reset();
  node = std::make_unique<Node>(embedder, true);
  EXPECT_TRUE(node->holds("d-sound"));
  std::set<std::string> entities;
  for (const auto& [id, entity] : node->database->graph()->entities()) {
    entities.insert(entity.name);
  }
  EXPECT_EQ(entities, std::set<std::string>{"walnut"});
  EXPECT_EQ(documentIds(node->client->search(searchFor("ann", "walnut loaf"), asNalo)).front(), "d-sound");
}

TEST_F(QueryServiceTest, IndexNamesTheEmbeddingsAPIWhenItFailsAndFilesNothing) {
  vendor.server.answer("POST", "/v1/embeddings", http::testing::ScriptedAnswer::json(R"({"message":"down"})", 503));
  const auto failed = node->client->index({filing("ann", {textItem("d-down", {"down text"})}), asNalo});
  EXPECT_EQ(failed.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(failed.status.error_message(), "document d-down: the embeddings API answered with an error (HTTP 503)");
  EXPECT_EQ(embedder->serviceFailure(), "the embeddings API answered with an error (HTTP 503)");

  vendor.server.answer("POST", "/v1/embeddings", http::testing::ScriptedAnswer::dropConnection());
  const auto unreachable = node->client->index({filing("ann", {textItem("d-down", {"down text"})}), asNalo});
  EXPECT_EQ(unreachable.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_THAT(unreachable.status.error_message(),
              ::testing::StartsWith("document d-down: the embeddings API could not be reached: "));
  node->settle();
  EXPECT_FALSE(node->holds("d-down"));
}

TEST_F(QueryServiceTest, IndexWithoutAVendorKeySendsNothingAndSaysHowToSetOne) {
  vendor.stack.keys().remove(kyr::ProviderKeyStore::mistralAPIKey);
  const std::string advice = UpstreamError::notConfiguredMessage(UpstreamError::embeddingsService);
  const auto refused = node->client->index({filing("ann", {textItem("d-private", {"private text"})}), asNalo});
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(refused.status.error_message(), "document d-private: " + advice);
  EXPECT_EQ(embedder->serviceFailure(), advice);
  EXPECT_EQ(vendor.server.requestCount(), 0u);

  // The advice goes as soon as a key is saved.
  vendor.stack.saveMistralKey("sk-later");
  EXPECT_EQ(embedder->serviceFailure(), std::nullopt);
  EXPECT_TRUE(node->client->index(filing("ann", {textItem("d-private", {"private text"})}), asNalo).success());
}

TEST_F(QueryServiceTest, IndexWaitsForTheEmbedderCheckAndRefusesAnotherEmbeddersIndex) {
  node.reset();
  node = std::make_unique<Node>(embedder, false);
  const auto early = node->client->index({filing("ann", {textItem("d-early", {"early text"})}), asNalo});
  EXPECT_EQ(early.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(early.status.error_message(),
            "the index is not ready for filing: its embedder has not been checked against the running one yet");
  EXPECT_TRUE(node->client->search({searchFor("ann", "early text"), asNalo}).status.ok());

  node->reconcile(EmbeddingModelProvider::vectorSpaceLabel);
  EXPECT_TRUE(node->client->index(filing("ann", {textItem("d-early", {"early text"})}), asNalo).success());
  node->settle();
  EXPECT_EQ(node->client->search(searchFor("ann", "early bird"), asNalo).results_size(), 1);

  // The node now runs an embedder of another space than its index's.
  node->reconcile("other-embed@768");
  const auto refusal = node->database->vectorRefusal();
  ASSERT_TRUE(refusal.has_value());
  const auto refused = node->client->index({filing("ann", {textItem("d-late", {"late text"})}), asNalo});
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(refused.status.error_message(), *refusal);
  const auto search = node->client->search({searchFor("ann", "early bird"), asNalo});
  EXPECT_TRUE(search.status.ok());
  EXPECT_EQ(search.message.results_size(), 0);
}

TEST_F(QueryServiceTest, IndexAcceptsOnlyItemsWithTextsAndFilesTheirGraphFacts) {
  const auto empty = node->client->index(filing("ann", {}), asNalo);
  EXPECT_TRUE(empty.success());
  EXPECT_EQ(empty.indexed_count(), 0);
  EXPECT_TRUE(empty.full_cids().empty());

  auto tagged = textItem("d-tagged", {"olive oil"});
  tagged.add_tags("Groceries");
  tagged.add_tags("Kitchen");
  const auto answer = node->client->index(filing("", {tagged, textItem("d-empty", {})}), asNalo);
  EXPECT_EQ(answer.indexed_count(), 1);
  EXPECT_THAT(answer.full_cids(), ::testing::ElementsAre("d-tagged"));
  node->settle();

  EXPECT_FALSE(node->holds("d-empty"));
  const auto registry = node->database->registry();
  EXPECT_EQ(registry->documentOwners->at("d-tagged"),
            (std::set<LattixRegistry::Owner>{{nodeId.text() + "-lattix"}}));
  std::set<std::string> entities;
  for (const auto& [id, entity] : node->database->graph()->entities()) {
    entities.insert(entity.kind + ":" + entity.name);
  }
  EXPECT_EQ(entities, (std::set<std::string>{"concept:Groceries", "concept:Kitchen"}));
}

TEST_F(QueryServiceTest, CodeIsFiledWithItsIdentifiersAndQueuedForRelationsWhenAsked) {
  auto source = textItem("d-code", {"struct PacketReader { void readHeader(); };"});
  source.set_media_type("code");
  auto request = filing("ann", {source});
  request.set_relate_code(true);
  node->client->index(request, asNalo);
  node->settle();

  std::set<std::string> entities;
  for (const auto& [id, entity] : node->database->graph()->entities()) {
    entities.insert(entity.name);
  }
  EXPECT_TRUE(entities.contains("sym:PacketReader")) << ::testing::PrintToString(entities);
  EXPECT_TRUE(testing::eventually([&] { return node->codeRelations->read() == 1; }));
}

TEST_F(QueryServiceTest, RemoveByIdsAnswersTheIdsSentAndRemoveAllTheStoresCount) {
  node->client->index(filing("ann", {textItem("d1", {"one"}), textItem("d2", {"two"}), textItem("d3", {"three"})}),
                      asNalo);
  node->settle();

  const auto byIds = node->client->remove(tunk::wire::RemoveOrder::documents("ann", {"d1", "d1", "ghost"}), asNalo);
  EXPECT_TRUE(byIds.success());
  EXPECT_EQ(byIds.removed_count(), 3);
  node->settle();
  EXPECT_FALSE(node->holds("d1"));
  EXPECT_TRUE(node->holds("d2"));

  const auto refused = node->client->remove({tunk::wire::RemoveOrder::everyDocument("ann"), asStack});
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(refused.status.error_message(), "the stack identity has no lane of its own: file as an app");

  const auto all = node->client->remove(tunk::wire::RemoveOrder::everyDocument("ann"), asNalo);
  EXPECT_TRUE(all.success());
  EXPECT_EQ(all.removed_count(), 2);
  EXPECT_FALSE(node->holds("d2"));
  EXPECT_FALSE(node->holds("d3"));
}

}  // namespace
}  // namespace lattix
