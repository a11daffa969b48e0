#include "Lattix/testing/CapturedLog.h"

#include <spdlog/sinks/ostream_sink.h>

namespace lattix::testing {

CapturedLog::CapturedLog() {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
  sink->set_pattern("%l %v");
  logger_ = std::make_shared<spdlog::logger>("lattix", sink);
  logger_->set_level(spdlog::level::debug);
}

std::vector<std::string> CapturedLog::lines() const {
  std::vector<std::string> result;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string CapturedLog::text() const {
  logger_->flush();
  return stream_.str();
}

}  // namespace lattix::testing
