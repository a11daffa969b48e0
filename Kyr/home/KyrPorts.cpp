#include "Kyr/home/KyrPorts.h"

namespace kyr {

std::string KyrPorts::description() const {
  return "http " + std::to_string(http) + ", grpc " + std::to_string(grpc);
}

const std::set<std::int64_t>& KyrPortPlan::reservedElsewhere() {
  static const std::set<std::int64_t> ports{8080, 8081, 9090, 9091, 9092};
  return ports;
}

}  // namespace kyr
