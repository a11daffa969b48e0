// The library service end to end: real gRPC calls against a real store on
// files, on an open stack.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/grpc/LattixLibraryServiceImpl.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/EchoServices.h"
#include "Tunk/wire/LattixLibrary.h"

#include <cmath>

namespace lattix {
namespace {

using kyr::LaneID;

const Uuid node = *Uuid::parse("11111111-2222-3333-4444-555555555555");

BatchPutItem document(const std::string& id, std::vector<std::string> texts) {
  BatchPutItem item;
  item.id = id;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    std::vector<float> vector(16);
    for (std::size_t i = 0; i < vector.size(); ++i) vector[i] = std::sin(static_cast<float>(id.size() * 31 + t * 16 + i));
    item.data.push_back({"embedding", EmbeddingOutput::floats(vector), static_cast<std::int64_t>(t)});
  }
  item.texts = std::move(texts);
  item.name = "name of " + id;
  return item;
}

DatabaseRequest filing(const std::string& owner, const std::string& group) {
  auto request = DatabaseRequest::forOwner(owner);
  request.group = Group{group, "Label " + group, owner, {}, std::nullopt, std::nullopt, std::nullopt};
  return request;
}

std::vector<std::string> groupIds(const v1::LattixLibraryResponse& response) {
  std::vector<std::string> ids;
  for (const auto& group : response.groups()) ids.push_back(group.id());
  return ids;
}

std::vector<std::string> documentIds(const google::protobuf::RepeatedPtrField<v1::LattixDocumentContent>& documents) {
  std::vector<std::string> ids;
  for (const auto& document : documents) ids.push_back(document.id());
  return ids;
}

// ann holds ga (doc-1, doc-2), gc (doc-3) and ge (note-4); bob holds gb
// (doc-5), which he made available, and gd (doc-6), which he did not.
class LibraryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePersistence::configure(directory.path().string());
    events = std::tmpfile();
    database = std::make_unique<Database>(node, DatabaseConfig{}, events);
    database->enqueue(write_job::Put{{document("doc-1", {"one", "uno"}), document("doc-2", {"two"})}, filing("ann", "ga")});
    database->enqueue(write_job::Put{{document("doc-3", {"three"})}, filing("ann", "gc")});
    database->enqueue(write_job::Put{{document("note-4", {"four"})}, filing("ann", "ge")});
    database->enqueue(write_job::Put{{document("doc-5", {"five"})}, filing("bob", "gb")});
    database->enqueue(write_job::Put{{document("doc-6", {"six"})}, filing("bob", "gd")});
    database->removeAll("nobody", DatabaseRequest::forOwner("nobody"));
    EXPECT_TRUE(database->updateGroupAccess("gb", "bob", Access::available, LaneID::unscoped()));

    const auto stack = kyr::StackMode::open();
    resolver = std::make_shared<const LaneResolver>(stack, nullptr);
    service = std::make_unique<LattixLibraryServiceImpl>(*database, resolver);
    others = std::make_unique<grpc_testing::EchoServices>(*resolver);
    server.start({*others, *service, *others, *others}, "127.0.0.1", 0, stack, LattixLogger(log.logger(), events));
    const int port = server.waitUntilListening().value();
    client = std::make_unique<tunk::wire::LattixLibrary::Client>(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  }
  void TearDown() override {
    server.shutdown(std::chrono::system_clock::now());
    database.reset();
    std::fclose(events);
  }

  v1::LattixLibraryResponse page(std::int32_t limit, const std::string& afterID, bool includeAvailable = false) {
    v1::LattixLibraryRequest request;
    request.set_owner_id("ann");
    request.set_limit(limit);
    request.set_after_id(afterID);
    request.set_include_available(includeAvailable);
    return client->library(request);
  }

  kyr::testing::TemporaryDirectory directory;
  std::FILE* events = nullptr;
  std::unique_ptr<Database> database;
  std::shared_ptr<const LaneResolver> resolver;
  std::unique_ptr<LattixLibraryServiceImpl> service;
  std::unique_ptr<grpc_testing::EchoServices> others;
  lattix::testing::CapturedLog log;
  LattixGrpcServer server{[] { FAIL() << "the server did not start"; }};
  std::unique_ptr<tunk::wire::LattixLibrary::Client> client;
};

TEST_F(LibraryServiceTest, PagesTheOwnersGroupsWithAvailableOnesMergedIn) {
  const auto first = page(2, "");
  EXPECT_EQ(groupIds(first), (std::vector<std::string>{"ga", "gc"}));
  EXPECT_TRUE(first.has_more());
  const auto last = page(2, "gc");
  EXPECT_EQ(groupIds(last), std::vector<std::string>{"ge"});
  EXPECT_FALSE(last.has_more());

  const auto merged = page(0, "", true);
  EXPECT_EQ(groupIds(merged), (std::vector<std::string>{"ga", "gb", "gc", "ge"}));
  EXPECT_FALSE(merged.has_more());
  const auto& ga = merged.groups(0);
  EXPECT_EQ(ga.label(), "Label ga");
  EXPECT_EQ(ga.owner_id(), "ann");
  ASSERT_EQ(ga.documents_size(), 2);
  EXPECT_EQ(ga.documents(0).name(), "name of doc-1");
  EXPECT_GT(ga.documents(0).created_at(), 0);
  EXPECT_EQ(merged.groups(1).access(), "available");
}

TEST_F(LibraryServiceTest, DocumentIdsListTheirGroupsOnceIgnoringPaging) {
  v1::LattixLibraryRequest request;
  request.set_owner_id("someone else");
  request.set_limit(1);
  request.set_after_id("zz");
  for (const char* id : {"doc-1", "doc-2", "doc-1", "doc-5", "unknown"}) request.add_document_ids(id);

  auto ids = groupIds(client->library(request));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"ga", "gb"}));
}

TEST_F(LibraryServiceTest, DocumentsAnswerInRequestOrderAndSkipWhatTheOwnerMayNotRead) {
  v1::LattixDocumentsRequest request;
  request.set_owner_id("ann");
  // doc-5 is bob's but available; doc-6 is bob's and not.
  for (const char* id : {"doc-3", "doc-1", "doc-6", "unknown", "doc-3", "doc-5"}) request.add_document_ids(id);

  const auto answer = client->documents(request);

  EXPECT_EQ(documentIds(answer.documents()), (std::vector<std::string>{"doc-3", "doc-1", "doc-3", "doc-5"}));
  const auto& doc1 = answer.documents(1);
  EXPECT_EQ(std::vector<std::string>(doc1.texts().begin(), doc1.texts().end()),
            (std::vector<std::string>{"one", "uno"}));
  EXPECT_EQ(doc1.partitions_size(), 0);
  EXPECT_EQ(doc1.media_type(), "text");
  EXPECT_EQ(doc1.name(), "name of doc-1");
  EXPECT_EQ(doc1.owner_id(), "ann");
  EXPECT_EQ(doc1.group_id(), "ga");
  EXPECT_EQ(doc1.group_label(), "Label ga");

  request.set_include_embeddings(true);
  request.clear_document_ids();
  request.add_document_ids("doc-1");
  EXPECT_EQ(client->documents(request).documents(0).partitions_size(), 2);
}

TEST_F(LibraryServiceTest, ExportCorpusPagesIdsByPrefixAndCursor) {
  v1::LattixExportCorpusRequest request;
  request.set_owner_id("ann");
  request.set_document_id_prefix("doc-");
  request.set_limit(2);

  const auto first = client->exportCorpus(request);
  EXPECT_EQ(documentIds(first.documents()), (std::vector<std::string>{"doc-1", "doc-2"}));
  EXPECT_TRUE(first.has_more());

  request.set_after_id("doc-2");
  const auto rest = client->exportCorpus(request);
  // Groups others made available are not exported.
  EXPECT_EQ(documentIds(rest.documents()), std::vector<std::string>{"doc-3"});
  EXPECT_FALSE(rest.has_more());

  request.clear_after_id();
  request.set_limit(0);
  request.set_document_id_prefix("");
  request.add_group_ids("ge");
  const auto filtered = client->exportCorpus(request);
  EXPECT_EQ(documentIds(filtered.documents()), std::vector<std::string>{"note-4"});
  EXPECT_FALSE(filtered.has_more());
}

}  // namespace
}  // namespace lattix
