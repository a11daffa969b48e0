// A private data directory for one test of the service core, configured as
// the process's data directory while the fixture lives, with a logger whose
// structured lines and JSON event lines the test can read back.
#pragma once

#include "Kyr/testing/TemporaryDirectory.h"
#include "Quib/core/QuibLogger.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace quib::testing {

class CoreHome {
 public:
  CoreHome();
  ~CoreHome();
  CoreHome(const CoreHome&) = delete;
  CoreHome& operator=(const CoreHome&) = delete;

  std::filesystem::path data() const { return directory_ / "db"; }
  const QuibLogger& logger() const { return logger_; }

  // Everything logged so far: structured lines, then the JSON event lines.
  std::string logLines() const { return lines_.str(); }
  std::string eventLines() const;

 private:
  kyr::testing::TemporaryDirectory directory_;
  std::ostringstream lines_;
  std::FILE* events_;
  QuibLogger logger_;
};

}  // namespace quib::testing
