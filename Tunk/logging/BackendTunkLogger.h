// A TunkLogger over a process logger of spdlog, as the memory service uses
// it: lines keep the wrapped logger's name, minimum level and sinks.
#pragma once

#include <spdlog/logger.h>

#include <memory>

#include "Tunk/logging/TunkLogger.h"

namespace tunk::logging {

// Writes each line at the spdlog level of the same name, with the message
// exactly as given. The source argument is dropped: it is not part of the
// record. Records carry the adapter's own code location ("Tunk/TunkLogger"
// and the level's method name), not the caller's. Immutable; safe from any
// thread as far as the wrapped logger's sinks are.
class BackendTunkLogger final : public TunkLogger {
 public:
  explicit BackendTunkLogger(std::shared_ptr<spdlog::logger> base) : base_(std::move(base)) {}

  const std::shared_ptr<spdlog::logger>& base() const noexcept { return base_; }

  void write(TunkLogLevel level, std::optional<std::string_view> source,
             std::string_view message) const noexcept override;

 private:
  std::shared_ptr<spdlog::logger> base_;
};

}  // namespace tunk::logging
