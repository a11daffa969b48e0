#include "http/server/HttpError.h"
#include "http/server/Request.h"
#include "http/server/Router.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using http::server::Context;
using http::server::HttpError;
using http::server::Next;
using http::server::Peer;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::testing::LoopbackConnection;
using http::testing::startServer;
namespace bhttp = boost::beast::http;

TEST(ServerRouting, MatchesMethodAndExactPathAndDecodesParameters) {
  Router router;
  router.get("/items/:id", [](const Request&, Context& context) { return Response::text("item " + *context.parameter("id")); });
  router.get("/items/:id/parts/:part", [](const Request&, Context& context) {
    return Response::text(*context.parameter("id") + "/" + *context.parameter("part"));
  });
  router.post("/items", [](const Request& request, Context&) { return Response::text("posted " + request.body); });
  router.get("/", [](const Request&, Context&) { return Response::text("root"); });
  auto server = startServer(std::move(router));
  LoopbackConnection connection(server->port());

  struct Case {
    bhttp::verb method;
    std::string target;
    unsigned status;
    std::string body;
  };
  const std::string notFound = R"({"error":{"message":"Not Found"}})";
  for (const auto& c : std::vector<Case>{
           {bhttp::verb::get, "/items/7", 200, "item 7"},
           {bhttp::verb::get, "/items/a%20b?x=1", 200, "item a b"},
           {bhttp::verb::get, "/items/3/parts/wheel", 200, "3/wheel"},
           {bhttp::verb::post, "/items", 200, "posted payload"},
           {bhttp::verb::get, "/", 200, "root"},
           {bhttp::verb::get, "/items/", 404, notFound},
           {bhttp::verb::get, "/items/7/", 404, notFound},
           {bhttp::verb::get, "/items", 404, notFound},
           {bhttp::verb::post, "/items/", 404, notFound},
           {bhttp::verb::post, "/items/7", 404, notFound},
           {bhttp::verb::put, "/items", 404, notFound},
       }) {
    SCOPED_TRACE(c.target);
    auto reply = connection.roundTrip(http::testing::makeRequest(c.method, c.target, c.method == bhttp::verb::post ? "payload" : ""));
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply.body(), c.body);
    EXPECT_EQ(reply[bhttp::field::server], "Lattix");
  }
}

TEST(ServerRouting, MiddlewareRunInOrderAroundEveryRequestAndHandTheirFindingsToHandlers) {
  struct Caller {
    std::string name;
  };
  auto trail = std::make_shared<std::vector<std::string>>();
  auto trailMutex = std::make_shared<std::mutex>();
  auto note = [trail, trailMutex](std::string step) {
    std::lock_guard lock(*trailMutex);
    trail->push_back(std::move(step));
  };

  Router router;
  router.use([note](const Request& request, Context& context, const Next& next) {
    note("outer " + request.path);
    Response response = next(request, context);
    response.headers.set("X-Outer", "seen " + std::to_string(response.status));
    return response;
  });
  router.use([note](const Request& request, Context& context, const Next& next) {
    note("gate");
    const auto key = request.headers.get("X-Key");
    if (!key) throw HttpError(401, "Missing or wrong X-Key");
    context.emplace<Caller>(Caller{std::string(*key)});
    return next(request, context);
  });
  router.get("/whoami", [note](const Request&, Context& context) {
    note("handler");
    return Response::text(context.find<Caller>()->name);
  });
  router.get("/refuse", [](const Request&, Context&) -> Response { throw HttpError(403, "Not yours to read"); });
  router.get("/crash", [](const Request&, Context&) -> Response { throw std::runtime_error("secret internals"); });
  auto server = startServer(std::move(router));
  LoopbackConnection connection(server->port());

  auto admitted = connection.roundTrip(http::testing::makeRequest(bhttp::verb::get, "/whoami", "", {{"X-Key", "ann"}}));
  EXPECT_EQ(admitted.body(), "ann");
  EXPECT_EQ(admitted["X-Outer"], "seen 200");
  EXPECT_EQ(*trail, (std::vector<std::string>{"outer /whoami", "gate", "handler"}));

  auto refused = connection.get("/whoami");
  EXPECT_EQ(refused.result_int(), 401);
  EXPECT_EQ(refused.body(), R"({"error":{"message":"Missing or wrong X-Key"}})");
  EXPECT_EQ(refused["Content-Type"], "application/json");
  EXPECT_EQ(refused["X-Outer"], "seen 401");

  // Unmatched paths pass the middleware too, and handler errors reach them as answers.
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{
           {"/nowhere", 404, R"({"error":{"message":"Not Found"}})"},
           {"/refuse", 403, R"({"error":{"message":"Not yours to read"}})"},
           {"/crash", 500, R"({"error":{"message":"Internal Server Error"}})"},
       }) {
    SCOPED_TRACE(c.target);
    auto reply = connection.roundTrip(http::testing::makeRequest(bhttp::verb::get, c.target, "", {{"X-Key", "ann"}}));
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply.body(), c.body);
    EXPECT_EQ(reply["X-Outer"], "seen " + std::to_string(c.status));
  }
}

TEST(ServerRouting, HandlersSeeTheConnectionsRealPeerAndTheRequestAsSent) {
  Router router;
  router.post("/echo", [](const Request& request, Context& context) {
    return Response::text(context.peer().address + " " + (context.peer().isLoopback() ? "loopback" : "remote") + " " +
                          std::to_string(context.peer().port != 0) + " " + request.method + " " + request.target +
                          " " + request.query + " " + std::string(request.authority().value_or("-")) + " " +
                          request.queryParameter("q").value_or("-") + " " + request.body);
  });
  auto server = startServer(std::move(router));
  LoopbackConnection connection(server->port());
  auto reply = connection.post("/echo?q=a+b%21&z", "hi");
  EXPECT_EQ(reply.body(), "127.0.0.1 loopback 1 POST /echo?q=a+b%21&z q=a+b%21&z 127.0.0.1 a b! hi");
}

TEST(ServerRouting, PeerLoopbackCheck) {
  struct Case {
    std::string address;
    bool loopback;
  };
  for (const auto& c : std::vector<Case>{{"127.0.0.1", true},
                                         {"127.8.9.10", true},
                                         {"::1", true},
                                         {"::ffff:127.0.0.1", true},
                                         {"192.168.1.5", false},
                                         {"0.0.0.0", false},
                                         {"::ffff:10.0.0.1", false},
                                         {"localhost", false},
                                         {"", false}}) {
    EXPECT_EQ((Peer{c.address, 1}.isLoopback()), c.loopback) << c.address;
  }
}

TEST(ServerRouting, QueryParameters) {
  Request request;
  request.query = "a=1&b=&c&d=x%3Dy&e+f=g+h&a=2&bad=%zz";
  struct Case {
    std::string name;
    std::optional<std::string> value;
  };
  for (const auto& c : std::vector<Case>{{"a", "1"},
                                         {"b", ""},
                                         {"c", ""},
                                         {"d", "x=y"},
                                         {"e f", "g h"},
                                         {"bad", "%zz"},
                                         {"missing", std::nullopt}}) {
    EXPECT_EQ(request.queryParameter(c.name), c.value) << c.name;
  }
}

namespace {

struct Query {
  std::string text;
  static Query decode(const platform::json::Decoder& in) { return {in.object().required<std::string>("query")}; }
};

}  // namespace

TEST(ServerRouting, BodiesThatDoNotDecodeAre400WithTheDecodersMessage) {
  Router router;
  router.post("/v1/search", [](const Request& request, Context&) {
    return Response::text(platform::json::decode<Query>(request.body).text);
  });
  router.post("/v1/refuse", [](const Request& request, Context&) -> Response { throw HttpError(400, request.body); });
  auto server = startServer(std::move(router));
  LoopbackConnection connection(server->port());

  struct Case {
    std::string target;
    std::string body;
    unsigned status;
    std::string answer;
  };
  for (const auto& c : std::vector<Case>{
           {"/v1/search", R"({"query":"q"})", 200, "q"},
           {"/v1/search", R"({})", 400, R"({"error":{"message":"Coding key `query` not found."}})"},
           {"/v1/search", R"({"query":null})", 400, R"({"error":{"message":"Value not found for `query` key."}})"},
           {"/v1/search", R"({"query":1})", 400,
            R"({"error":{"message":"Type mismatch for `query` key, expected `String` type."}})"},
           // Messages are written by the plain JSON coder: quotes and "/" escaped.
           {"/v1/refuse", R"(a "b" / c)", 400, R"({"error":{"message":"a \"b\" \/ c"}})"},
       }) {
    SCOPED_TRACE(c.body);
    auto reply = connection.post(c.target, c.body);
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply.body(), c.answer);
  }
  auto malformed = connection.post("/v1/search", "{not json");
  EXPECT_EQ(malformed.result_int(), 400);
  EXPECT_TRUE(malformed.body().starts_with(R"({"error":{"message":"The given data was not valid input: )"))
      << malformed.body();
}

TEST(ServerRouting, ABlockedHandlerHoldsOnlyItsOwnConnection) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  Router router;
  router.get("/block", [&entered, released](const Request&, Context&) {
    entered.set_value();
    released.wait();
    return Response::text("unblocked");
  });
  router.get("/hello", [](const Request&, Context&) { return Response::text("hello"); });
  http::server::ServerOptions options;
  options.threads = 2;
  auto server = startServer(std::move(router), options);

  LoopbackConnection blocked(server->port());
  blocked.send(http::testing::makeRequest(bhttp::verb::get, "/block"));
  entered.get_future().wait();
  for (int i = 0; i < 3; ++i) {
    LoopbackConnection other(server->port());
    EXPECT_EQ(other.get("/hello").body(), "hello");
  }
  release.set_value();
  EXPECT_EQ(blocked.readReply().body(), "unblocked");
}
