#include "Lattix/http/records/JsonAnswer.h"

namespace lattix {

const platform::json::WriteOptions& responseEncoding() {
  static const platform::json::WriteOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

const platform::json::ReadOptions& requestDecoding() {
  static const platform::json::ReadOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

}  // namespace lattix
