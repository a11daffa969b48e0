#include "Kyr/home/KyrPorts.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace kyr {

std::string KyrPorts::description() const {
  return "http " + std::to_string(http) + ", grpc " + std::to_string(grpc);
}

void KyrPorts::encode(platform::json::Encoder& out) const { out.object().field("http", http).field("grpc", grpc); }

KyrPorts KyrPorts::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return {.http = object.required<std::int64_t>("http"), .grpc = object.required<std::int64_t>("grpc")};
}

const std::set<std::int64_t>& KyrPortPlan::reservedElsewhere() {
  static const std::set<std::int64_t> ports{8080, 8081, 9090, 9091, 9092};
  return ports;
}

}  // namespace kyr
