#include "http/server/detail/Connection.h"

#include "http/server/detail/BlockingStreams.h"

#include <spdlog/logger.h>

#include <array>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace http::server::detail {
namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// After a refusal the client may still be sending its body; reading it for
// a moment before closing keeps the close from resetting the connection
// before the client has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 1 << 20;

auto token(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

Request toRequest(bhttp::request<bhttp::string_body>& message) {
  Request request;
  request.method = std::string(view(message.method_string()));
  request.target = std::string(view(message.target()));
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.add(std::string(view(field.name_string())), std::string(view(field.value())));
  }
  request.body = std::move(message.body());
  request.version = message.version();
  return request;
}

// Status codes whose answers never carry a body.
bool forbidsBody(unsigned status) { return status < 200 || status == 204 || status == 304; }

template <class Head>
void fillHead(Head& head, const Response& response, unsigned version, const std::string& serverName) {
  head.result(response.status);
  if (bhttp::int_to_status(response.status) == bhttp::status::unknown) head.reason("Unknown");
  head.version(version);
  for (const auto& [name, value] : response.headers) head.insert(name, value);
  if (!serverName.empty()) head.set(bhttp::field::server, serverName);
}

bool isDisconnect(const error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
         ec == asio::error::bad_descriptor || ec == beast::error::timeout;
}

}  // namespace

Connection::Connection(ServerCore& core, tcp::socket socket) : core_(core), stream_(std::move(socket)) {
  error_code ec;
  const auto remote = stream_.socket().remote_endpoint(ec);
  if (!ec) peer_ = Peer{remote.address().to_string(), remote.port()};
}

Connection::~Connection() { core_.forget(this); }

void Connection::start() {
  asio::co_spawn(stream_.get_executor(), run(shared_from_this()), asio::detached);
}

void Connection::beginShutdown() {
  stopping_ = true;
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    switch (self->phase_) {
      case Phase::waitingForRequest:
        self->stream_.cancel();
        break;
      case Phase::answering:
        break;  // the answer goes out with "Connection: close"
      case Phase::webSocket:
        self->closeWebSocket(websocket::close_code::going_away);
        break;
    }
  });
}

void Connection::cut() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->cut_ = true;
    if (self->webSocket_) {
      beast::get_lowest_layer(*self->webSocket_).close();
    } else {
      self->stream_.close();
    }
  });
}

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

void Connection::readWebSocketMessage(beast::flat_buffer& buffer,
                                      std::function<void(error_code, bool binary)> done) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), &buffer, done = std::move(done)] {
    if (self->cut_) return done(asio::error::operation_aborted, false);
    self->webSocket_->async_read(buffer, [self, done](error_code ec, std::size_t) {
      done(ec, self->webSocket_->got_binary());
    });
  });
}

void Connection::writeWebSocketMessage(std::string_view bytes, bool binary, Completion done) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), bytes, binary, done = std::move(done)] {
    if (self->cut_ || self->webSocketClosing_) return done(websocket::error::closed);
    self->webSocket_->binary(binary);
    self->webSocket_->async_write(asio::buffer(bytes.data(), bytes.size()),
                                  [self, done](error_code ec, std::size_t) { done(ec); });
  });
}

void Connection::closeWebSocket(websocket::close_code code) {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this(), code] {
    if (self->cut_ || self->webSocketClosing_ || !self->webSocket_) return;
    self->webSocketClosing_ = true;
    self->webSocket_->async_close(code, [self](error_code) {});
  });
}

asio::awaitable<void> Connection::run(std::shared_ptr<Connection>) {
  try {
    co_await serveRequests();
  } catch (const std::exception& error) {
    core_.logger->error("HTTP connection from {} failed: {}", peer_.address, error.what());
  }
}

asio::awaitable<void> Connection::serveRequests() {
  beast::flat_buffer buffer;
  for (;;) {
    phase_ = Phase::waitingForRequest;
    if (stopping_) co_return;
    error_code ec;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(core_.options.bodyLimit);

    co_await bhttp::async_read_header(stream_, buffer, parser, token(ec));
    if (!ec) {
      phase_ = Phase::answering;
      if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, parser.get().version()};
        co_await bhttp::async_write(stream_, proceed, token(ec));
        if (ec) co_return;
      }
      if (!parser.is_done()) co_await bhttp::async_read(stream_, buffer, parser, token(ec));
    }
    if (ec == bhttp::error::body_limit) co_return co_await refuse(413);
    if (ec == bhttp::error::header_limit) co_return co_await refuse(431);
    if (ec && isDisconnect(ec)) co_return;
    if (ec) co_return co_await refuse(400);

    auto& message = parser.get();
    const bool keepAlive = message.keep_alive();
    const unsigned version = message.version();
    Request request = toRequest(message);
    Context context{peer_, &core_.tasks, core_.logger};
    // Handlers run right here, on one of the server's threads: a handler
    // that blocks holds this connection's strand and nothing else.
    Response response = core_.router.handle(request, context);

    if (response.webSocketSession) co_return co_await serveWebSocket(message, response);
    const bool closeAfter = !keepAlive || stopping_;
    const bool wentOut = response.events ? co_await streamEvents(response, version, closeAfter)
                                         : co_await writeResponse(response, version, closeAfter);
    if (!wentOut) co_return;
    if (closeAfter) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
  }
}

asio::awaitable<bool> Connection::writeResponse(Response& response, unsigned version, bool closeAfter) {
  bhttp::response<bhttp::string_body> message;
  fillHead(message, response, version, core_.options.serverName);
  if (!forbidsBody(response.status)) message.body() = std::move(response.body);
  message.keep_alive(!closeAfter);
  message.prepare_payload();
  error_code ec;
  co_await bhttp::async_write(stream_, message, token(ec));
  co_return !ec;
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
  co_await bhttp::async_write_header(stream_, serializer, token(ec));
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
  co_await asio::async_write(stream_, bhttp::make_chunk_last(), token(ec));
  co_return !ec;
}

asio::awaitable<void> Connection::serveWebSocket(const Message& upgrade, Response& response) {
  const WebSocketOptions& options = response.webSocketOptions;
  webSocket_.emplace(std::move(stream_));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = options.closeTimeout;
  timeouts.idle_timeout = options.pingInterval ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     *options.pingInterval * 2)
                                               : websocket::stream_base::none();
  timeouts.keep_alive_pings = options.pingInterval.has_value();
  webSocket_->set_option(timeouts);
  webSocket_->set_option(websocket::stream_base::decorator([name = core_.options.serverName](websocket::response_type& head) {
    if (!name.empty()) head.set(bhttp::field::server, name);
  }));
  webSocket_->read_message_max(options.maxMessageSize);
  error_code ec;
  co_await webSocket_->async_accept(upgrade, token(ec));
  if (ec) co_return;
  phase_ = Phase::webSocket;
  if (stopping_) closeWebSocket(websocket::close_code::going_away);

  BlockingWebSocket socket(*this);
  bool failed = false;
  co_await runOnOwnThread([&] {
    try {
      response.webSocketSession(socket);
    } catch (const std::exception& error) {
      failed = true;
      core_.logger->error("WebSocket session with {} failed: {}", peer_.address, error.what());
    } catch (...) {
      failed = true;
      core_.logger->error("WebSocket session with {} failed", peer_.address);
    }
  });
  if (!webSocketClosing_ && !cut_ && webSocket_->is_open()) {
    webSocketClosing_ = true;
    const auto code = failed ? websocket::close_code::internal_error : websocket::close_code::normal;
    co_await webSocket_->async_close(code, token(ec));
  }
}

asio::awaitable<void> Connection::refuse(unsigned status) {
  Response refusal = Response::error(status, reasonPhrase(status));
  if (!co_await writeResponse(refusal, 11, true)) co_return;
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 4096> sink;
  stream_.expires_after(kLingerTime);
  for (std::size_t drained = 0; drained < kLingerBytes;) {
    drained += co_await stream_.async_read_some(asio::buffer(sink), token(ec));
    if (ec) break;
  }
}

asio::awaitable<void> Connection::runOnOwnThread(std::function<void()> work) {
  std::thread worker;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&worker, &work](auto handler) {
        worker = std::thread([&work, handler = std::move(handler)]() mutable {
          work();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, std::move(handler));
        });
      },
      asio::use_awaitable);
  worker.join();
}

}  // namespace http::server::detail
