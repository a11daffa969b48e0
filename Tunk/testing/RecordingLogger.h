// A TunkLogger that keeps every line, for tests that check what was logged.
// Thread-safe: any thread may write, read or wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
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
             std::string_view message) const noexcept override;

  std::vector<LogLine> lines() const;
  std::vector<std::string> messages() const;
  std::size_t count(const std::string& message) const;
  std::size_t countStartingWith(const std::string& prefix) const;

  // Waits until a line equal to `message` has been logged `times` times.
  bool waitFor(const std::string& message, std::size_t times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Waits until a line beginning with `prefix` has been logged `times` times.
  bool waitForPrefix(const std::string& prefix, std::size_t times = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  // The lines that `matches`; the caller holds the lock.
  std::size_t countLocked(const std::function<bool(const LogLine&)>& matches) const;
  bool waitUntil(const std::function<bool(const LogLine&)>& matches, std::size_t times,
                 std::chrono::milliseconds timeout) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<LogLine> lines_;
};

}  // namespace tunk::testing
