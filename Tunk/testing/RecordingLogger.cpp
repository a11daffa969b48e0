#include "Tunk/testing/RecordingLogger.h"

#include <algorithm>

namespace tunk::testing {

void RecordingLogger::write(logging::TunkLogLevel level, std::optional<std::string_view> source,
                            std::string_view message) const noexcept {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, source ? std::optional<std::string>(*source) : std::nullopt, std::string(message)});
  changed_.notify_all();
}

std::vector<LogLine> RecordingLogger::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> RecordingLogger::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> messages;
  for (const auto& line : lines_) messages.push_back(line.message);
  return messages;
}

std::size_t RecordingLogger::countLocked(const std::function<bool(const LogLine&)>& matches) const {
  return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), matches));
}

std::size_t RecordingLogger::count(const std::string& message) const {
  std::lock_guard lock(mutex_);
  return countLocked([&](const LogLine& line) { return line.message == message; });
}

std::size_t RecordingLogger::countStartingWith(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  return countLocked([&](const LogLine& line) { return line.message.starts_with(prefix); });
}

bool RecordingLogger::waitUntil(const std::function<bool(const LogLine&)>& matches, std::size_t times,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return countLocked(matches) >= times; });
}

bool RecordingLogger::waitFor(const std::string& message, std::size_t times, std::chrono::milliseconds timeout) const {
  return waitUntil([&](const LogLine& line) { return line.message == message; }, times, timeout);
}

bool RecordingLogger::waitForPrefix(const std::string& prefix, std::size_t times,
                                    std::chrono::milliseconds timeout) const {
  return waitUntil([&](const LogLine& line) { return line.message.starts_with(prefix); }, times, timeout);
}

}  // namespace tunk::testing
