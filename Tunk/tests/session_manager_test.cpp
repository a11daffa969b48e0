// The session manager: sessions and their generations, requests matched by
// correlation id, and each request completed exactly once by its answer, its
// time-out or the end of its session.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Tunk/session/LattixSessionError.h"
#include "Tunk/session/LattixSessionManager.h"
#include "Tunk/session/PayloadName.h"
#include "Tunk/testing/ManualTimers.h"
#include "Tunk/testing/RecordingLogger.h"

namespace tunk::session {
namespace {

using lattix::v1::LattixSessionMessage;
using namespace std::chrono_literals;
using testing::ManualTimers;
using testing::RecordingLogger;

LattixSessionMessage searchRequest(const std::string& correlationId = "") {
  LattixSessionMessage message;
  message.set_correlation_id(correlationId);
  message.mutable_search_request()->set_owner_id("tea");
  return message;
}

LattixSessionMessage answerTo(const LattixSessionMessage& request) {
  LattixSessionMessage answer;
  answer.set_correlation_id(request.correlation_id());
  answer.mutable_search_response();
  return answer;
}

class SessionManagerTest : public ::testing::Test {
 protected:
  // Starts a request on a thread of its own and returns the message that
  // reached the node's queue.
  std::pair<std::future<LattixSessionMessage>, LattixSessionMessage> startRequest(
      SessionQueue& queue, const Uuid& node, double timeoutSeconds = 30, LattixSessionMessage message = searchRequest()) {
    auto answer = std::async(std::launch::async, [this, node, timeoutSeconds, message] {
      return manager.request(message, node, timeoutSeconds);
    });
    std::optional<LattixSessionMessage> sent = queue.take();
    EXPECT_TRUE(sent);
    return {std::move(answer), sent.value_or(LattixSessionMessage())};
  }

  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  LattixSessionManager manager{logger, timers};
  Uuid node = Uuid::random();
};

TEST_F(SessionManagerTest, GenerationsCountSessionsAcrossNodesAndASecondOpenIsRefused) {
  const Uuid other = Uuid::random();
  auto first = manager.openSession(node);
  auto second = manager.openSession(other);
  EXPECT_EQ(first.handle.generation, 1u);
  EXPECT_EQ(second.handle.generation, 2u);

  try {
    manager.openSession(node);
    FAIL() << "a second session opened";
  } catch (const LattixSessionError& error) {
    EXPECT_EQ(error.kind(), LattixSessionError::Kind::sessionAlreadyOpen);
    EXPECT_EQ(error.node(), node);
    EXPECT_EQ(std::string(error.what()), "sessionAlreadyOpen(" + node.text() + ")");
  }
  // The first session still carries requests and answers.
  auto [answer, sent] = startRequest(*first.outgoing, node);
  manager.deliver(node, answerTo(sent));
  EXPECT_TRUE(answer.get().has_search_response());
}

TEST_F(SessionManagerTest, AStaleCloseLeavesTheNewerSessionOpen) {
  auto first = manager.openSession(node);
  manager.closeSession(first.handle);
  EXPECT_FALSE(first.outgoing->take());  // the queue ended
  auto second = manager.openSession(node);
  EXPECT_EQ(second.handle.generation, 2u);

  manager.closeSession(first.handle);
  EXPECT_TRUE(manager.hasSession(node));
  EXPECT_EQ(logger->count("LattixSession: ignoring close from a stale handler for Lattix " + node.text()), 1u);
}

TEST_F(SessionManagerTest, ARequestWithoutSessionFailsAtOnceAndQueuesNothing) {
  try {
    manager.request(LattixSessionMessage(), node, 30);
    FAIL() << "no error";
  } catch (const LattixSessionError& error) {
    EXPECT_EQ(error.kind(), LattixSessionError::Kind::noSession);
    EXPECT_EQ(error.node(), node);
  }
  EXPECT_EQ(logger->messages(),
            std::vector<std::string>{"LattixSession: no active session for Lattix " + node.text() + " — dropping none"});
  EXPECT_EQ(timers->pending(), 0u);
}

TEST_F(SessionManagerTest, TheRequestGoesOutUnderAFreshCorrelationId) {
  auto session = manager.openSession(node);
  LattixSessionMessage request = searchRequest("caller-chosen");
  request.set_lattix_id("kept as set");
  auto [answer, sent] = startRequest(*session.outgoing, node, 30, request);

  EXPECT_NE(sent.correlation_id(), "caller-chosen");
  ASSERT_TRUE(Uuid::parse(sent.correlation_id()));
  EXPECT_EQ(Uuid::parse(sent.correlation_id())->text(), sent.correlation_id());  // upper case
  EXPECT_EQ(sent.lattix_id(), "kept as set");
  EXPECT_EQ(sent.search_request().owner_id(), "tea");

  manager.deliver(node, answerTo(sent));
  EXPECT_EQ(answer.get().correlation_id(), sent.correlation_id());
  const std::string id8 = sent.correlation_id().substr(0, 8);
  EXPECT_EQ(logger->lines(),
            (std::vector<testing::LogLine>{
                {logging::TunkLogLevel::info, "LattixSession", "→ Lattix " + node.text() + " [" + id8 + "] searchRequest"},
                {logging::TunkLogLevel::info, "LattixSession", "← Response [" + id8 + "] searchResponse"}}));
}

TEST_F(SessionManagerTest, ALateAnswerIsDroppedAfterTheTimeout) {
  auto session = manager.openSession(node);
  auto [answer, sent] = startRequest(*session.outgoing, node, 2.5);
  timers->advance(2499ms);
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  timers->advance(1ms);
  try {
    answer.get();
    FAIL() << "no timeout";
  } catch (const LattixSessionError& error) {
    EXPECT_EQ(error.kind(), LattixSessionError::Kind::timeout);
    EXPECT_EQ(std::string(error.what()), "timeout");
  }
  const std::string id8 = sent.correlation_id().substr(0, 8);
  EXPECT_EQ(logger->count("LattixSession: request [" + id8 + "] to Lattix " + node.text() + " timed out"), 1u);

  manager.deliver(node, answerTo(sent));
  EXPECT_EQ(logger->count("LattixSession: received searchResponse with no matching pending request [" + id8 + "]"),
            1u);
}

TEST_F(SessionManagerTest, AZeroTimeoutFailsUnlessTheAnswerComesFirst) {
  auto session = manager.openSession(node);
  auto [late, lateSent] = startRequest(*session.outgoing, node, 0);
  timers->advance(0ms);
  EXPECT_THROW(late.get(), LattixSessionError);

  auto [early, earlySent] = startRequest(*session.outgoing, node, 0);
  manager.deliver(node, answerTo(earlySent));
  timers->advance(0ms);
  EXPECT_TRUE(early.get().has_search_response());
}

TEST_F(SessionManagerTest, ClosingASessionCancelsItsWaitingRequests) {
  auto session = manager.openSession(node);
  auto [first, firstSent] = startRequest(*session.outgoing, node);
  auto [second, secondSent] = startRequest(*session.outgoing, node);
  manager.closeSession(session.handle);

  EXPECT_THROW(first.get(), RequestCancelled);
  EXPECT_THROW(second.get(), RequestCancelled);
  EXPECT_EQ(logger->count("LattixSession: cancelled 2 in-flight request(s) for Lattix " + node.text()), 1u);
  timers->advance(60s);  // the timers find nothing left to cancel
  EXPECT_EQ(logger->countStartingWith("LattixSession: request ["), 0u);
}

TEST_F(SessionManagerTest, ASessionWhoseRequestsWereAnsweredClosesWithoutWarning) {
  auto session = manager.openSession(node);
  auto [answer, sent] = startRequest(*session.outgoing, node);
  manager.deliver(node, answerTo(sent));
  answer.get();
  manager.closeSession(session.handle);
  EXPECT_EQ(logger->countStartingWith("LattixSession: cancelled"), 0u);
}

TEST_F(SessionManagerTest, OnlyTheNodeARequestWentToMayAnswerIt) {
  const Uuid other = Uuid::random();
  auto session = manager.openSession(node);
  auto otherSession = manager.openSession(other);
  auto [answer, sent] = startRequest(*session.outgoing, node);

  manager.deliver(other, answerTo(sent));
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(logger->countStartingWith("LattixSession: received searchResponse with no matching pending request"), 1u);

  manager.deliver(node, answerTo(sent));
  EXPECT_TRUE(answer.get().has_search_response());
}

TEST_F(SessionManagerTest, SendQueuesUnchangedAndOnlyForALiveSession) {
  LattixSessionMessage pong;
  pong.set_correlation_id("abc");
  pong.mutable_pong();
  manager.send(pong, node);  // no session: nothing happens
  auto session = manager.openSession(node);
  manager.send(pong, node);
  EXPECT_EQ(session.outgoing->take()->SerializeAsString(), pong.SerializeAsString());
  EXPECT_TRUE(logger->lines().empty());
}

// Answer, time-out and close race for the same requests; each request must
// complete exactly once, and every caller must return.
TEST_F(SessionManagerTest, AnswerTimeoutAndCloseCompleteEachRequestExactlyOnce) {
  auto realTimers = Timers::steady();
  LattixSessionManager racing(logger, realTimers);
  for (int round = 0; round < 20; ++round) {
    auto session = racing.openSession(node);
    std::vector<std::future<int>> callers;
    for (int i = 0; i < 8; ++i) {
      callers.push_back(std::async(std::launch::async, [&racing, this] {
        try {
          racing.request(searchRequest(), node, 0.002);
          return 0;
        } catch (const LattixSessionError&) {
          return 1;
        } catch (const RequestCancelled&) {
          return 2;
        }
      }));
    }
    std::thread answerer([&] {
      while (std::optional<LattixSessionMessage> sent = session.outgoing->take()) racing.deliver(node, answerTo(*sent));
    });
    std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 100));
    racing.closeSession(session.handle);
    answerer.join();
    for (auto& caller : callers) {
      ASSERT_EQ(caller.wait_for(5s), std::future_status::ready);
      caller.get();
    }
  }
}

TEST(PayloadNameTest, NamesEveryCaseAndNoneForNoPayload) {
  LattixSessionMessage message;
  EXPECT_EQ(payloadName(message), "none");
  message.mutable_update_document_response();
  EXPECT_EQ(payloadName(message), "updateDocumentResponse");
  message.mutable_graph_request();
  EXPECT_EQ(payloadName(message), "graphRequest");
  message.set_correlation_id("0123456789");
  EXPECT_EQ(messageTag(message), "graphRequest [01234567]");
  message.set_correlation_id("abc");
  EXPECT_EQ(messageTag(message), "graphRequest [abc]");
}

}  // namespace
}  // namespace tunk::session
