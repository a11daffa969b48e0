// The typed query client over a node's session: the message each operation
// sends, the time-out of each kind, and answers of the wrong kind.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "Tunk/session/LattixQueryClient.h"
#include "Tunk/session/LattixSessionError.h"
#include "Tunk/testing/ManualTimers.h"
#include "Tunk/testing/RecordingLogger.h"

namespace tunk::session {
namespace {

using namespace lattix::v1;
using namespace std::chrono_literals;
using Case = LattixSessionMessage::PayloadCase;

class QueryClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::RecordingLogger> logger = std::make_shared<testing::RecordingLogger>();
  std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
  std::shared_ptr<LattixSessionManager> manager = std::make_shared<LattixSessionManager>(logger, timers);
  LattixQueryClient client{manager};
  registration::LattixNode node{Uuid::random(), "ignored", 1, 2, {}, false, std::nullopt};
};

TEST_F(QueryClientTest, ANodeWithoutSessionFailsAtOnce) {
  try {
    client.search(LattixSearchRequest(), node);
    FAIL() << "no error";
  } catch (const LattixSessionError& error) {
    EXPECT_EQ(error.kind(), LattixSessionError::Kind::noSession);
    EXPECT_EQ(error.node(), node.lattixId);
  }
}

TEST_F(QueryClientTest, EachKindGoesOutInItsCaseAndTimesOutAfterItsOwnTime) {
  struct Operation {
    std::string name;
    std::function<void()> call;
    Case sent;
    std::chrono::seconds timeout;
  };
  const std::vector<Operation> operations{
      {"search", [&] { client.search({}, node); }, Case::kSearchRequest, 30s},
      {"index", [&] { client.index({}, node); }, Case::kIndexRequest, 120s},
      {"remove", [&] { client.remove(wire::RemoveOrder::everyDocument("kyr-local"), node); }, Case::kRemoveRequest, 30s},
      {"library", [&] { client.library({}, node); }, Case::kLibraryRequest, 90s},
      {"documents", [&] { client.documents({}, node); }, Case::kDocumentsRequest, 30s},
      {"graph", [&] { client.graph({}, node); }, Case::kGraphRequest, 30s},
      {"updateGroup", [&] { client.updateGroup({}, node); }, Case::kUpdateGroupRequest, 30s},
      {"updateDocument", [&] { client.updateDocument({}, node); }, Case::kUpdateDocumentRequest, 30s},
      {"stats", [&] { client.stats({}, node); }, Case::kStatsRequest, 30s},
  };
  auto session = manager->openSession(node.lattixId);
  for (const Operation& operation : operations) {
    auto outcome = std::async(std::launch::async, [&] {
      try {
        operation.call();
      } catch (const LattixSessionError& error) {
        return error.kind();
      }
      return LattixSessionError::Kind::noSession;  // not expected: no answer is ever given
    });
    std::optional<LattixSessionMessage> sent = session.outgoing->take();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->payload_case(), operation.sent) << operation.name;
    EXPECT_EQ(sent->lattix_id(), "") << operation.name;
    EXPECT_TRUE(Uuid::parse(sent->correlation_id())) << operation.name;

    timers->advance(operation.timeout - 1ms);
    EXPECT_EQ(outcome.wait_for(20ms), std::future_status::timeout) << operation.name;
    timers->advance(1ms);
    EXPECT_EQ(outcome.get(), LattixSessionError::Kind::timeout) << operation.name;
  }
}

TEST_F(QueryClientTest, AnAnswerOfAnotherKindIsRefused) {
  auto session = manager->openSession(node.lattixId);
  for (Case answerCase : {Case::kIndexResponse, Case::PAYLOAD_NOT_SET}) {
    auto outcome = std::async(std::launch::async, [&] { return client.search({}, node); });
    std::optional<LattixSessionMessage> sent = session.outgoing->take();
    ASSERT_TRUE(sent);
    LattixSessionMessage answer;
    answer.set_correlation_id(sent->correlation_id());
    if (answerCase == Case::kIndexResponse) answer.mutable_index_response();
    manager->deliver(node.lattixId, answer);
    try {
      outcome.get();
      FAIL() << "accepted an answer of the wrong kind";
    } catch (const LattixSessionError& error) {
      EXPECT_EQ(error.kind(), LattixSessionError::Kind::unexpectedPayload);
    }
  }
}

TEST_F(QueryClientTest, TwoRequestsToOneNodeAreAnsweredIndependently) {
  auto session = manager->openSession(node.lattixId);
  LattixStatsRequest statsRequest;
  auto first = std::async(std::launch::async, [&] { return client.stats(statsRequest, node); });
  std::optional<LattixSessionMessage> firstSent = session.outgoing->take();
  auto second = std::async(std::launch::async, [&] { return client.graph({}, node); });
  std::optional<LattixSessionMessage> secondSent = session.outgoing->take();
  ASSERT_TRUE(firstSent && secondSent);

  LattixSessionMessage graphAnswer;
  graphAnswer.set_correlation_id(secondSent->correlation_id());
  graphAnswer.mutable_graph_response();
  manager->deliver(node.lattixId, graphAnswer);
  EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);

  LattixSessionMessage statsAnswer;
  statsAnswer.set_correlation_id(firstSent->correlation_id());
  statsAnswer.mutable_stats_response();
  manager->deliver(node.lattixId, statsAnswer);
  first.get();
  second.get();
}

}  // namespace
}  // namespace tunk::session
