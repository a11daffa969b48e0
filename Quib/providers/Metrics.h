// The chat service's metrics facade: named counters with dimensions,
// timers and gauges, kept in memory for the metrics route to report. Safe
// from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quib {

class Metrics {
 public:
  using Dimensions = std::vector<std::pair<std::string, std::string>>;

  void increment(const std::string& label, const Dimensions& dimensions, std::int64_t by = 1);
  void recordMilliseconds(const std::string& label, double milliseconds);
  void setGauge(const std::string& label, std::int64_t value);

  // The counter's value (0 when never incremented).
  std::int64_t count(const std::string& label, const Dimensions& dimensions) const;
  // Every time the timer recorded, in order.
  std::vector<double> timings(const std::string& label) const;
  // The gauge's last value (0 when never set).
  std::int64_t gauge(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, Dimensions>, std::int64_t> counters_;
  std::map<std::string, std::vector<double>> timers_;
  std::map<std::string, std::int64_t> gauges_;
};

}  // namespace quib
