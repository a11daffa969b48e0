#include "http/testing/StandInServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::beast::error_code;

namespace http::testing {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

using Route = std::pair<std::string, std::string>;

RecordedRequest record(const bhttp::request<bhttp::string_body>& request) {
  RecordedRequest recorded;
  recorded.method = std::string(request.method_string());
  recorded.target = std::string(request.target());
  recorded.path = recorded.target.substr(0, recorded.target.find('?'));
  for (const auto& field : request) {
    recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  recorded.body = request.body();
  return recorded;
}

template <class Message>
void applyHeaders(Message& message, const HeaderList& headers) {
  for (const auto& [name, value] : headers) message.insert(name, value);
}

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

ScriptedAnswer ScriptedAnswer::json(std::string body, unsigned status) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "application/json"}};
  answer.body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::text(std::string body, unsigned status) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  answer.body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::events(const std::vector<std::string>& payloads,
                                      std::chrono::milliseconds gap) {
  ScriptedAnswer answer;
  answer.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  for (const auto& payload : payloads) answer.chunks.push_back({"data: " + payload + "\n\n", gap});
  return answer;
}

ScriptedAnswer ScriptedAnswer::dropConnection() {
  ScriptedAnswer answer;
  answer.drop = DropPoint::beforeHead;
  return answer;
}

ScriptedAnswer& ScriptedAnswer::withHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::after(std::chrono::milliseconds pause) {
  delay = pause;
  return *this;
}

ScriptedAnswer& ScriptedAnswer::droppingAt(DropPoint point) {
  drop = point;
  return *this;
}

// The stand-in speaks HTTP through this small loop of its own rather than
// through the service server: it must break the protocol on purpose (close
// before the head, announce a length and send less), which the service
// server must never be able to do.
struct StandInServer::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<RecordedRequest> requests;
  std::map<Route, Responder> scripts;
  std::map<Route, std::deque<ScriptedAnswer>> queued;

  // Records the request and picks its answer.
  ScriptedAnswer answerFor(const RecordedRequest& request) {
    Responder responder;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      arrived.notify_all();
      Route route{request.method, request.path};
      if (auto it = queued.find(route); it != queued.end() && !it->second.empty()) {
        ScriptedAnswer answer = std::move(it->second.front());
        it->second.pop_front();
        return answer;
      }
      if (auto it = scripts.find(route); it != scripts.end()) responder = it->second;
    }
    if (!responder) {
      return ScriptedAnswer::json(R"({"error":"no scripted answer for )" + request.method + " " +
                                      request.path + R"("})",
                                  404);
    }
    try {
      return responder(request);
    } catch (const std::exception& error) {
      return ScriptedAnswer::text(std::string("responder failed: ") + error.what(), 500);
    }
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (!acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // heads and chunks go out as written
    boost::beast::flat_buffer buffer;
    auto token = [](error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); };
    for (;;) {
      error_code ec;
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      co_await bhttp::async_read_header(socket, buffer, parser, token(ec));
      if (ec) co_return;
      if (boost::beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, parser.get().version()};
        co_await bhttp::async_write(socket, proceed, token(ec));
        if (ec) co_return;
      }
      co_await bhttp::async_read(socket, buffer, parser, token(ec));
      if (ec) co_return;
      const auto& request = parser.get();
      const bool keepAlive = request.keep_alive();
      ScriptedAnswer answer = answerFor(record(request));

      co_await pause(answer.delay);
      if (answer.drop == DropPoint::beforeHead) co_return;

      if (answer.chunks.empty()) {
        bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(answer.status), request.version()};
        applyHeaders(head, answer.headers);
        head.content_length(answer.body.size());
        head.keep_alive(keepAlive);
        bhttp::response_serializer<bhttp::empty_body> serializer{head};
        co_await bhttp::async_write_header(socket, serializer, token(ec));
        const std::size_t sent =
            answer.drop == DropPoint::midBody ? answer.body.size() / 2 : answer.body.size();
        if (!ec && sent > 0) co_await asio::async_write(socket, asio::buffer(answer.body.data(), sent), token(ec));
        if (ec || answer.drop == DropPoint::midBody) co_return;
      } else {
        bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(answer.status), request.version()};
        applyHeaders(head, answer.headers);
        head.chunked(true);
        head.keep_alive(keepAlive);
        bhttp::response_serializer<bhttp::empty_body> serializer{head};
        co_await bhttp::async_write_header(socket, serializer, token(ec));
        if (ec) co_return;
        for (const auto& chunk : answer.chunks) {
          co_await pause(chunk.delayBefore);
          if (chunk.data.empty()) continue;  // an empty chunk would end the body
          co_await asio::async_write(socket, bhttp::make_chunk(asio::buffer(chunk.data)), token(ec));
          if (ec) co_return;
        }
        if (answer.drop == DropPoint::midBody) co_return;
        co_await asio::async_write(socket, bhttp::make_chunk_last(), token(ec));
        if (ec) co_return;
      }
      if (!keepAlive) {
        socket.shutdown(tcp::socket::shutdown_send, ec);
        co_return;
      }
    }
  }
};

StandInServer::StandInServer() : state_(std::make_unique<State>()) {
  tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), 0};
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  asio::co_spawn(state_->io, state_->acceptLoop(), asio::detached);
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

StandInServer::~StandInServer() {
  state_->io.stop();
  state_->thread.join();
}

std::uint16_t StandInServer::port() const { return state_->acceptor.local_endpoint().port(); }

std::string StandInServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

void StandInServer::answer(std::string method, std::string path, ScriptedAnswer scripted) {
  answer(std::move(method), std::move(path),
         Responder([scripted = std::move(scripted)](const RecordedRequest&) { return scripted; }));
}

void StandInServer::answer(std::string method, std::string path, Responder responder) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[{std::move(method), std::move(path)}] = std::move(responder);
}

void StandInServer::answerOnce(std::string method, std::string path, ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->queued[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

std::vector<RecordedRequest> StandInServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t StandInServer::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

bool StandInServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

void StandInServer::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

}  // namespace http::testing
