#include "http/testing/StandInServer.h"

#include "http/testing/LoopbackConnection.h"

#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using http::testing::LoopbackConnection;
using http::testing::makeRequest;
using http::testing::DropPoint;
using http::testing::RecordedRequest;
using http::testing::ScriptedAnswer;
using http::testing::StandInServer;
namespace bhttp = boost::beast::http;

TEST(StandInServer, RecordsRequestsAndReplaysScriptsOnOneKeptAliveConnection) {
  StandInServer vendor;
  vendor.answer("POST", "/v1/embeddings", ScriptedAnswer::json(R"({"ok":true})", 201).withHeader("X-Trace", "7"));
  EXPECT_EQ(vendor.baseUrl(), "http://127.0.0.1:" + std::to_string(vendor.port()));

  LoopbackConnection connection(vendor.port());
  auto scripted = connection.post("/v1/embeddings?v=2", R"({"input":["a"]})", {{"Authorization", "Bearer k"}});
  auto unscripted = connection.get("/missing");

  EXPECT_EQ(scripted.result_int(), 201);
  EXPECT_EQ(scripted.body(), R"({"ok":true})");
  EXPECT_EQ(scripted["Content-Type"], "application/json");
  EXPECT_EQ(scripted["X-Trace"], "7");
  EXPECT_EQ(unscripted.result_int(), 404);
  EXPECT_EQ(unscripted.body(), R"({"error":"no scripted answer for GET /missing"})");

  auto seen = vendor.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/embeddings?v=2");
  EXPECT_EQ(seen[0].path, "/v1/embeddings");
  EXPECT_EQ(seen[0].body, R"({"input":["a"]})");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer k");
  EXPECT_EQ(seen[0].header("X-Absent"), std::nullopt);
  EXPECT_EQ(seen[1].path, "/missing");

  vendor.clearRequests();
  EXPECT_EQ(vendor.requestCount(), 0u);
}

TEST(StandInServer, QueuedAnswersComeFirstThenTheResponderComputesFromTheRequest) {
  StandInServer vendor;
  vendor.answer("POST", "/echo", [](const RecordedRequest& request) {
    return ScriptedAnswer::text("echo:" + request.body);
  });
  vendor.answerOnce("POST", "/echo", ScriptedAnswer::text("first", 503));
  vendor.answerOnce("POST", "/echo", ScriptedAnswer::text("second", 429));

  LoopbackConnection connection(vendor.port());
  std::vector<std::pair<unsigned, std::string>> replies;
  for (const char* body : {"a", "b", "c", "d"}) {
    auto reply = connection.post("/echo", body);
    replies.emplace_back(reply.result_int(), reply.body());
  }
  EXPECT_EQ(replies, (std::vector<std::pair<unsigned, std::string>>{
                         {503, "first"}, {429, "second"}, {200, "echo:c"}, {200, "echo:d"}}));
}

TEST(StandInServer, AFailingResponderIsAnsweredWith500) {
  StandInServer vendor;
  vendor.answer("GET", "/x", [](const RecordedRequest&) -> ScriptedAnswer { throw std::runtime_error("boom"); });
  LoopbackConnection connection(vendor.port());
  auto reply = connection.get("/x");
  EXPECT_EQ(reply.result_int(), 500);
  EXPECT_EQ(reply.body(), "responder failed: boom");
}

TEST(StandInServer, StreamsEventsChunkByChunkWithoutWaitingForTheRest) {
  StandInServer vendor;
  // The second event comes only after a minute: the first must arrive on its own.
  auto answer = ScriptedAnswer::events({R"({"n":1})"});
  answer.chunks.push_back({"data: [DONE]\n\n", 60s});
  vendor.answer("POST", "/v1/chat", answer);

  LoopbackConnection connection(vendor.port());
  connection.send(makeRequest(bhttp::verb::post, "/v1/chat", "{}"));
  const auto& head = connection.readHead();
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head["Content-Type"], "text/event-stream");
  EXPECT_TRUE(head.chunked());
  EXPECT_EQ(connection.readMore(), "data: {\"n\":1}\n\n");
}

TEST(StandInServer, ACompleteEventStreamEndsWithItsLastChunk) {
  StandInServer vendor;
  vendor.answer("GET", "/events", ScriptedAnswer::events({"a", "b", "c"}, 5ms));
  LoopbackConnection connection(vendor.port());
  auto reply = connection.get("/events");
  EXPECT_EQ(reply.body(), "data: a\n\ndata: b\n\ndata: c\n\n");
}

TEST(StandInServer, DropsConnectionsWhereScripted) {
  StandInServer vendor;
  vendor.answer("GET", "/silent", ScriptedAnswer::dropConnection());
  vendor.answer("GET", "/half", ScriptedAnswer::text("0123456789").droppingAt(DropPoint::midBody));
  vendor.answer("GET", "/cut", ScriptedAnswer::events({"a"}).droppingAt(DropPoint::midBody));

  {
    LoopbackConnection connection(vendor.port());
    connection.send(makeRequest(bhttp::verb::get, "/silent"));
    EXPECT_TRUE(connection.peerClosed());
  }
  {
    LoopbackConnection connection(vendor.port());
    connection.send(makeRequest(bhttp::verb::get, "/half"));
    EXPECT_EQ(connection.readHead()[bhttp::field::content_length], "10");
    EXPECT_EQ(connection.readMore(), "01234");
    EXPECT_THROW(connection.readMore(), boost::system::system_error);
  }
  {
    LoopbackConnection connection(vendor.port());
    connection.send(makeRequest(bhttp::verb::get, "/cut"));
    connection.readHead();
    EXPECT_EQ(connection.readMore(), "data: a\n\n");
    EXPECT_THROW(connection.readMore(), boost::system::system_error);
  }
  EXPECT_EQ(vendor.requestCount(), 3u);
}

TEST(StandInServer, ASlowAnswerWaitsItsDelay) {
  StandInServer vendor;
  vendor.answer("GET", "/slow", ScriptedAnswer::text("late").after(200ms));
  LoopbackConnection connection(vendor.port());
  const auto start = std::chrono::steady_clock::now();
  auto reply = connection.get("/slow");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(reply.body(), "late");
}

TEST(StandInServer, StoppingCutsAPendingSlowAnswer) {
  auto vendor = std::make_unique<StandInServer>();
  vendor->answer("GET", "/never", ScriptedAnswer::text("x").after(std::chrono::hours(1)));
  LoopbackConnection connection(vendor->port());
  connection.send(makeRequest(bhttp::verb::get, "/never"));
  ASSERT_TRUE(vendor->waitForRequests(1, 10s));
  vendor.reset();
  EXPECT_TRUE(connection.peerClosed());
}

TEST(StandInServer, AnswersExpectContinueBeforeReadingTheBody) {
  StandInServer vendor;
  vendor.answer("POST", "/upload", [](const RecordedRequest& request) {
    return ScriptedAnswer::text(std::to_string(request.body.size()));
  });
  LoopbackConnection connection(vendor.port());
  auto request = makeRequest(bhttp::verb::post, "/upload", std::string(5000, 'x'), {{"Expect", "100-continue"}});
  bhttp::request_serializer<bhttp::string_body> serializer{request};
  bhttp::write_header(connection.socket(), serializer);
  // Without the interim answer a waiting client would stall here.
  EXPECT_EQ(connection.readReply().result_int(), 100);
  bhttp::write(connection.socket(), serializer);
  EXPECT_EQ(connection.readReply().body(), "5000");
}
