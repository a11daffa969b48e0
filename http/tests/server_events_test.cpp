#include "http/server/EventStream.h"
#include "http/server/Router.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <future>

using http::server::Context;
using http::server::EventStream;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::testing::LoopbackConnection;
using http::testing::makeRequest;
using http::testing::startServer;
using namespace std::chrono_literals;
namespace bhttp = boost::beast::http;

TEST(ServerEvents, EachEventReachesTheClientBeforeTheProducerGoesOn) {
  std::promise<void> firstRead;
  auto firstReadSeen = firstRead.get_future().share();
  Router router;
  router.post("/v1/chat", [firstReadSeen](const Request&, Context&) {
    return Response::eventStream([firstReadSeen](EventStream& events) {
      events.send(R"({"n":1})");
      // Holds the stream open until the client has the first event in hand.
      firstReadSeen.wait();
      events.send("delta", "two\nlines");
      events.comment("ping");
      events.write("data: [DONE]\n\n");
    });
  });
  router.get("/after", [](const Request&, Context&) { return Response::text("still here"); });
  auto server = startServer(std::move(router));

  LoopbackConnection connection(server->port());
  connection.send(makeRequest(bhttp::verb::post, "/v1/chat", "{}"));
  const auto& head = connection.readHead();
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head["Content-Type"], "text/event-stream");
  EXPECT_EQ(head["Cache-Control"], "no-cache");
  EXPECT_EQ(head[bhttp::field::server], "Lattix");
  EXPECT_TRUE(head.chunked());
  EXPECT_EQ(connection.readMore(), "data: {\"n\":1}\n\n");
  firstRead.set_value();

  std::string rest;
  for (std::string piece; !(piece = connection.readMore()).empty();) rest += piece;
  EXPECT_EQ(rest, "event: delta\ndata: two\ndata: lines\n\n: ping\n\ndata: [DONE]\n\n");
  EXPECT_EQ(connection.get("/after").body(), "still here") << "the connection stays usable after a stream";
}

TEST(ServerEvents, AProducerLearnsThatTheClientLeft) {
  std::promise<int> sentBeforeFailure;
  Router router;
  router.get("/events", [&sentBeforeFailure](const Request&, Context&) {
    return Response::eventStream([&sentBeforeFailure](EventStream& events) {
      int sent = 0;
      while (events.send("tick")) {
        ++sent;
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_FALSE(events.send("after the failure"));
      sentBeforeFailure.set_value(sent);
    });
  });
  auto server = startServer(std::move(router));
  {
    LoopbackConnection connection(server->port());
    connection.send(makeRequest(bhttp::verb::get, "/events"));
    connection.readHead();
    EXPECT_EQ(connection.readMore().substr(0, 12), "data: tick\n\n");
  }
  auto result = sentBeforeFailure.get_future();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_GE(result.get(), 1);
}

TEST(ServerEvents, AFailingProducerBreaksTheStreamInsteadOfEndingIt) {
  Router router;
  router.get("/events", [](const Request&, Context&) {
    return Response::eventStream([](EventStream& events) {
      events.send("partial");
      throw std::runtime_error("model crashed");
    });
  });
  auto server = startServer(std::move(router));
  LoopbackConnection connection(server->port());
  connection.send(makeRequest(bhttp::verb::get, "/events"));
  connection.readHead();
  EXPECT_EQ(connection.readMore(), "data: partial\n\n");
  EXPECT_THROW(connection.readMore(), boost::system::system_error);
}

TEST(ServerEvents, AnHttp10ClientGetsTheStreamUntilTheConnectionCloses) {
  Router router;
  router.get("/events", [](const Request&, Context&) {
    return Response::eventStream([](EventStream& events) {
      events.send("a");
      events.send("b");
    });
  });
  auto server = startServer(std::move(router));
  LoopbackConnection connection(server->port());
  boost::asio::write(connection.socket(), boost::asio::buffer(std::string("GET /events HTTP/1.0\r\n\r\n")));
  auto reply = connection.readReply();
  EXPECT_FALSE(reply.chunked());
  EXPECT_EQ(reply.body(), "data: a\n\ndata: b\n\n");
}
