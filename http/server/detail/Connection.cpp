#include "http/server/detail/Connection.h"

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

// Ends of a connection that need no answer: the client left, the server
// closed it, or the client was too slow.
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

bool Connection::closeIfWaitingSince(std::chrono::steady_clock::time_point since) {
  auto ticks = since.time_since_epoch().count();
  if (!waitingSince_.compare_exchange_strong(ticks, notWaiting)) return false;
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    // A request that came in meanwhile is answered; the connection then
    // waits again and may be chosen again.
    if (self->phase_ == Phase::waitingForRequest) self->stream_.cancel();
  });
  return true;
}

std::optional<std::chrono::steady_clock::time_point> Connection::waitingSince() const {
  const auto ticks = waitingSince_.load();
  if (ticks == notWaiting) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

void Connection::setPhase(Phase phase) {
  phase_ = phase;
  waitingSince_ = phase == Phase::waitingForRequest ? std::chrono::steady_clock::now().time_since_epoch().count()
                                                    : notWaiting;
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
  for (bool first = true;; first = false) {
    setPhase(Phase::waitingForRequest);
    if (stopping_) co_return;
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(core_.options.bodyLimit);

    error_code ec = co_await readRequest(buffer, parser, first);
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

asio::awaitable<void> Connection::refuse(unsigned status) {
  Response refusal = Response::error(status, reasonPhrase(status));
  if (!co_await writeResponse(refusal, 11, true)) co_return;
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 4096> sink;
  stream_.expires_after(kLingerTime);
  for (std::size_t drained = 0; drained < kLingerBytes;) {
    drained += co_await stream_.async_read_some(asio::buffer(sink), into(ec));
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
