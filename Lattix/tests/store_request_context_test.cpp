#include "Lattix/records/Document.h"
#include "Lattix/http/routes/LattixRequestContext.h"
#include "http/server/Router.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

using http::server::Context;
using http::server::Next;
using http::server::Request;
using http::server::Response;

Request post(std::string path, std::string body = {}) {
  Request request;
  request.method = "POST";
  request.target = path;
  request.path = std::move(path);
  request.body = std::move(body);
  return request;
}

TEST(LattixRequestContextTest, ACallStartsWithNoCallerAndNotAsAPublicReader) {
  Context core(http::server::Peer{"127.0.0.1", 5000});
  const auto fresh = LattixRequestContext::of(core);
  EXPECT_FALSE(fresh.callerIdentity);
  EXPECT_FALSE(fresh.publicReader);
  EXPECT_FALSE(LattixRequestContext::in(core).callerIdentity);
  EXPECT_EQ(LattixRequestContext::maxRequestBodySize, 104857600u);
}

// The gate records the caller in one middleware; the route of the same call
// reads it back, and a later call starts afresh.
TEST(LattixRequestContextTest, WhatTheGateRecordsReachesTheRouteOfTheSameCallOnly) {
  http::server::Router router;
  router.use([](const Request& request, Context& context, const Next& next) {
    if (request.path == "/v1/search") {
      LattixRequestContext::in(context).publicReader = true;
    } else {
      LattixRequestContext::in(context).callerIdentity = kyr::StackIdentity(kyr::KyrApp::nalo());
    }
    return next(request, context);
  });
  const auto describe = [](const Request&, Context& context) {
    const auto caller = LattixRequestContext::of(context);
    return Response::text((caller.callerIdentity ? caller.callerIdentity->rawValue() : "none") +
                          (caller.publicReader ? " public" : " private"));
  };
  router.post("/v1/search", describe);
  router.post("/v1/stats", describe);

  Context first(http::server::Peer{"127.0.0.1", 5000});
  EXPECT_EQ(router.handle(post("/v1/stats"), first).body, "nalo private");
  Context second(http::server::Peer{"127.0.0.1", 5001});
  EXPECT_EQ(router.handle(post("/v1/search"), second).body, "none public");
}

TEST(LattixRequestContextTest, BodiesAndAnswersCarryIso8601Dates) {
  Document document{"d", "file:///d", "o", std::nullopt,
                    platform::time::Timestamp(std::chrono::sys_days(std::chrono::year(2026) / 1 / 31) +
                                              std::chrono::hours(9) + std::chrono::minutes(15)),
                    kyr::LaneID("lane")};
  const auto written = platform::json::encode(document, LattixRequestContext::responseEncoding());
  EXPECT_NE(written.find(R"("created_at":"2026-01-31T09:15:00Z")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("url":"file:\/\/\/d")"), std::string::npos) << written;

  const auto read = platform::json::decode<Document>(written, LattixRequestContext::requestDecoding());
  EXPECT_EQ(read.createdAt, document.createdAt);
  EXPECT_THROW(platform::json::decode<Document>(
                   R"({"id":"d","url":"u","owner_id":"o","created_at":12,"lane_id":"x"})",
                   LattixRequestContext::requestDecoding()),
               platform::json::DecodeError);
}

}  // namespace
}  // namespace lattix
