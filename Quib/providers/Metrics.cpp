#include "Quib/providers/Metrics.h"

namespace quib {

void Metrics::increment(const std::string& label, const Dimensions& dimensions, std::int64_t by) {
  std::lock_guard lock(mutex_);
  counters_[{label, dimensions}] += by;
}

void Metrics::recordMilliseconds(const std::string& label, double milliseconds) {
  std::lock_guard lock(mutex_);
  timers_[label].push_back(milliseconds);
}

std::int64_t Metrics::count(const std::string& label, const Dimensions& dimensions) const {
  std::lock_guard lock(mutex_);
  auto found = counters_.find({label, dimensions});
  return found == counters_.end() ? 0 : found->second;
}

std::vector<double> Metrics::timings(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = timers_.find(label);
  return found == timers_.end() ? std::vector<double>{} : found->second;
}

void Metrics::setGauge(const std::string& label, std::int64_t value) {
  std::lock_guard lock(mutex_);
  gauges_[label] = value;
}

std::int64_t Metrics::gauge(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = gauges_.find(label);
  return found == gauges_.end() ? 0 : found->second;
}

}  // namespace quib
