#include "http/server/BackgroundTasks.h"
#include "http/server/EventStream.h"
#include "http/server/Router.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <system_error>

using http::server::Context;
using http::server::EventStream;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::server::Server;
using http::server::ServerOptions;
using http::testing::LoopbackConnection;
using http::testing::makeRequest;
using http::testing::startServer;
using namespace std::chrono_literals;
namespace bhttp = boost::beast::http;

namespace {

bool refusesConnections(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return ec == boost::asio::error::connection_refused;
}

}  // namespace

TEST(ServerShutdown, FinishesAnswersInFlightAndTrackedTasksButTakesNoNewWork) {
  std::promise<void> handlerEntered;
  std::promise<void> releaseHandler;
  auto release = releaseHandler.get_future().share();
  std::atomic<bool> filed{false};
  Router router;
  router.post("/v1/file", [&](const Request&, Context& context) {
    context.tasks().spawn([&filed] {
      std::this_thread::sleep_for(200ms);
      filed = true;
    });
    handlerEntered.set_value();
    release.wait();
    return Response::json(R"({"accepted":true})");
  });
  router.get("/hello", [](const Request&, Context&) { return Response::text("hello"); });
  auto server = startServer(std::move(router));
  const auto port = server->port();

  LoopbackConnection idle(port);
  EXPECT_EQ(idle.get("/hello").body(), "hello");
  LoopbackConnection busy(port);
  busy.send(makeRequest(bhttp::verb::post, "/v1/file", "{}"));
  handlerEntered.get_future().wait();

  server->stop();
  EXPECT_TRUE(idle.peerClosed()) << "an idle kept-alive connection is closed at once";
  // The listening socket closes on the server's own thread; allow it a moment.
  for (int i = 0; i < 500 && !refusesConnections(port); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(refusesConnections(port));

  releaseHandler.set_value();
  auto reply = busy.readReply();
  EXPECT_EQ(reply.body(), R"({"accepted":true})");
  EXPECT_FALSE(reply.keep_alive()) << "the last answer says the connection closes";
  server->wait();
  EXPECT_TRUE(filed) << "work acknowledged before the stop is finished before wait returns";
}

TEST(ServerShutdown, CutsStreamsThatOutlastTheDrainTime) {
  std::atomic<bool> producerEnded{false};
  Router router;
  router.get("/forever", [&producerEnded](const Request&, Context&) {
    return Response::eventStream([&producerEnded](EventStream& events) {
      while (events.comment("still here")) std::this_thread::sleep_for(10ms);
      producerEnded = true;
    });
  });
  ServerOptions options;
  options.drainTimeout = 100ms;
  auto server = startServer(std::move(router), options);
  LoopbackConnection connection(server->port());
  connection.send(makeRequest(bhttp::verb::get, "/forever"));
  connection.readHead();
  connection.readMore();

  server->stop();
  server->wait();
  EXPECT_TRUE(producerEnded);
  EXPECT_THROW(for (;;) connection.readMore(), boost::system::system_error);
}

TEST(ServerShutdown, StopsGracefullyOnTerminationAndInterruptSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    std::promise<void> releaseHandler;
    auto release = releaseHandler.get_future().share();
    std::promise<void> handlerEntered;
    Router router;
    router.get("/slow", [&](const Request&, Context&) {
      handlerEntered.set_value();
      release.wait();
      return Response::text("done");
    });
    auto server = startServer(std::move(router));
    server->stopOnSignals();
    LoopbackConnection connection(server->port());
    connection.send(makeRequest(bhttp::verb::get, "/slow"));
    handlerEntered.get_future().wait();

    std::raise(signal);
    auto waited = std::async(std::launch::async, [&] { server->wait(); });
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout) << "the request in flight holds the stop";
    releaseHandler.set_value();
    EXPECT_EQ(connection.readReply().body(), "done");
    EXPECT_EQ(waited.wait_for(30s), std::future_status::ready);
  }
}

TEST(ServerShutdown, ReportsAnAddressInUse) {
  auto first = startServer(Router{});
  ServerOptions options;
  options.port = first->port();
  Server second(Router{}, options);
  EXPECT_THROW(second.start(), std::system_error);
}

TEST(BackgroundTasks, DrainWaitsForTasksSpawnedByTasks) {
  http::server::BackgroundTasks tasks(2);
  std::atomic<int> done{0};
  tasks.spawn([&] {
    std::this_thread::sleep_for(20ms);
    tasks.spawn([&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    });
    ++done;
    throw std::runtime_error("a failing task still counts as finished");
  });
  tasks.drain();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(tasks.pending(), 0u);
}
