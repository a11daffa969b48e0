#include "http/server/BackgroundTasks.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <exception>

namespace http::server {

struct BackgroundTasks::Pool {
  explicit Pool(std::size_t threads) : threads(threads) {}
  boost::asio::thread_pool threads;
};

BackgroundTasks::BackgroundTasks(std::size_t threads, std::shared_ptr<spdlog::logger> logger)
    : pool_(std::make_unique<Pool>(threads == 0 ? 1 : threads)),
      logger_(logger ? std::move(logger) : spdlog::default_logger()) {}

BackgroundTasks::~BackgroundTasks() {
  drain();
  pool_->threads.join();
}

void BackgroundTasks::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  boost::asio::post(pool_->threads, [this, task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& error) {
      logger_->error("background task failed: {}", error.what());
    } catch (...) {
      logger_->error("background task failed");
    }
    task = nullptr;  // release what the task holds before a drain can return
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
  });
}

void BackgroundTasks::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

std::size_t BackgroundTasks::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

}  // namespace http::server
