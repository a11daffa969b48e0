#include "http/server/HttpError.h"
#include "http/server/Router.h"
#include "http/server/WebSocket.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

using http::server::Context;
using http::server::HttpError;
using http::server::Next;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::server::WebSocket;
using http::testing::LoopbackConnection;
using http::testing::startServer;
using namespace std::chrono_literals;
namespace websocket = boost::beast::websocket;
namespace bhttp = boost::beast::http;

namespace {

struct Caller {
  std::string name;
};

// Echoes every message back, prefixed with the caller the middleware found.
Router echoRouter() {
  Router router;
  router.use([](const Request& request, Context& context, const Next& next) {
    const auto key = request.headers.get("X-Key");
    if (!key) throw HttpError(401, "Missing or wrong X-Key");
    context.emplace<Caller>(Caller{std::string(*key)});
    return next(request, context);
  });
  router.webSocket("/v1/ws/:room", [](const Request&, Context& context, WebSocket& socket) {
    while (auto message = socket.receive()) {
      const std::string reply = context.find<Caller>()->name + "@" + *context.parameter("room") + ": " + message->data;
      if (message->binary ? !socket.sendBinary(reply) : !socket.send(reply)) return;
      if (message->data == "bye") return;
    }
  });
  return router;
}

struct Client {
  boost::asio::io_context io;
  websocket::stream<boost::asio::ip::tcp::socket> socket{io};
  websocket::response_type handshake;

  Client(std::uint16_t port, const std::string& target, const std::string& key) {
    socket.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    socket.set_option(websocket::stream_base::decorator(
        [key](websocket::request_type& request) {
          if (!key.empty()) request.set("X-Key", key);
        }));
    socket.handshake(handshake, "127.0.0.1", target);
  }

  std::string roundTrip(const std::string& text, bool binary = false) {
    socket.binary(binary);
    socket.write(boost::asio::buffer(text));
    boost::beast::flat_buffer buffer;
    socket.read(buffer);
    EXPECT_EQ(socket.got_binary(), binary);
    return boost::beast::buffers_to_string(buffer.data());
  }
};

}  // namespace

TEST(ServerWebSocket, UpgradesBehindTheMiddlewareAndExchangesMessages) {
  auto server = startServer(echoRouter());
  Client client(server->port(), "/v1/ws/kitchen", "ann");
  EXPECT_EQ(client.handshake[bhttp::field::server], "Lattix");
  EXPECT_EQ(client.roundTrip("hello"), "ann@kitchen: hello");
  EXPECT_EQ(client.roundTrip(std::string("\x01\x02", 2), true), std::string("ann@kitchen: \x01\x02", 15));
  EXPECT_EQ(client.roundTrip("bye"), "ann@kitchen: bye");

  // The session ended by returning: the server closes normally.
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  client.socket.read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(client.socket.reason().code, websocket::close_code::normal);
}

TEST(ServerWebSocket, RefusesUpgradesTheMiddlewareRefusesAndPlainRequests) {
  auto server = startServer(echoRouter());
  try {
    Client client(server->port(), "/v1/ws/kitchen", "");
    ADD_FAILURE() << "the handshake should have been refused";
  } catch (const boost::system::system_error& error) {
    EXPECT_EQ(error.code(), websocket::error::upgrade_declined);
  }

  LoopbackConnection connection(server->port());
  auto noKey = connection.get("/v1/ws/kitchen");
  EXPECT_EQ(noKey.result_int(), 401);
  auto plain = connection.roundTrip(http::testing::makeRequest(bhttp::verb::get, "/v1/ws/kitchen", "", {{"X-Key", "ann"}}));
  EXPECT_EQ(plain.result_int(), 426);
  EXPECT_EQ(plain["Upgrade"], "websocket");
  EXPECT_EQ(plain.body(), R"({"error":{"message":"Upgrade Required"}})");
}

TEST(ServerWebSocket, SendsFromAnotherThreadWhileReceiving) {
  Router router;
  router.webSocket("/push", [](const Request&, Context&, WebSocket& socket) {
    std::thread pusher([&socket] {
      for (int i = 0; i < 5; ++i) socket.send("push " + std::to_string(i));
    });
    auto closing = socket.receive();  // blocks until the client says something
    pusher.join();
    socket.send("got " + (closing ? closing->data : std::string("nothing")));
  });
  auto server = startServer(std::move(router));
  Client client(server->port(), "/push", "bob");
  boost::beast::flat_buffer buffer;
  for (int i = 0; i < 5; ++i) {
    client.socket.read(buffer);
    EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "push " + std::to_string(i));
    buffer.clear();
  }
  EXPECT_EQ(client.roundTrip("done"), "got done");
}

TEST(ServerWebSocket, StoppingTheServerSaysGoingAway) {
  std::promise<void> sessionEnded;
  Router router;
  router.webSocket("/idle", [&sessionEnded](const Request&, Context&, WebSocket& socket) {
    while (socket.receive()) {
    }
    EXPECT_FALSE(socket.send("too late"));
    sessionEnded.set_value();
  });
  auto server = startServer(std::move(router));
  Client client(server->port(), "/idle", "bob");
  server->stop();

  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  client.socket.read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(client.socket.reason().code, websocket::close_code::going_away);
  EXPECT_EQ(sessionEnded.get_future().wait_for(30s), std::future_status::ready);
  server->wait();
}

TEST(ServerWebSocket, ClosesWithACodeThatSaysWhatWentWrong) {
  http::server::WebSocketOptions small;
  small.maxMessageSize = 16;
  Router router;
  router.webSocket("/small", [](const Request&, Context&, WebSocket& socket) {
    while (auto message = socket.receive()) socket.send(message->data);
  }, small);
  router.webSocket("/failing", [](const Request&, Context&, WebSocket& socket) {
    socket.receive();
    throw std::runtime_error("turn failed");
  });
  auto server = startServer(std::move(router));

  struct Case {
    std::string target;
    std::string message;
    websocket::close_code code;
  };
  for (const auto& c : std::vector<Case>{{"/small", std::string(17, 'x'), websocket::close_code::too_big},
                                         {"/failing", "go", websocket::close_code::internal_error}}) {
    SCOPED_TRACE(c.target);
    Client client(server->port(), c.target, "");
    if (c.target == "/small") {
      EXPECT_EQ(client.roundTrip(std::string(16, 'x')), std::string(16, 'x')) << "the limit itself passes";
    }
    client.socket.write(boost::asio::buffer(c.message));
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    client.socket.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(client.socket.reason().code, c.code);
  }
}

TEST(ServerWebSocket, PingsAQuietPeerAndDropsOneThatNeverAnswers) {
  http::server::WebSocketOptions pinging;
  pinging.pingInterval = std::chrono::seconds(1);
  std::promise<void> sessionEnded;
  Router router;
  router.webSocket("/quiet", [&sessionEnded](const Request&, Context&, WebSocket& socket) {
    std::thread speaker([&socket] {
      std::this_thread::sleep_for(2s);
      socket.send("after the quiet");
    });
    while (socket.receive()) {
    }
    speaker.join();
    sessionEnded.set_value();
  }, pinging);
  auto server = startServer(std::move(router));

  Client client(server->port(), "/quiet", "");
  std::atomic<int> pings{0};
  client.socket.control_callback([&pings](websocket::frame_type kind, boost::beast::string_view) {
    if (kind == websocket::frame_type::ping) ++pings;
  });
  // Reading answers the pings, which keeps the connection open.
  boost::beast::flat_buffer buffer;
  client.socket.read(buffer);
  EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "after the quiet");
  EXPECT_GE(pings.load(), 1);

  // A peer that stops answering is dropped, which ends the session.
  EXPECT_EQ(sessionEnded.get_future().wait_for(30s), std::future_status::ready);
}
