#pragma once

// Per-request state that travels with a request through the middleware
// chain to its handler: the connection's real peer address, the path
// parameters of the matched route, typed attachments that middleware hands to
// handlers (for example the caller identity a secret check established), the
// server's background-task tracker and its logger.
//
// One context belongs to one request and is used by one thread at a time.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace spdlog {
class logger;
}

namespace http::server {

class BackgroundTasks;

// The remote end of a connection, as the socket reports it.
struct Peer {
  std::string address;  // "127.0.0.1", "::1", ...
  std::uint16_t port = 0;

  // True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
  bool isLoopback() const;
};

class Context {
 public:
  // `tasks` and `logger` may be absent outside a server (in tests of a
  // router alone); `logger` then falls back to the default logger.
  explicit Context(Peer peer, BackgroundTasks* tasks = nullptr, std::shared_ptr<spdlog::logger> logger = nullptr);

  const Peer& peer() const { return peer_; }

  // A path parameter of the matched route (":id" in "/items/:id"),
  // percent-decoded; nothing when the route has no such parameter.
  std::optional<std::string> parameter(std::string_view name) const;
  const std::map<std::string, std::string, std::less<>>& parameters() const { return parameters_; }
  void setParameters(std::map<std::string, std::string, std::less<>> parameters) {
    parameters_ = std::move(parameters);
  }

  // The attachment of type T, or null when none was set.
  template <class T>
  T* find() {
    auto it = attachments_.find(typeid(T));
    return it == attachments_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  const T* find() const {
    auto it = attachments_.find(typeid(T));
    return it == attachments_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // Sets (or replaces) the attachment of type T. T must be copyable.
  template <class T, class... Args>
  T& emplace(Args&&... args) {
    return attachments_[typeid(T)].template emplace<T>(std::forward<Args>(args)...);
  }

  // The server's tracker for work that must finish before shutdown completes.
  // REQUIRES: the context was made by a server (or given a tracker).
  BackgroundTasks& tasks() const;
  spdlog::logger& logger() const;

 private:
  Peer peer_;
  BackgroundTasks* tasks_;
  std::shared_ptr<spdlog::logger> logger_;
  std::map<std::string, std::string, std::less<>> parameters_;
  std::map<std::type_index, std::any> attachments_;
};

}  // namespace http::server
