#include "http/server/Router.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using http::server::Context;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::server::ServerOptions;
using http::testing::LoopbackConnection;
using http::testing::makeRequest;
using http::testing::startServer;
namespace bhttp = boost::beast::http;

namespace {

Router sizeRouter() {
  Router router;
  router.post("/size", [](const Request& request, Context&) { return Response::text(std::to_string(request.body.size())); });
  router.get("/hello", [](const Request&, Context&) { return Response::text("hello"); });
  return router;
}

std::string raw(LoopbackConnection& connection, const std::string& bytes) {
  boost::asio::write(connection.socket(), boost::asio::buffer(bytes));
  return connection.readReply().body();
}

}  // namespace

TEST(ServerLimits, KeepsConnectionsAliveUnlessTheClientAsksToClose) {
  auto server = startServer(sizeRouter());
  LoopbackConnection connection(server->port());
  for (int i = 0; i < 3; ++i) {
    auto reply = connection.get("/hello");
    EXPECT_EQ(reply.body(), "hello");
    EXPECT_TRUE(reply.keep_alive());
  }
  // Two pipelined requests in one write are answered in order.
  boost::asio::write(connection.socket(),
                     boost::asio::buffer(std::string("POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
                                                     "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n")));
  EXPECT_EQ(connection.readReply().body(), "3");
  EXPECT_EQ(connection.readReply().body(), "hello");

  auto closing = makeRequest(bhttp::verb::get, "/hello");
  closing.keep_alive(false);
  auto reply = connection.roundTrip(closing);
  EXPECT_FALSE(reply.keep_alive());
  EXPECT_TRUE(connection.peerClosed());

  LoopbackConnection old(server->port());
  EXPECT_EQ(raw(old, "GET /hello HTTP/1.0\r\n\r\n"), "hello");
  EXPECT_TRUE(old.peerClosed());
}

TEST(ServerLimits, RefusesBodiesOverTheLimitWith413) {
  ServerOptions options;
  options.bodyLimit = 1024;
  auto server = startServer(sizeRouter(), options);

  {
    LoopbackConnection connection(server->port());
    EXPECT_EQ(connection.post("/size", std::string(1024, 'x')).body(), "1024");
  }
  {
    LoopbackConnection connection(server->port());
    auto reply = connection.post("/size", std::string(1025, 'x'));
    EXPECT_EQ(reply.result_int(), 413);
    EXPECT_EQ(reply.body(), R"({"error":{"message":"Payload Too Large"}})");
    EXPECT_EQ(reply[bhttp::field::server], "Lattix");
    EXPECT_TRUE(connection.peerClosed());
  }
  {
    // A chunked body has no length up front: it is refused once it grows too large.
    LoopbackConnection connection(server->port());
    std::string chunked = "POST /size HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i) chunked += "200\r\n" + std::string(512, 'y') + "\r\n";
    chunked += "0\r\n\r\n";
    boost::asio::write(connection.socket(), boost::asio::buffer(chunked));
    EXPECT_EQ(connection.readReply().result_int(), 413);
  }
  {
    // A client that waits for "100 Continue" learns of the refusal before sending its body.
    LoopbackConnection connection(server->port());
    boost::asio::write(connection.socket(),
                       boost::asio::buffer(std::string("POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 5000\r\n"
                                                       "Expect: 100-continue\r\n\r\n")));
    EXPECT_EQ(connection.readReply().result_int(), 413);
  }
  {
    LoopbackConnection connection(server->port());
    boost::asio::write(connection.socket(),
                       boost::asio::buffer(std::string("POST /size HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n"
                                                       "Expect: 100-continue\r\n\r\n")));
    EXPECT_EQ(connection.readReply().result_int(), 100);
    boost::asio::write(connection.socket(), boost::asio::buffer(std::string(10, 'z')));
    EXPECT_EQ(connection.readReply().body(), "10");
  }
}

TEST(ServerLimits, AnswersUnreadableRequestsWithAnErrorAndCloses) {
  auto server = startServer(sizeRouter());
  struct Case {
    std::string bytes;
    unsigned status;
  };
  for (const auto& c : std::vector<Case>{
           {"NOT A REQUEST\r\n\r\n", 400},
           {"GET /hello HTTP/1.1\r\nHost: h\r\nContent-Length: nope\r\n\r\n", 400},
           {"GET /hello HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(70 * 1024, 'h') + "\r\n\r\n", 431},
       }) {
    SCOPED_TRACE(c.status);
    LoopbackConnection connection(server->port());
    boost::asio::write(connection.socket(), boost::asio::buffer(c.bytes));
    auto reply = connection.readReply();
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply["Content-Type"], "application/json");
    EXPECT_TRUE(connection.peerClosed());
  }
}

TEST(ServerLimits, ServesManyKeptAliveConnectionsAtOnce) {
  http::server::ServerOptions options;
  options.threads = 4;
  auto server = startServer(sizeRouter(), options);
  constexpr int kClients = 24;
  constexpr int kRequestsEach = 40;
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      try {
        LoopbackConnection connection(server->port());
        for (int i = 0; i < kRequestsEach; ++i) {
          const std::string body(static_cast<std::size_t>(client * kRequestsEach + i), 'x');
          if (connection.post("/size", body).body() != std::to_string(body.size())) ++wrong;
        }
      } catch (const std::exception&) {
        ++wrong;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(wrong, 0);
}
