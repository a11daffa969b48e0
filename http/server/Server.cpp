#include "http/server/Server.h"

#include "http/server/detail/Connection.h"
#include "http/server/detail/ServerCore.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <system_error>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace http::server {
namespace detail {
namespace {

// How often a full server looks again for room for a new connection when
// no connection ended meanwhile.
constexpr auto kRoomCheckInterval = std::chrono::milliseconds(10);

}  // namespace

ServerCore::ServerCore(Router router, ServerOptions options)
    : router(std::move(router)),
      options(std::move(options)),
      logger(this->options.logger ? this->options.logger : spdlog::default_logger()),
      tasks(this->options.backgroundThreads, logger) {}

bool ServerCore::admit(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  connections_.emplace(connection.get(), connection);
  return true;
}

void ServerCore::forget(Connection* connection) {
  std::lock_guard lock(mutex_);
  const bool wasFull = connections_.size() >= connectionBound();
  connections_.erase(connection);
  if (connections_.empty()) changed_.notify_all();
  // Wakes the accept loop waiting for room.
  if (wasFull) asio::post(acceptStrand, [this] { roomTimer.cancel(); });
}

std::size_t ServerCore::connectionBound() const { return std::max<std::size_t>(1, options.maxConnections); }

bool ServerCore::isFull() {
  std::lock_guard lock(mutex_);
  return connections_.size() >= connectionBound();
}

bool ServerCore::closeLongestWaiting() {
  // Released after the lock: dropping the last hold of a connection runs
  // forget(), which takes the lock.
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    live = liveConnections();
  }
  using Waiting = std::pair<std::chrono::steady_clock::time_point, Connection*>;
  std::vector<Waiting> waiting;
  for (const auto& connection : live) {
    if (const auto since = connection->waitingSince()) waiting.emplace_back(*since, connection.get());
  }
  std::sort(waiting.begin(), waiting.end());
  for (const auto& [since, connection] : waiting) {
    if (connection->closeIfWaitingSince(since)) return true;
  }
  return false;
}

asio::awaitable<void> ServerCore::waitForRoom() {
  // A connection told to close gives its place to the next one at once, so
  // that accepting keeps pace with clients arriving.
  while (acceptor.is_open() && isFull() && !closeLongestWaiting()) {
    boost::system::error_code ec;
    roomTimer.expires_after(kRoomCheckInterval);
    co_await roomTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

std::vector<std::shared_ptr<Connection>> ServerCore::liveConnections() {
  std::vector<std::shared_ptr<Connection>> live;
  for (const auto& [address, weak] : connections_) {
    if (auto connection = weak.lock()) live.push_back(std::move(connection));
  }
  return live;
}

void ServerCore::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_ || stopping_) throw std::logic_error("the HTTP server was started or stopped already");
    started_ = true;
  }
  try {
    tcp::resolver resolver(io);
    const auto endpoint =
        resolver.resolve(options.host, std::to_string(options.port), tcp::resolver::passive)->endpoint();
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(options.reuseAddress));
    acceptor.bind(endpoint);
    acceptor.listen(options.backlog);
    boundPort = acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& error) {
    std::lock_guard lock(mutex_);
    stopping_ = finished_ = true;
    throw std::system_error(std::error_code(error.code().value(), std::system_category()),
                            "cannot listen on " + options.host + ":" + std::to_string(options.port));
  }
  work.emplace(io.get_executor());
  asio::co_spawn(acceptStrand, acceptLoop(), asio::detached);
  for (std::size_t i = 0; i < std::max<std::size_t>(1, options.threads); ++i) {
    threads.emplace_back([this] { io.run(); });
  }
}

asio::awaitable<void> ServerCore::acceptLoop() {
  for (;;) {
    co_await waitForRoom();
    boost::system::error_code ec;
    tcp::socket socket(asio::make_strand(io));
    co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
    if (!acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors and the like: pause instead of spinning.
      logger->warn("accepting an HTTP connection failed: {}", ec.message());
      asio::steady_timer pause(acceptStrand, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    if (admit(connection)) connection->start();
  }
}

void ServerCore::stop() {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    live = liveConnections();
    changed_.notify_all();
  }
  asio::post(acceptStrand, [this] {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    roomTimer.cancel();
    if (signals) signals->cancel(ignored);
  });
  for (const auto& connection : live) connection->beginShutdown();
}

void ServerCore::wait() {
  std::lock_guard waiting(waitMutex_);
  std::unique_lock lock(mutex_);
  if (finished_) return;
  changed_.wait(lock, [this] { return stopping_; });
  if (!changed_.wait_for(lock, options.drainTimeout, [this] { return connections_.empty(); })) {
    auto live = liveConnections();
    lock.unlock();
    for (const auto& connection : live) connection->cut();
    live.clear();  // holding them would keep them open
    lock.lock();
    changed_.wait(lock, [this] { return connections_.empty(); });
  }
  lock.unlock();
  tasks.drain();
  work.reset();
  for (auto& thread : threads) thread.join();
  lock.lock();
  finished_ = true;
}

}  // namespace detail

Server::Server(Router router, ServerOptions options)
    : core_(std::make_unique<detail::ServerCore>(std::move(router), std::move(options))) {}

Server::~Server() {
  core_->stop();
  core_->wait();
}

void Server::start() { core_->start(); }

std::uint16_t Server::port() const { return core_->boundPort; }

void Server::stopOnSignals(std::initializer_list<int> signals) {
  if (core_->threads.empty()) throw std::logic_error("the HTTP server is not running");
  // Installed on the accept strand, and waited for, so that a signal raised
  // right after this call is already ours.
  std::promise<void> installed;
  asio::post(core_->acceptStrand, [core = core_.get(), signals = std::vector<int>(signals), &installed] {
    if (core->acceptor.is_open()) {
      core->signals.emplace(core->acceptStrand);
      for (int signal : signals) core->signals->add(signal);
      core->signals->async_wait([core](const boost::system::error_code& ec, int) {
        if (!ec) core->stop();
      });
    }
    installed.set_value();
  });
  installed.get_future().wait();
}

void Server::stop() { core_->stop(); }

void Server::wait() { core_->wait(); }

void Server::run() {
  start();
  wait();
}

BackgroundTasks& Server::tasks() { return core_->tasks; }

}  // namespace http::server
