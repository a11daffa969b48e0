// The gRPC metadata that carries a caller's stack secret, and the tests the
// stack's gRPC servers apply to a call's peer.
#pragma once

#include <grpcpp/support/string_ref.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Kyr/trust/StackMode.h"
#include "Kyr/trust/StackSecret.h"

namespace tunk::security {

// From a presented secret to the name of the identity holding it; nothing
// for an unknown secret. Called from many calls at once.
using Resolver = kyr::StackMode::GrpcResolver;

// Request metadata as a server receives it.
using ServerMetadata = std::multimap<grpc::string_ref, grpc::string_ref>;

struct StackSecretMetadata {
  StackSecretMetadata() = delete;

  // "x-morvane-secret".
  static constexpr std::string_view key = kyr::StackSecret::metadataKey;

  // The first value under the key (possibly empty); nothing without one.
  static std::optional<std::string> presented(const ServerMetadata& metadata);

  // The resolver's answer for the first value under the key; nothing when
  // there is no value or it is empty (the resolver is not asked then).
  static std::optional<std::string> callerApp(const ServerMetadata& metadata, const Resolver& resolver);

  // Whether a peer description names this machine: it begins "ipv4:127.",
  // "ipv6:[::1]:", "ipv6:[::ffff:127.", "unix:" or "in-process:".
  static bool isLoopbackPeer(std::string_view peer);

  // The runtime's peer text in the forms above: gRPC writes the brackets of
  // an IPv6 address percent-encoded ("ipv6:%5B::1%5D:50000").
  static std::string normalizedPeer(std::string_view runtimePeer);
};

}  // namespace tunk::security
