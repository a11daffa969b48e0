#include "Lattix/logging/ServiceLogging.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace lattix {
namespace {

std::shared_ptr<spdlog::sinks::sink> standardOutput() {
  static const auto sink = [] {
    auto made = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    made->set_level(spdlog::level::debug);
    return made;
  }();
  return sink;
}

}  // namespace

void installServiceLogging() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    auto fallback = std::make_shared<spdlog::logger>("lattix", standardOutput());
    fallback->set_level(spdlog::level::debug);
    fallback->flush_on(spdlog::level::debug);
    spdlog::set_default_logger(std::move(fallback));
  });
}

std::shared_ptr<spdlog::logger> serviceLogger(const std::string& label) {
  auto logger = std::make_shared<spdlog::logger>(label, standardOutput());
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::debug);
  return logger;
}

}  // namespace lattix
