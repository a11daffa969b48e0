#include "Quib/api/ApiCoding.h"

namespace quib {

const platform::json::ReadOptions& ApiCoding::requestDecoding() {
  static const platform::json::ReadOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

const platform::json::ReadOptions& ApiCoding::realtimeDecoding() {
  static const platform::json::ReadOptions options{.dates = platform::json::DateStrategy::secondsSinceReferenceDate};
  return options;
}

const platform::json::WriteOptions& ApiCoding::responseEncoding() {
  static const platform::json::WriteOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

}  // namespace quib
