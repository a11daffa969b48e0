#include "Tunk/logging/BackendTunkLogger.h"

namespace tunk::logging {
namespace {

struct SpdlogLevel {
  spdlog::level::level_enum level;
  const char* method;
};

SpdlogLevel spdlogLevel(TunkLogLevel level) {
  switch (level) {
    case TunkLogLevel::debug: return {spdlog::level::debug, "debug"};
    case TunkLogLevel::info: return {spdlog::level::info, "info"};
    case TunkLogLevel::warning: return {spdlog::level::warn, "warning"};
    case TunkLogLevel::error: return {spdlog::level::err, "error"};
  }
  return {spdlog::level::err, "error"};
}

}  // namespace

void BackendTunkLogger::write(TunkLogLevel level, std::optional<std::string_view>,
                              std::string_view message) const noexcept {
  const SpdlogLevel target = spdlogLevel(level);
  if (!base_->should_log(target.level)) return;
  try {
    base_->log(spdlog::source_loc{"Tunk/TunkLogger", __LINE__, target.method}, target.level,
               spdlog::string_view_t(message.data(), message.size()));
  } catch (...) {
    // A logger must never take its caller down.
  }
}

}  // namespace tunk::logging
