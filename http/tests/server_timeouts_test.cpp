// Slow, stalled and idle clients against a real server on a loopback port,
// and more clients than the connection bound.

#include "http/server/Router.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using http::server::Context;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::server::ServerOptions;
using http::testing::LoopbackConnection;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

Router sizeRouter() {
  Router router;
  router.post("/size", [](const Request& request, Context&) {
    return Response::text(std::to_string(request.body.size()));
  });
  router.get("/hello", [](const Request&, Context&) { return Response::text("hello"); });
  return router;
}

void sendRaw(LoopbackConnection& connection, const std::string& bytes) {
  boost::asio::write(connection.socket(), boost::asio::buffer(bytes));
}

// How long the server takes to close `connection`.
Clock::duration timeUntilClosed(LoopbackConnection& connection) {
  const auto start = Clock::now();
  EXPECT_TRUE(connection.peerClosed());
  return Clock::now() - start;
}

ServerOptions shortTimeouts() {
  ServerOptions options;
  options.headerTimeout = 300ms;
  options.idleTimeout = 300ms;
  options.bodyTimeout = 300ms;
  options.minimumBodyRate = 1000;
  return options;
}

}  // namespace

TEST(ServerTimeouts, CutsOffClientsThatDoNotFinishTheirRequestsHead) {
  auto server = http::testing::startServer(sizeRouter(), shortTimeouts());
  const std::vector<std::string> beginnings{"", "GET /hello HTTP/1.1\r\n", "GET /hello HTTP/1.1\r\nHost: h\r\n"};
  for (const auto& beginning : beginnings) {
    SCOPED_TRACE(beginning);
    LoopbackConnection connection(server->port());
    sendRaw(connection, beginning);
    const auto waited = timeUntilClosed(connection);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
  }
  // Dribbling the head byte by byte does not earn more time.
  LoopbackConnection dribbler(server->port());
  const auto start = Clock::now();
  boost::system::error_code ec;
  for (char byte : std::string("GET /hello HTTP/1.1\r\nHost: h\r\nX-Slow: ")) {
    boost::asio::write(dribbler.socket(), boost::asio::buffer(&byte, 1), ec);
    if (ec) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(ec || dribbler.peerClosed());
  EXPECT_LT(Clock::now() - start, 2s + 300ms);

  LoopbackConnection fresh(server->port());
  EXPECT_EQ(fresh.get("/hello").body(), "hello");
}

TEST(ServerTimeouts, TakesASteadyUploadOfAnyLengthButCutsOffAStalledOne) {
  auto server = http::testing::startServer(sizeRouter(), shortTimeouts());
  {
    // 3,000 bytes at 2,000 a second: longer than every time-out, yet steady.
    LoopbackConnection steady(server->port());
    sendRaw(steady, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 3000\r\n\r\n");
    for (int piece = 0; piece < 15; ++piece) {
      std::this_thread::sleep_for(100ms);
      sendRaw(steady, std::string(200, 'x'));
    }
    const auto reply = steady.readReply();
    EXPECT_EQ(reply.result_int(), 200);
    EXPECT_EQ(reply.body(), "3000");
  }
  {
    LoopbackConnection stalled(server->port());
    sendRaw(stalled, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 3000\r\n\r\n" + std::string(100, 'x'));
    const auto waited = timeUntilClosed(stalled);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
  }
  {
    // Too slow on average: 1,000 bytes at 250 a second.
    LoopbackConnection slow(server->port());
    sendRaw(slow, "POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n");
    boost::system::error_code ec;
    for (int piece = 0; piece < 40 && !ec; ++piece) {
      std::this_thread::sleep_for(100ms);
      boost::asio::write(slow.socket(), boost::asio::buffer(std::string(25, 'x')), ec);
    }
    EXPECT_TRUE(ec || slow.peerClosed());
  }
}

TEST(ServerTimeouts, ClosesAKeptAliveConnectionLeftIdle) {
  ServerOptions options = shortTimeouts();
  options.headerTimeout = 5s;
  auto server = http::testing::startServer(sizeRouter(), options);
  LoopbackConnection connection(server->port());
  // Requests that follow within the idle time keep the connection.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(connection.get("/hello").body(), "hello");
    std::this_thread::sleep_for(100ms);
  }
  const auto waited = timeUntilClosed(connection);
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 3s);
}

TEST(ServerTimeouts, AnswersAFreshClientWhileMoreThanTheBoundHoldConnections) {
  ServerOptions options;
  options.maxConnections = 4;
  auto server = http::testing::startServer(sizeRouter(), options);

  std::vector<std::unique_ptr<LoopbackConnection>> holders;
  for (int i = 0; i < 10; ++i) {
    holders.push_back(std::make_unique<LoopbackConnection>(server->port()));
    sendRaw(*holders.back(), "GET /hello HTTP/1.1\r\nHost: h\r\n");
  }
  // Well before the header time-out of 10 s frees anything.
  const auto start = Clock::now();
  LoopbackConnection fresh(server->port());
  EXPECT_EQ(fresh.get("/hello").body(), "hello");
  EXPECT_LT(Clock::now() - start, 3s);
  // The one that waited longest made room.
  EXPECT_LT(timeUntilClosed(*holders.front()), 3s);
}

TEST(ServerTimeouts, AtTheBoundANewClientWaitsForAnAnswerInProgressInsteadOfCuttingIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  Router router;
  router.get("/slow", [&](const Request&, Context&) {
    ++calls;
    released.wait();
    return Response::text("slow");
  });
  router.get("/hello", [](const Request&, Context&) { return Response::text("hello"); });
  ServerOptions options;
  options.maxConnections = 1;
  auto server = http::testing::startServer(std::move(router), options);

  LoopbackConnection busy(server->port());
  sendRaw(busy, "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  while (calls == 0) std::this_thread::sleep_for(5ms);
  std::thread next([&] {
    LoopbackConnection waiting(server->port());
    EXPECT_EQ(waiting.get("/hello").body(), "hello");
  });
  std::this_thread::sleep_for(300ms);
  release.set_value();
  EXPECT_EQ(busy.readReply().body(), "slow");
  next.join();
}
