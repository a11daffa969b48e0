// Reading one request within the server's time-outs.

#include "http/server/detail/Connection.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using beast::error_code;
using std::chrono::steady_clock;

namespace http::server::detail {
namespace {

constexpr std::size_t kReadSize = 16 * 1024;

// How long a body of `received` bytes may have taken beyond the grace time
// at `rate` bytes a second.
steady_clock::duration allowanceFor(std::uint64_t received, std::uint64_t rate) {
  const auto milliseconds = received * 1000 / std::max<std::uint64_t>(rate, 1);
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace

asio::awaitable<error_code> Connection::readRequest(beast::flat_buffer& buffer, Parser& parser, bool first) {
  const ServerOptions& options = core_.options;
  error_code ec;
  // A kept-alive connection may stay quiet for the idle time; its next
  // request's head then has the header time from its first byte on.
  if (!first && buffer.size() == 0) {
    stream_.expires_after(options.idleTimeout);
    const std::size_t received = co_await stream_.async_read_some(buffer.prepare(kReadSize), into(ec));
    buffer.commit(received);
    if (ec) co_return ec;
  }
  stream_.expires_after(options.headerTimeout);
  co_await bhttp::async_read_header(stream_, buffer, parser, into(ec));
  stream_.expires_never();
  if (ec) co_return ec;
  setPhase(Phase::answering);

  if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
    bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, parser.get().version()};
    co_await bhttp::async_write(stream_, proceed, into(ec));
    if (ec) co_return ec;
  }
  // The deadline moves on with every byte that arrives: a steady body of any
  // size has time enough, a stalled one runs out of it.
  const auto graceEnds = steady_clock::now() + options.bodyTimeout;
  while (!parser.is_done()) {
    stream_.expires_at(graceEnds + allowanceFor(parser.get().body().size(), options.minimumBodyRate));
    co_await bhttp::async_read_some(stream_, buffer, parser, into(ec));
    if (ec) break;
  }
  stream_.expires_never();
  co_return ec;
}

}  // namespace http::server::detail
