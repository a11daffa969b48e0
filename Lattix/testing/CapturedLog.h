// An spdlog logger at debug level whose lines read "<level> <message>" and
// stay in memory for the test to read. The logger may be used from any
// thread; lines() and text() flush it first.
#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lattix::testing {

class CapturedLog {
 public:
  CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
  spdlog::logger& operator*() const { return *logger_; }

  std::vector<std::string> lines() const;
  std::string text() const;

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace lattix::testing
