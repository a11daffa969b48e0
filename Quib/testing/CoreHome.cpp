#include "Quib/testing/CoreHome.h"

#include "Quib/core/FilePersistence.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace quib::testing {
namespace {

std::shared_ptr<spdlog::logger> capturing(std::ostringstream& lines) {
  auto logger = std::make_shared<spdlog::logger>("quib-logger", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
  logger->set_level(spdlog::level::debug);
  return logger;
}

}  // namespace

CoreHome::CoreHome() : events_(std::tmpfile()), logger_(capturing(lines_), events_) {
  FilePersistence::configure(data().string());
}

CoreHome::~CoreHome() {
  if (events_) std::fclose(events_);
}

std::string CoreHome::eventLines() const {
  if (!events_) return {};
  std::fflush(events_);
  std::rewind(events_);
  std::string text;
  char buffer[4096];
  while (auto read = std::fread(buffer, 1, sizeof buffer, events_)) text.append(buffer, read);
  std::fseek(events_, 0, SEEK_END);
  return text;
}

}  // namespace quib::testing
