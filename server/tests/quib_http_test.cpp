// The probe's HTTP client against a stand-in Quib.
#include <gtest/gtest.h>

#include "http/testing/StandInServer.h"
#include "server/probe/ProbeError.h"
#include "server/probe/QuibHTTP.h"

namespace server::probe {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedAnswer;

std::vector<std::string> drain(EventStream& stream) {
  std::vector<std::string> payloads;
  while (auto payload = stream.next()) payloads.push_back(*payload);
  return payloads;
}

ScriptedAnswer eventBody(std::vector<http::testing::Chunk> chunks) {
  ScriptedAnswer answer;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  answer.chunks = std::move(chunks);
  return answer;
}

TEST(QuibHttpEvents, YieldsEachDataLineUntilDone) {
  http::testing::StandInServer quib;
  quib.answerOnce("POST", "/v1/s",
                  eventBody({{"data: a\n\nevent: x\ndata:skipped\n: comment\r\n"},
                             {"data: b1\ndata: b2\r\rdata: [DONE]\ndata: after\n"}}));
  quib.answerOnce("POST", "/v1/s", eventBody({{"data: last"}}));
  const QuibHTTP client(quib.baseUrl());
  EventStream first = client.events("v1/s", "{}");
  EXPECT_EQ(drain(first), (std::vector<std::string>{"a", "b1", "b2"}));
  EventStream second = client.events("v1/s", "{}");
  EXPECT_EQ(drain(second), (std::vector<std::string>{"last"}));  // ends without [DONE]

  const auto request = quib.requests().at(0);
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  EXPECT_EQ(request.header("X-Morvane-Secret"), std::nullopt);
}

TEST(QuibHttpEvents, DroppingTheStreamCancelsTheTransfer) {
  http::testing::StandInServer quib;
  quib.answer("POST", "/v1/s", eventBody({{"data: first\n"}, {"data: much later\n", 60s}}));
  const QuibHTTP client(quib.baseUrl(), "t", "s");
  {
    EventStream stream = client.events("v1/s", "{}");
    EXPECT_EQ(stream.next(), "first");
  }  // returns at once rather than after the late chunk
  const auto request = quib.requests().at(0);
  EXPECT_EQ(request.header("Authorization"), "Bearer t");
  EXPECT_EQ(request.header("X-Morvane-Secret"), "s");
}

TEST(QuibHttpEvents, ABrokenStreamFailsAfterItsPayloads) {
  http::testing::StandInServer quib;
  ScriptedAnswer broken = eventBody({{"data: kept\n"}});
  broken.drop = http::testing::DropPoint::midBody;
  quib.answer("POST", "/v1/s", broken);
  EventStream stream = QuibHTTP(quib.baseUrl()).events("v1/s", "{}");
  EXPECT_EQ(stream.next(), "kept");
  EXPECT_THROW(stream.next(), http::TransferError);
}

TEST(QuibHttpData, ReportsStatusPathAndBody) {
  http::testing::StandInServer quib;
  quib.answer("GET", "/v1/providers", ScriptedAnswer::text("down", 500));
  quib.answer("GET", "/v1/bytes", ScriptedAnswer::text("\xFF", 502));
  const QuibHTTP client(quib.baseUrl());
  try {
    client.data("v1/providers", "GET");
    FAIL() << "expected a ProbeError";
  } catch (const ProbeError& error) {
    EXPECT_STREQ(error.what(), "HTTP 500 from /v1/providers: down");
    EXPECT_EQ(error.status(), 500);
  }
  try {
    client.data("v1/bytes", "GET");
    FAIL() << "expected a ProbeError";
  } catch (const ProbeError& error) {
    EXPECT_STREQ(error.what(), "HTTP 502 from /v1/bytes: ");  // not UTF-8: an empty body text
  }
}

}  // namespace
}  // namespace server::probe
