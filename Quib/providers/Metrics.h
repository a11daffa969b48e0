// The chat service's metrics: named counters with dimensions, timers kept
// as histograms of durations, and gauges; the /metrics route writes them
// in the Prometheus text format (version 0.0.4). Safe from any thread.
//
// A timer keeps its count, its sum and one count per bucket (0.005, 0.01,
// 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5 and 10 seconds, and the open
// bucket), never the observations themselves, so memory stays bounded
// however long the service runs. Only metrics used so far are written.
// Names are written with every character a Prometheus name may not hold
// ("." included) turned into "_".
#pragma once

#include <array>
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

  // The upper bounds of a timer's buckets, in seconds.
  static constexpr std::array<double, 11> bucketBounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                       0.5,   1,    2.5,   5,    10};

  struct Histogram {
    std::int64_t count = 0;
    double sumSeconds = 0;
    // Observations at or below each bound, the bounds in bucketBounds order.
    std::array<std::int64_t, bucketBounds.size()> cumulative{};
  };

  void increment(const std::string& label, const Dimensions& dimensions, std::int64_t by = 1);
  void recordMilliseconds(const std::string& label, double milliseconds);
  void setGauge(const std::string& label, std::int64_t value);

  // The counter's value (0 when never incremented).
  std::int64_t count(const std::string& label, const Dimensions& dimensions) const;
  // The timer's histogram (empty when it never recorded).
  Histogram timer(const std::string& label) const;
  // The gauge's last value (0 when never set).
  std::int64_t gauge(const std::string& label) const;

  // Every metric used so far in the Prometheus text format, version 0.0.4.
  std::string exposition() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, Dimensions>, std::int64_t> counters_;
  std::map<std::string, Histogram> timers_;
  std::map<std::string, std::int64_t> gauges_;
};

}  // namespace quib
