#include "http/server/Context.h"

#include <boost/asio/ip/address.hpp>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace http::server {

bool Peer::isLoopback() const {
  boost::system::error_code ec;
  auto parsed = boost::asio::ip::make_address(address, ec);
  if (ec) return false;
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
    parsed = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6());
  }
  return parsed.is_loopback();
}

Context::Context(Peer peer, BackgroundTasks* tasks, std::shared_ptr<spdlog::logger> logger)
    : peer_(std::move(peer)), tasks_(tasks), logger_(logger ? std::move(logger) : spdlog::default_logger()) {}

std::optional<std::string> Context::parameter(std::string_view name) const {
  if (auto it = parameters_.find(name); it != parameters_.end()) return it->second;
  return std::nullopt;
}

BackgroundTasks& Context::tasks() const {
  if (!tasks_) throw std::logic_error("this request context has no background-task tracker");
  return *tasks_;
}

spdlog::logger& Context::logger() const { return *logger_; }

}  // namespace http::server
