#include "Quib/api/ApiCoding.h"
#include "Quib/api/LibraryRequests.h"
#include "Quib/api/ModificationResponses.h"
#include "Quib/api/OdreyRecords.h"
#include "Quib/api/SearchRecords.h"
#include "http/testing/LoopbackConnection.h"
#include "http/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace quib {
namespace {

using http::testing::LoopbackConnection;

http::server::Router apiRouter() {
  http::server::Router router;
  router.post("/v1/modify", [](const http::server::Request&, http::server::Context&) {
    ModificationResponse answer;
    answer.document = Document{"d1", "lattix://n/d1", "o",
                               std::chrono::system_clock::time_point(std::chrono::seconds(1740830400))};
    return routeAnswer(answer);
  });
  router.post("/v1/tools/summarize", [](const http::server::Request&, http::server::Context&) {
    return routeAnswer(SummarizeResponse{"Zusammenfassung: größer – 概要"});
  });
  router.post("/v1/list/groups", [](const http::server::Request& request, http::server::Context&) {
    auto body = decodeBody<GroupListRequest>(request);
    return routeAnswer(GroupModificationResponse{body.cursor(), std::nullopt, std::nullopt, {}});
  });
  router.post("/v1/modify/group/metadata", [](const http::server::Request&, http::server::Context&) {
    Varo::Contribution contribution;
    contribution.totalCost = std::numeric_limits<double>::quiet_NaN();
    SearchResponse answer;
    answer.contribution = contribution;
    return routeAnswer(answer);
  });
  router.post("/v1/odrey/bridge", [](const http::server::Request&, http::server::Context&) -> http::server::Response {
    throw odreyUnavailable();
  });
  return router;
}

TEST(ApiRouteAnswer, RecordsAnswer200WithTheirJSONAndItsByteLength) {
  auto server = http::testing::startServer(apiRouter());
  LoopbackConnection client(server->port());

  auto modified = client.post("/v1/modify", "{}");
  EXPECT_EQ(modified.result_int(), 200u);
  EXPECT_EQ(modified[boost::beast::http::field::content_type], "application/json; charset=utf-8");
  EXPECT_EQ(modified.body(),
            R"({"document":{"id":"d1","url":"lattix:\/\/n\/d1","owner_id":"o","created_at":"2025-03-01T12:00:00Z"},)"
            R"("user":{"groups":[]}})");
  EXPECT_EQ(modified[boost::beast::http::field::content_length], std::to_string(modified.body().size()));

  auto summary = client.post("/v1/tools/summarize", "{}");
  EXPECT_EQ(summary.body(), R"({"result":"Zusammenfassung: größer – 概要"})");
  EXPECT_EQ(summary[boost::beast::http::field::content_length], std::to_string(summary.body().size()));
}

TEST(ApiRouteAnswer, BodiesThatDoNotDecodeAnswer400AndUnwritableRecords500) {
  auto server = http::testing::startServer(apiRouter());
  LoopbackConnection client(server->port());

  auto listed = client.post("/v1/list/groups", R"({"quib":{"owner_id":"o"},"after_id":"g7"})");
  EXPECT_EQ(listed.body(), R"({"group_id":"g7","user":{"groups":[]}})");

  auto refused = client.post("/v1/list/groups", R"({"limit":3})");
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), R"({"error":{"message":"Coding key `quib` not found."}})");

  auto unwritable = client.post("/v1/modify/group/metadata", "{}");
  EXPECT_EQ(unwritable.result_int(), 500u);
  EXPECT_EQ(unwritable.body(), R"({"error":{"message":"Internal Server Error"}})");

  for (const char* body : {"", R"({"question":"q"})"}) {
    auto odrey = client.post("/v1/odrey/bridge", body);
    EXPECT_EQ(odrey.result_int(), 503u);
    EXPECT_EQ(odrey.body(), R"({"error":{"message":"Odrey requires Lattix-hosted HNSW graph — not yet implemented"}})");
  }
}

}  // namespace
}  // namespace quib
