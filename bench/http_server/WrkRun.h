#pragma once

// One time-bounded wrk run against a URL, and the figures read from its
// report.

#include <optional>
#include <string>

namespace bench {

struct WrkSettings {
  int threads = 4;
  int connections = 64;
  int seconds = 3;
};

struct WrkResult {
  double requestsPerSecond = 0;
  double p50Milliseconds = 0;
  double p99Milliseconds = 0;
  long failedResponses = 0;  // non-2xx/3xx answers and socket errors
};

// Runs wrk and reads its report; nothing when wrk cannot be run or its
// report lacks the figures. `report` receives wrk's full output.
std::optional<WrkResult> runWrk(const std::string& url, const WrkSettings& settings, std::string& report);

// Reads requests/s, the 50th and 99th latency percentiles and the error
// counts from a report of `wrk --latency`.
std::optional<WrkResult> parseWrkReport(const std::string& report);

}  // namespace bench
