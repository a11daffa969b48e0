#include "http/server/Cors.h"
#include "http/server/HttpError.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <gtest/gtest.h>

using http::server::Context;
using http::server::CorsOptions;
using http::server::HttpError;
using http::server::Request;
using http::server::Response;
using http::server::Router;
using http::testing::LoopbackConnection;
using http::testing::makeRequest;
using http::testing::startServer;
namespace bhttp = boost::beast::http;

namespace {

Router corsRouter(CorsOptions options) {
  Router router;
  router.use(http::server::cors(std::move(options)));
  router.post("/v1/search", [](const Request&, Context&) { return Response::json("{}"); });
  router.post("/v1/refuse", [](const Request&, Context&) -> Response { throw HttpError(400, "bad"); });
  return router;
}

// The service's open-mode settings.
CorsOptions openStackOptions() {
  CorsOptions options;
  options.allowedHeaders = {"Accept", "Authorization", "Content-Type", "Origin"};
  options.allowedMethods = {"GET", "POST", "OPTIONS"};
  return options;
}

http::testing::Reply preflight(LoopbackConnection& connection, const std::string& origin) {
  return connection.roundTrip(makeRequest(bhttp::verb::options, "/v1/search", "",
                                          {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}}));
}

}  // namespace

TEST(ServerCors, AnswersPreflightsAndMarksAnswersForAnyOrigin) {
  auto server = startServer(corsRouter(openStackOptions()));
  LoopbackConnection connection(server->port());

  auto answer = preflight(connection, "http://example.com");
  EXPECT_EQ(answer.result_int(), 204);
  EXPECT_EQ(answer["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(answer["Access-Control-Allow-Methods"], "GET, POST, OPTIONS");
  EXPECT_EQ(answer["Access-Control-Allow-Headers"], "Accept, Authorization, Content-Type, Origin");
  EXPECT_EQ(answer.count("Access-Control-Allow-Credentials"), 0u);
  EXPECT_EQ(answer.count("Access-Control-Max-Age"), 0u);
  EXPECT_EQ(answer[bhttp::field::server], "Lattix");

  auto plain = connection.post("/v1/search", "{}", {{"Origin", "http://example.com"}});
  EXPECT_EQ(plain.result_int(), 200);
  EXPECT_EQ(plain["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(plain.count("Access-Control-Expose-Headers"), 0u);

  auto refusal = connection.post("/v1/refuse", "{}", {{"Origin", "http://example.com"}});
  EXPECT_EQ(refusal.result_int(), 400);
  EXPECT_EQ(refusal["Access-Control-Allow-Origin"], "*") << "a browser page may read refusals too";

  auto sameOrigin = connection.post("/v1/search", "{}");
  EXPECT_EQ(sameOrigin.count("Access-Control-Allow-Origin"), 0u);
}

TEST(ServerCors, OriginsTheOptionsRefuseGetNoCorsAnswer) {
  CorsOptions options = openStackOptions();
  options.acceptsOrigin = [](std::string_view origin) { return origin.starts_with("http://127.0.0.1"); };
  options.originAnswer = CorsOptions::OriginAnswer::requestOrigin;
  options.allowCredentials = true;
  options.exposedHeaders = {"X-Request-Id"};
  options.maxAge = std::chrono::seconds(600);
  auto server = startServer(corsRouter(std::move(options)));
  LoopbackConnection connection(server->port());

  auto foreignPreflight = preflight(connection, "http://evil.example");
  EXPECT_EQ(foreignPreflight.result_int(), 404) << "passes on like any OPTIONS request";
  EXPECT_EQ(foreignPreflight.count("Access-Control-Allow-Origin"), 0u);
  auto foreign = connection.post("/v1/search", "{}", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.count("Access-Control-Allow-Origin"), 0u);

  auto localPreflight = preflight(connection, "http://127.0.0.1:3000");
  EXPECT_EQ(localPreflight.result_int(), 204);
  EXPECT_EQ(localPreflight["Access-Control-Allow-Origin"], "http://127.0.0.1:3000");
  EXPECT_EQ(localPreflight["Vary"], "Origin");
  EXPECT_EQ(localPreflight["Access-Control-Allow-Credentials"], "true");
  EXPECT_EQ(localPreflight["Access-Control-Max-Age"], "600");
  auto local = connection.post("/v1/search", "{}", {{"Origin", "http://127.0.0.1:3000"}});
  EXPECT_EQ(local["Access-Control-Allow-Origin"], "http://127.0.0.1:3000");
  EXPECT_EQ(local["Access-Control-Expose-Headers"], "X-Request-Id");
}
