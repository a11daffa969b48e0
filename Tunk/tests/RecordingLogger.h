// A TunkLogger that keeps every line, for tests that check what was logged.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Tunk/logging/TunkLogger.h"

namespace tunk::testing {

struct LogLine {
  logging::TunkLogLevel level;
  std::optional<std::string> source;
  std::string message;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

class RecordingLogger final : public logging::TunkLogger {
 public:
  void write(logging::TunkLogLevel level, std::optional<std::string_view> source,
             std::string_view message) const noexcept override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, source ? std::optional<std::string>(*source) : std::nullopt, std::string(message)});
    changed_.notify_all();
  }

  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> messages;
    for (const auto& line : lines_) messages.push_back(line.message);
    return messages;
  }

  std::size_t count(const std::string& message) const {
    std::lock_guard lock(mutex_);
    return std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& line) { return line.message == message; });
  }

  std::size_t countStartingWith(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const LogLine& line) { return line.message.starts_with(prefix); });
  }

  // Waits until a line equal to `message` has been logged `times` times.
  bool waitFor(const std::string& message, std::size_t times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& line) {
               return line.message == message;
             })) >= times;
    });
  }

  // Waits until a line beginning with `prefix` has been logged `times` times.
  bool waitForPrefix(const std::string& prefix, std::size_t times = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& line) {
               return line.message.starts_with(prefix);
             })) >= times;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<LogLine> lines_;
};

}  // namespace tunk::testing
