#include "Quib/core/QuibRequest.h"
#include "http/server/HttpError.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using platform::json::decode;
using platform::json::encode;
using tunk::registration::LattixNode;

TEST(RequestScope, RebindsToTheAuthenticatedCaller) {
  auto body = decode<QuibRequest>(
      R"({"owner_id":"someone-else","request_id":"forged","tags":["t"],"lattix_ids":["N1"],"scope":"personal"})");
  auto scope = body.rebound("AbC-User", "srv-1", kyr::KyrApp::fromRawValue("notes"));
  EXPECT_EQ(scope.ownerId, "abc-user");
  EXPECT_EQ(scope.requestID, "srv-1");
  EXPECT_EQ(scope.callerApp, kyr::KyrApp::fromRawValue("notes"));
  EXPECT_EQ(scope.tags, body.tags);
  EXPECT_EQ(scope.scope, QuibRequestScope::personal);

  try {
    body.rebound(std::nullopt, "srv-2", std::nullopt);
    FAIL() << "no authenticated user must fail";
  } catch (const http::server::HttpError& error) {
    EXPECT_EQ(error.status(), 500u);
    EXPECT_STREQ(error.what(), "Authenticated user ID missing — route must be behind AuthMiddleware");
  }
}

TEST(RequestScope, CodesOnlyWhatItHolds) {
  QuibRequest scope;
  scope.ownerId = "o";
  scope.callerApp = kyr::KyrApp::fromRawValue("notes");
  EXPECT_EQ(encode(scope), R"({"owner_id":"o"})");
  EXPECT_THROW(decode<QuibRequest>(R"({"owner_id":"o","scope":"Personal"})"), platform::json::DecodeError);
  EXPECT_THROW(decode<QuibUpdate>(R"({"document_id":"d"})"), platform::json::DecodeError);
  EXPECT_EQ(encode(decode<QuibUpdate>(R"({"document_id":"d","operation":"group"})")),
            R"({"document_id":"d","operation":"group"})");
}

TEST(RequestScope, NodeScopesAdmitTheirNodes) {
  auto node = [](std::optional<std::string> app) {
    return LattixNode(platform::ids::Uuid::random(), "127.0.0.1", 1, 2, std::chrono::system_clock::now(), true,
                      std::move(app));
  };
  auto scope = NodeScope::app(*kyr::KyrApp::fromRawValue("notes"));
  EXPECT_TRUE(scope.admits(node("notes")));
  EXPECT_TRUE(scope.admits(node("kyr")));
  EXPECT_FALSE(scope.admits(node("mail")));
  EXPECT_FALSE(scope.admits(node(std::nullopt)));
  EXPECT_TRUE(NodeScope::all().admits(node(std::nullopt)));
  EXPECT_FALSE(NodeScope::none().admits(node("kyr")));
}

TEST(RequestScope, RetrievedPartitionsKeepTheFirstOfEachId) {
  auto partition = [](std::string id) {
    Partition p;
    p.id = id;
    p.documentId = "doc-" + id;
    p.text = "text " + id;
    return p;
  };
  auto retrieved = retrievedPartitions({partition("P"), partition("Q"), partition("P")}, {{"Q", 0.7f}});
  ASSERT_EQ(retrieved.size(), 2u);
  EXPECT_EQ(retrieved[0], (RetrievedPartition{"P", "doc-P", "text P", 0.0f, std::nullopt, std::nullopt}));
  EXPECT_EQ(retrieved[1].id, "Q");
  EXPECT_FLOAT_EQ(retrieved[1].score, 0.7f);
}

}  // namespace
}  // namespace quib
