// The port pair of a service and the stack's planned ports.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <set>
#include <string>

namespace kyr {

// A service's HTTP and gRPC ports. In JSON: {"grpc": n, "http": n}, both
// required integers. The range is not checked.
struct KyrPorts {
  std::int64_t http = 0;
  std::int64_t grpc = 0;

  // "http 47080, grpc 47091"
  std::string description() const;

  void encode(platform::json::Encoder& out) const;
  static KyrPorts decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrPorts&, const KyrPorts&) = default;
};

// The ports the stack runs its two services on, and the ports their commands
// take by default (which the plan stays clear of). Lattix's gRPC port is one
// below Quib's, the reverse of their HTTP ports: Quib's gRPC port is the one
// Lattix registers with as a node.
struct KyrPortPlan {
  KyrPortPlan() = delete;

  static constexpr KyrPorts quib{.http = 47080, .grpc = 47091};
  static constexpr KyrPorts lattix{.http = 47081, .grpc = 47090};

  // Quib's default HTTP 8080 and gRPC 9091; Lattix's HTTP 8081 and gRPC
  // 9090; the adapter fleet's gRPC 9092.
  static const std::set<std::int64_t>& reservedElsewhere();
};

}  // namespace kyr
