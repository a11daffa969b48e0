// Streaming event bodies that a producer thread writes piece by piece.

#include "http/server/detail/BlockingStreams.h"
#include "http/server/detail/Connection.h"
#include "http/server/detail/ResponseHead.h"

#include <spdlog/logger.h>

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using boost::beast::error_code;

namespace http::server::detail {

void Connection::writeBodyPiece(std::string_view bytes, bool chunked, Completion done) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), bytes, chunked, done = std::move(done)] {
    if (self->cut_) return done(asio::error::operation_aborted);
    auto complete = [self, done](error_code ec, std::size_t) { done(ec); };
    if (chunked) {
      asio::async_write(self->stream_, bhttp::make_chunk(asio::buffer(bytes.data(), bytes.size())), complete);
    } else {
      asio::async_write(self->stream_, asio::buffer(bytes.data(), bytes.size()), complete);
    }
  });
}

asio::awaitable<bool> Connection::streamEvents(Response& response, unsigned version, bool closeAfter) {
  // HTTP/1.0 has no chunked encoding: the body then ends with the connection.
  const bool chunked = version >= 11;
  bhttp::response<bhttp::empty_body> head;
  fillHead(head, response, version, core_.options.serverName);
  if (chunked) head.chunked(true);
  head.keep_alive(chunked && !closeAfter);
  bhttp::response_serializer<bhttp::empty_body> serializer{head};
  error_code ec;
  co_await bhttp::async_write_header(stream_, serializer, into(ec));
  if (ec) co_return false;

  BlockingEventStream sink(*this, chunked);
  bool failed = false;
  co_await runOnOwnThread([&] {
    try {
      response.events(sink);
    } catch (const std::exception& error) {
      failed = true;
      core_.logger->error("event stream to {} failed: {}", peer_.address, error.what());
    } catch (...) {
      failed = true;
      core_.logger->error("event stream to {} failed", peer_.address);
    }
  });
  if (failed || sink.broken() || !chunked) {
    // A stream that failed must not look complete to the client.
    stream_.close();
    co_return false;
  }
  co_await asio::async_write(stream_, bhttp::make_chunk_last(), into(ec));
  co_return !ec;
}

}  // namespace http::server::detail
