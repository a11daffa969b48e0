#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http/client/Client.h"
#include "http/client/ServerSentEvents.h"
#include "http/client/Url.h"
#include "http/testing/StandInServer.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAnswer;
using testing::StandInServer;

Request get(const StandInServer& server, std::string path) {
  Request request;
  request.url = server.baseUrl() + path;
  return request;
}

TEST(ClientTransfer, SendsMethodHeadersAndBodyAsGiven) {
  StandInServer server;
  server.answer("PATCH", "/v1/x", ScriptedAnswer::text("done", 202));
  Request request = get(server, "/v1/x");
  request.method = "PATCH";
  request.headers = {{"Authorization", "Bearer t"}, {"X-Empty", ""}, {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  Response response = Client::send(request);
  EXPECT_EQ(response.status(), 202);
  EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.readAll(), "done");

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.header("Authorization"), "Bearer t");
  EXPECT_EQ(seen.header("X-Empty"), "");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Expect"), std::nullopt);
  EXPECT_EQ(seen.body, R"({"a":1})");
}

TEST(ClientTransfer, PostWithoutBodyAddsNoContentType) {
  StandInServer server;
  server.answer("POST", "/warm", ScriptedAnswer::text("ok"));
  Request request = get(server, "/warm");
  request.method = "POST";
  Client::send(request).readAll();
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen.header("Content-Length"), "0");
  EXPECT_EQ(seen.body, "");
}

TEST(ClientTransfer, EveryStatusIsAReply) {
  StandInServer server;
  server.answer("GET", "/missing", ScriptedAnswer::text("gone\r\nfor good", 404));
  Response response = Client::send(get(server, "/missing"));
  EXPECT_EQ(response.status(), 404);
  EXPECT_EQ(response.readLine(), "gone");
  EXPECT_EQ(response.readLine(), "for good");
  EXPECT_EQ(response.readLine(), std::nullopt);
}

TEST(ClientTransfer, ReadsStreamedLinesAsTheyArrive) {
  StandInServer server;
  ScriptedAnswer answer;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  answer.chunks = {{"one\r"}, {"\ntwo\rthr", 5ms}, {"ee\n\nfour", 5ms}};
  server.answer("GET", "/lines", answer);
  Response response = Client::send(get(server, "/lines"));
  std::vector<std::string> lines;
  while (auto line = response.readLine()) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "", "four"}));
}

TEST(ClientTransfer, ReadsServerSentEvents) {
  StandInServer server;
  server.answer("GET", "/events", ScriptedAnswer::events({"a", "b"}, 2ms));
  Response response = Client::send(get(server, "/events"));
  ServerSentEventParser parser;
  std::vector<std::string> data;
  while (auto event = readEvent(response, parser)) data.push_back(event->data);
  EXPECT_EQ(data, (std::vector<std::string>{"a", "b"}));
}

TEST(ClientTransfer, TransportFailuresAreTransferErrors) {
  StandInServer server;
  server.answer("GET", "/dropped", ScriptedAnswer::dropConnection());
  EXPECT_THROW(Client::send(get(server, "/dropped")), TransferError);

  ScriptedAnswer cut = ScriptedAnswer::text("0123456789");
  cut.drop = testing::DropPoint::midBody;
  server.answer("GET", "/cut", cut);
  Response response = Client::send(get(server, "/cut"));
  EXPECT_THROW(response.readAll(), TransferError);

  Request refused;
  {
    StandInServer gone;
    refused.url = gone.baseUrl() + "/";
  }
  EXPECT_THROW(Client::send(refused), TransferError);
}

TEST(ClientTransfer, LoopbackNeverGoesThroughAProxy) {
  StandInServer server;
  server.answer("GET", "/direct", ScriptedAnswer::text("direct"));
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("no_proxy", "example.test", 1);
  Response response = Client::send(get(server, "/direct"));
  unsetenv("http_proxy");
  unsetenv("no_proxy");
  EXPECT_EQ(response.readAll(), "direct");
}

TEST(ClientTransfer, SilenceLongerThanTheTimeOutFails) {
  StandInServer server;
  server.answer("GET", "/slow", ScriptedAnswer::text("late").after(2s));
  Request request = get(server, "/slow");
  request.timeout = 100ms;
  try {
    Client::send(request);
    FAIL() << "expected a time-out";
  } catch (const TransferError& error) {
    EXPECT_STREQ(error.what(), "The request timed out.");
  }
}

TEST(ClientTransfer, CancelFromAnotherThreadEndsAWaitingRead) {
  StandInServer server;
  ScriptedAnswer answer;
  answer.chunks = {{"first\n"}, {"never\n", 10s}};
  server.answer("GET", "/stream", answer);
  Response response = Client::send(get(server, "/stream"));
  EXPECT_EQ(response.readLine(), "first");
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    response.cancel();
  });
  EXPECT_THROW(response.readLine(), TransferCancelled);
  canceller.join();
}

TEST(Url, AppendsPathsAndEscapesWhatMayNotStandInAPath) {
  struct Case {
    const char* base;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "v1/chat/completions", "http://127.0.0.1:8080/v1/chat/completions"},
      {"http://127.0.0.1:8080/", "v1/x", "http://127.0.0.1:8080/v1/x"},
      {"http://h/api", "a b?c#d", "http://h/api/a%20b%3Fc%23d"},
      {"http://h", "t/a%2Fb", "http://h/t/a%2Fb"},
      {"http://h", "100%", "http://h/100%25"},
      {"http://h", "\xC3\xA9", "http://h/%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(appendPath(c.base, c.path), c.url);
  EXPECT_EQ(percentEncodeSegment("../a/b%c d"), "..%2Fa%2Fb%25c%20d");
}

TEST(Url, RecognisesBaseUrls) {
  for (const char* good : {"http://127.0.0.1:8080", "https://example.test/api/", "http://[::1]:9"}) {
    EXPECT_TRUE(isHttpUrl(good)) << good;
  }
  for (const char* bad : {"", "127.0.0.1:8080", "not a url", "ftp://h/", "http://", "http://h/?q=1", "http://h/#f"}) {
    EXPECT_FALSE(isHttpUrl(bad)) << bad;
  }
}

}  // namespace
}  // namespace http
