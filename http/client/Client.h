// The outbound HTTP client of the stack, over libcurl.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/client/Request.h"
#include "http/client/TransferError.h"

namespace http {

// A reply whose head has arrived and whose body is read as it streams in.
//
// The body is taken by the owner, either line by line (readLine) or whole
// (readAll); bytes are not decoded. Reading pulls the transfer forward, so a
// reply that is not read is not received beyond the socket's buffers.
// Dropping the Response ends the transfer and closes its connection.
//
// Not thread-safe, except cancel(), which any thread may call at any time:
// the owner's pending or next read then fails with TransferCancelled.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  // The HTTP status of the final reply head (1xx heads are skipped).
  int status() const;

  // The first value of the named header of the reply head (case-insensitive
  // name), without surrounding white space.
  std::optional<std::string> header(std::string_view name) const;

  // The next line of the body without its terminator (LF, CR or CRLF end a
  // line); a last line without a terminator is returned too. Nothing once
  // the body has ended. Throws TransferError when the transfer fails, times
  // out or is cancelled.
  std::optional<std::string> readLine();

  // The rest of the body, lines not yet taken included. Throws as readLine.
  std::string readAll();

  // Ends the transfer from any thread.
  void cancel() noexcept;

 private:
  friend class Client;
  struct Transfer;
  explicit Response(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

// Sends requests, one transfer (and connection) per request. Stateless and
// safe to use from many threads at once.
class Client {
 public:
  // Sends the request and waits for the reply head. Every status is a
  // reply: the caller decides what a status means. Throws TransferError when
  // the URL is malformed, nothing answers, the exchange times out or breaks
  // off before the head is complete.
  static Response send(const Request& request);
};

}  // namespace http
