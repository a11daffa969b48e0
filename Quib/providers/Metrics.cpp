#include "Quib/providers/Metrics.h"

#include <cmath>
#include <sstream>

namespace quib {
namespace {

std::string metricName(const std::string& label) {
  std::string name = label;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) name[i] = '_';
  }
  return name;
}

std::string escaped(const std::string& value) {
  std::string text;
  for (const char c : value) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"') {
      text += "\\\"";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

std::string labels(const Metrics::Dimensions& dimensions, const std::string& extra = "") {
  std::string text;
  for (const auto& [key, value] : dimensions) {
    text += (text.empty() ? "" : ",") + metricName(key) + "=\"" + escaped(value) + "\"";
  }
  if (!extra.empty()) text += (text.empty() ? "" : ",") + extra;
  return text.empty() ? "" : "{" + text + "}";
}

// A number as Prometheus reads it, in the C locale.
std::string number(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(17);
  out << value;
  return out.str();
}

}  // namespace

void Metrics::increment(const std::string& label, const Dimensions& dimensions, std::int64_t by) {
  std::lock_guard lock(mutex_);
  counters_[{label, dimensions}] += by;
}

void Metrics::recordMilliseconds(const std::string& label, double milliseconds) {
  if (!std::isfinite(milliseconds)) return;
  const double seconds = milliseconds / 1000;
  std::lock_guard lock(mutex_);
  auto& histogram = timers_[label];
  ++histogram.count;
  histogram.sumSeconds += seconds;
  for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
    if (seconds <= bucketBounds[i]) ++histogram.cumulative[i];
  }
}

std::int64_t Metrics::count(const std::string& label, const Dimensions& dimensions) const {
  std::lock_guard lock(mutex_);
  auto found = counters_.find({label, dimensions});
  return found == counters_.end() ? 0 : found->second;
}

Metrics::Histogram Metrics::timer(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = timers_.find(label);
  return found == timers_.end() ? Histogram{} : found->second;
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

std::string Metrics::exposition() const {
  std::lock_guard lock(mutex_);
  std::string text;
  std::string previous;
  for (const auto& [key, value] : counters_) {
    const auto name = metricName(key.first);
    if (name != previous) text += "# TYPE " + name + " counter\n";
    previous = name;
    text += name + labels(key.second) + " " + std::to_string(value) + "\n";
  }
  for (const auto& [label, histogram] : timers_) {
    const auto name = metricName(label);
    text += "# TYPE " + name + " histogram\n";
    for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
      text += name + "_bucket" + labels({}, "le=\"" + number(bucketBounds[i]) + "\"") + " " +
              std::to_string(histogram.cumulative[i]) + "\n";
    }
    text += name + "_bucket{le=\"+Inf\"} " + std::to_string(histogram.count) + "\n";
    text += name + "_sum " + number(histogram.sumSeconds) + "\n";
    text += name + "_count " + std::to_string(histogram.count) + "\n";
  }
  for (const auto& [label, value] : gauges_) {
    const auto name = metricName(label);
    text += "# TYPE " + name + " gauge\n" + name + " " + std::to_string(value) + "\n";
  }
  return text;
}

}  // namespace quib
