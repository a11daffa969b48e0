// Calls running at once on one client, one session shared by several
// writers, and calls that end because one side goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "Tunk/testing/LoopbackServer.h"
#include "Tunk/testing/RecordingServices.h"

namespace tunk::wire {
namespace {

using namespace lattix::v1;
using testing::AllServices;
using testing::answeredBy;
using testing::LoopbackServer;

class WireConcurrency : public ::testing::Test {
 protected:
  AllServices services;
  LoopbackServer server{[this](ServiceRouter& router) { services.registerAll(router); }};
};

TEST_F(WireConcurrency, OneClientServesCallersOnManyThreads) {
  const LattixQuery::Client query(server.channel());
  std::vector<std::jthread> callers;
  std::atomic<int> answered = 0;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (answeredBy(query.search(LattixSearchRequest())) == "search") ++answered;
      }
    });
  }
  callers.clear();
  EXPECT_EQ(answered, 160);
}

TEST_F(WireConcurrency, SessionWritersOnManyThreadsEachGetTheirAnswer) {
  auto session = LattixRegistration::Client(server.channel()).session();
  std::set<std::string> answers;
  std::jthread reader([&] {
    while (auto envelope = session->read()) answers.insert(envelope->correlation_id());
  });
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          LattixSessionMessage request;
          request.set_correlation_id(std::to_string(t) + "-" + std::to_string(i));
          request.mutable_search_request()->set_query_text(std::string(1000, 'q'));
          session->write(request);
        }
      });
    }
  }
  session->writesDone();
  reader.join();
  EXPECT_TRUE(session->finish().ok());
  EXPECT_EQ(answers.size(), 100u);
}

TEST_F(WireConcurrency, ShuttingTheServerDownEndsOpenSessions) {
  auto session = LattixRegistration::Client(server.channel()).session();
  LattixSessionMessage ping;
  ping.mutable_ping();
  ASSERT_TRUE(session->write(ping));
  ASSERT_TRUE(session->read());  // the session is being served
  server.shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
  EXPECT_FALSE(session->read());
  EXPECT_FALSE(session->finish().ok());
}

TEST_F(WireConcurrency, DroppingAStreamCancelsItsCall) {
  {
    auto session = LattixRegistration::Client(server.channel()).session();
    LattixSessionMessage ping;
    ping.mutable_ping();
    ASSERT_TRUE(session->write(ping));
    ASSERT_TRUE(session->read());
  }
  // The session's operation has returned, or the server's unbounded shutdown
  // in the fixture would wait for it forever.
  EXPECT_EQ(services.log.calls().size(), 1u);
}

}  // namespace
}  // namespace tunk::wire
