// The session dispatcher: every request case reaches its operation with the
// lane the request names and comes back under the request's correlation id;
// failures end in no reply, except filing, which is answered as failed.
#include <gtest/gtest.h>

#include "Lattix/grpc/MothershipRequestDispatcher.h"
#include "Lattix/providers/embedding/EmbedderHealth.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/EchoServices.h"
#include "Tunk/wire/RpcError.h"

namespace lattix {
namespace {

using lattix::testing::CapturedLog;
using grpc_testing::EchoServices;
using Message = v1::LattixSessionMessage;

constexpr const char* kCorrelation = "0123456789abcdef";

class DispatcherTest : public ::testing::Test {
 protected:
  EchoServices services{LaneResolver(grpc_testing::sharedStack(), grpc_testing::notesLanes())};
  CapturedLog log;
  MothershipRequestDispatcher dispatcher{services.set(), log.logger()};

  static Message envelope(std::string correlation = kCorrelation) {
    Message message;
    message.set_correlation_id(std::move(correlation));
    message.set_lattix_id("node-7");
    return message;
  }
};

struct RequestCase {
  std::string name;
  std::function<void(Message&)> fill;
  Message::PayloadCase replyCase;
  std::string dispatching;
  std::string done;
};

TEST_F(DispatcherTest, AnswersEveryRequestCaseUnderItsCorrelationIdWithTheNamedLane) {
  const std::vector<RequestCase> cases = {
      {"search", [](Message& m) { m.mutable_search_request()->set_lane("Notes"); }, Message::kSearchResponse,
       "] searchRequest — dispatching", "] searchRequest — done, 1 result(s)"},
      {"index",
       [](Message& m) {
         auto* request = m.mutable_index_request();
         request->set_lane("notes");
         request->add_items()->set_document_id("d1");
         request->add_items()->set_document_id("d2");
       },
       Message::kIndexResponse, "] indexRequest — dispatching 2 item(s)", "] indexRequest — done, indexed 2"},
      {"remove",
       [](Message& m) {
         auto* request = m.mutable_remove_request();
         request->set_lane("notes");
         request->add_document_ids("d1");
       },
       Message::kRemoveResponse, "] removeRequest — dispatching", "] removeRequest — done, removed 1"},
      {"library",
       [](Message& m) {
         m.mutable_library_request()->set_lane("notes");
         m.mutable_library_request()->set_owner_id("ann");
       },
       Message::kLibraryResponse, "] libraryRequest — dispatching for owner ann",
       "] libraryRequest — done, 2 group(s)"},
      {"documents",
       [](Message& m) {
         auto* request = m.mutable_documents_request();
         request->set_lane("notes");
         request->set_owner_id("ann");
         request->add_document_ids("a");
         request->add_document_ids("b");
         request->add_document_ids("c");
       },
       Message::kDocumentsResponse, "] documentsRequest — 3 id(s) for owner ann",
       "] documentsRequest — done, 3 document(s)"},
      {"graph", [](Message& m) { m.mutable_graph_request()->set_lane("notes"); }, Message::kGraphResponse,
       "] graphRequest — dispatching", "] graphRequest — done, 1 entity(ies)"},
      {"update group",
       [](Message& m) {
         m.mutable_update_group_request()->set_lane("notes");
         m.mutable_update_group_request()->set_group_id("g1");
         m.mutable_update_group_request()->set_label("Trips");
       },
       Message::kUpdateGroupResponse, "] updateGroupRequest — group g1", "] updateGroupRequest — done, success=true"},
      // A refused change is still an answer, sent back like any other.
      {"update document",
       [](Message& m) {
         m.mutable_update_document_request()->set_lane("notes");
         m.mutable_update_document_request()->set_document_id("d9");
       },
       Message::kUpdateDocumentResponse, "] updateDocumentRequest — doc d9",
       "] updateDocumentRequest — done, success=false"},
      {"stats", [](Message& m) { m.mutable_stats_request()->set_lane("notes"); }, Message::kStatsResponse,
       "] statsRequest — fetching registry stats", "] statsRequest — docs=7 groups=3"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog caseLog;
    EchoServices caseServices{LaneResolver(grpc_testing::sharedStack(), grpc_testing::notesLanes())};
    MothershipRequestDispatcher caseDispatcher{caseServices.set(), caseLog.logger()};
    Message request = envelope();
    c.fill(request);

    const auto reply = caseDispatcher.handle(request);

    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->correlation_id(), kCorrelation);
    EXPECT_EQ(reply->lattix_id(), "");
    EXPECT_EQ(reply->payload_case(), c.replyCase);
    EXPECT_EQ(caseServices.scopes(), std::vector<std::string>{"lane:notes"});
    EXPECT_EQ(caseLog.lines(), (std::vector<std::string>{"info MothershipRequestDispatcher: [01234567" + c.dispatching,
                                                         "info MothershipRequestDispatcher: [01234567" + c.done}));
  }
}

TEST_F(DispatcherTest, RepliesCarryTheOperationsResponseUnchanged) {
  Message request = envelope();
  request.mutable_search_request()->set_lane("notes");
  request.mutable_search_request()->set_query_text("tide tables");

  const auto reply = dispatcher.handle(request);

  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->search_response().results_size(), 1);
  EXPECT_EQ(reply->search_response().results(0).text(), "tide tables");
  EXPECT_EQ(reply->search_response().results(0).owner_id(), "lane:notes");
}

TEST_F(DispatcherTest, ShortIdIsTheWholeIdWhenShorterThanEightCharacters) {
  Message request = envelope("c-42");
  request.mutable_stats_request()->set_lane("notes");

  const auto reply = dispatcher.handle(request);

  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->correlation_id(), "c-42");
  EXPECT_EQ(log.lines().front(), "info MothershipRequestDispatcher: [c-42] statsRequest — fetching registry stats");
}

TEST_F(DispatcherTest, PayloadsThatAreNotRequestsAreIgnored) {
  std::vector<Message> messages(5, envelope());
  messages[1].mutable_ping();
  messages[2].mutable_pong();
  messages[3].mutable_search_response();
  messages[4].mutable_index_response()->set_success(true);

  for (const auto& message : messages) {
    EXPECT_FALSE(dispatcher.handle(message).has_value());
  }
  EXPECT_TRUE(services.scopes().empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>(
                             5, "warning MothershipRequestDispatcher: [01234567] unhandled payload type — ignoring"));
}

TEST_F(DispatcherTest, AFailedOperationGetsNoReplyAndAWarning) {
  // A lane nobody registered on this shared stack: the resolver refuses it.
  struct FailingCase {
    std::function<void(Message&)> fill;
    std::string failure;
  };
  const std::vector<FailingCase> cases = {
      {[](Message& m) { m.mutable_search_request()->set_lane("elsewhere"); }, "] searchRequest — dispatch failed"},
      {[](Message& m) { m.mutable_graph_request()->set_lane(""); }, "] graphRequest — dispatch failed"},
      {[](Message& m) { m.mutable_stats_request()->set_lane("elsewhere"); }, "] statsRequest — dispatch failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    CapturedLog caseLog;
    MothershipRequestDispatcher caseDispatcher{services.set(), caseLog.logger()};
    Message request = envelope();
    c.fill(request);

    EXPECT_FALSE(caseDispatcher.handle(request).has_value());
    EXPECT_EQ(caseLog.lines().back(), "warning MothershipRequestDispatcher: [01234567" + c.failure);
  }
}

TEST_F(DispatcherTest, RemovingEveryDocumentWithoutAnOwnerIsRefusedBeforeTheStore) {
  Message request = envelope();
  request.mutable_remove_request()->set_lane("notes");

  EXPECT_FALSE(dispatcher.handle(request).has_value());
  EXPECT_TRUE(services.scopes().empty());
  EXPECT_EQ(log.lines().back(), "warning MothershipRequestDispatcher: [01234567] removeRequest — dispatch failed");
}

TEST_F(DispatcherTest, AFailedFilingIsAnsweredAtOnceAsFailed) {
  struct FilingCase {
    std::function<void()> failure;
    std::string warning;
  };
  const std::vector<FilingCase> cases = {
      {[] { throw EmbeddingBackpressureError(); }, "] indexRequest — embedding queue full, signalling backpressure"},
      {[] { throw tunk::wire::RpcError(grpc::StatusCode::INVALID_ARGUMENT, "document d1: 2 partitions for 3 texts"); },
       "] indexRequest — dispatch failed: document d1: 2 partitions for 3 texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    CapturedLog caseLog;
    services.failure = c.failure;
    MothershipRequestDispatcher caseDispatcher{services.set(), caseLog.logger()};
    Message request = envelope();
    request.mutable_index_request()->set_lane("notes");
    request.mutable_index_request()->add_items()->set_document_id("d1");

    const auto reply = caseDispatcher.handle(request);

    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->correlation_id(), kCorrelation);
    ASSERT_TRUE(reply->has_index_response());
    EXPECT_FALSE(reply->index_response().success());
    EXPECT_EQ(reply->index_response().indexed_count(), 0);
    EXPECT_EQ(reply->index_response().full_cids_size(), 0);
    EXPECT_EQ(caseLog.lines().back(), "warning MothershipRequestDispatcher: [01234567" + c.warning);
  }
}

}  // namespace
}  // namespace lattix
