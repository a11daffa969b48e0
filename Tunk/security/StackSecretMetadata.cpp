#include "Tunk/security/StackSecretMetadata.h"

#include <array>

namespace tunk::security {

std::optional<std::string> StackSecretMetadata::presented(const ServerMetadata& metadata) {
  // Values under one key keep the order in which they arrived; lower_bound,
  // unlike find, gives the first of them.
  auto first = metadata.lower_bound(grpc::string_ref(key.data(), key.size()));
  if (first == metadata.end() || first->first != grpc::string_ref(key.data(), key.size())) return std::nullopt;
  return std::string(first->second.data(), first->second.size());
}

std::optional<std::string> StackSecretMetadata::callerApp(const ServerMetadata& metadata,
                                                          const Resolver& resolver) {
  std::optional<std::string> secret = presented(metadata);
  if (!secret || secret->empty()) return std::nullopt;
  return resolver(*secret);
}

bool StackSecretMetadata::isLoopbackPeer(std::string_view peer) {
  static constexpr std::array<std::string_view, 5> kPrefixes{"ipv4:127.", "ipv6:[::1]:", "ipv6:[::ffff:127.",
                                                             "unix:", "in-process:"};
  for (std::string_view prefix : kPrefixes) {
    if (peer.starts_with(prefix)) return true;
  }
  return false;
}

std::string StackSecretMetadata::normalizedPeer(std::string_view runtimePeer) {
  if (!runtimePeer.starts_with("ipv6:")) return std::string(runtimePeer);
  std::string peer;
  peer.reserve(runtimePeer.size());
  for (std::size_t i = 0; i < runtimePeer.size(); ++i) {
    std::string_view rest = runtimePeer.substr(i);
    if (rest.starts_with("%5B") || rest.starts_with("%5b")) {
      peer.push_back('[');
      i += 2;
    } else if (rest.starts_with("%5D") || rest.starts_with("%5d")) {
      peer.push_back(']');
      i += 2;
    } else {
      peer.push_back(runtimePeer[i]);
    }
  }
  return peer;
}

}  // namespace tunk::security
