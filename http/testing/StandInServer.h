#pragma once

// A loopback HTTP/1.1 server that stands in for an outside vendor or a peer
// service in tests. It listens on 127.0.0.1 on an ephemeral port, records
// every request it reads, and answers from a script the test sets up per
// method and path: a status, headers and a body, or a body written chunk by
// chunk with pauses (server-sent events), or a slow answer, or a dropped
// connection. Nothing reaches the network beyond loopback.
//
// Typical use:
//
//   http::testing::StandInServer vendor;
//   vendor.answer("POST", "/v1/embeddings",
//                 http::testing::ScriptedAnswer::json(R"({"data":[]})"));
//   client.setBaseUrl(vendor.baseUrl());       // "http://127.0.0.1:<port>"
//   ... exercise the code under test ...
//   auto seen = vendor.requests();
//   EXPECT_EQ(seen.at(0).header("Authorization"), "Bearer k");
//
// Requests without a script are answered 404 with a JSON body naming the
// method and path, and are recorded like any other.
//
// Thread-safety: every public member may be called from any thread while the
// server runs. Requests are served on one background thread; responders run
// there and must not block (script a delay instead). The destructor stops the
// server at once, cutting open connections and pending delays.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the stand-in read it.
struct RecordedRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent, query included: "/v1/x?a=1"
  std::string path;    // target up to the first '?'
  HeaderList headers;  // in the order sent, duplicates kept
  std::string body;

  // Value of the first header with this name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// A piece of a streamed answer, written and flushed after `delayBefore`.
struct Chunk {
  std::string data;
  std::chrono::milliseconds delayBefore{0};
};

// Where a scripted answer breaks off by closing the connection.
enum class DropPoint {
  never,       // the answer is complete
  beforeHead,  // nothing is written (after `delay`)
  midBody,     // the head and part of the body are written: half of a plain
               // body (its Content-Length announces all of it), or all chunks
               // of a streamed body without the terminating chunk
};

// What the stand-in answers to one request.
struct ScriptedAnswer {
  unsigned status = 200;
  HeaderList headers;
  std::string body;  // sent with Content-Length when `chunks` is empty
  // When non-empty the answer uses chunked transfer encoding and `body` is
  // ignored; each chunk is flushed on its own.
  std::vector<Chunk> chunks;
  // Pause after reading the request and before writing anything.
  std::chrono::milliseconds delay{0};
  DropPoint drop = DropPoint::never;

  // A JSON body with Content-Type "application/json".
  static ScriptedAnswer json(std::string body, unsigned status = 200);
  // A text body with Content-Type "text/plain; charset=utf-8".
  static ScriptedAnswer text(std::string body, unsigned status = 200);
  // Server-sent events, Content-Type "text/event-stream": one chunk
  // "data: <payload>\n\n" per payload, each after `gap`.
  static ScriptedAnswer events(const std::vector<std::string>& payloads,
                               std::chrono::milliseconds gap = std::chrono::milliseconds{0});
  // Closes the connection without answering.
  static ScriptedAnswer dropConnection();

  // Fluent helpers for tests.
  ScriptedAnswer& withHeader(std::string name, std::string value);
  ScriptedAnswer& after(std::chrono::milliseconds pause);
  ScriptedAnswer& droppingAt(DropPoint point);
};

// Computes an answer from the request, e.g. one vector per input text.
using Responder = std::function<ScriptedAnswer(const RecordedRequest&)>;

class StandInServer {
 public:
  // Starts listening on 127.0.0.1 with an ephemeral port.
  StandInServer();
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string baseUrl() const;

  // Every later request with this method and path (query ignored) gets
  // `answer`; replaces an earlier script for the same pair.
  void answer(std::string method, std::string path, ScriptedAnswer answer);
  void answer(std::string method, std::string path, Responder responder);
  // The next request with this method and path gets `answer`; several calls
  // queue answers in order. Queued answers win over `answer()` scripts.
  void answerOnce(std::string method, std::string path, ScriptedAnswer answer);

  // Every request read so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // Waits until at least `count` requests were read; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clearRequests();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace http::testing
