#include "Kyr/trust/StackMode.h"

#include "Kyr/home/KyrContract.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/KyrLabel.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/StackSecret.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kyr {
namespace {

constexpr double minimumReloadInterval = 2;
constexpr double maximumAge = 60;

}  // namespace

StackMode StackMode::quib(const Environment& environment) { return shared(environment); }

StackMode StackMode::lattix(const Environment& environment) { return shared(environment); }

StackMode StackMode::open() { return StackMode(nullptr); }

StackMode StackMode::multiApp(std::shared_ptr<StackKeyring> keyring) { return StackMode(std::move(keyring)); }

StackMode StackMode::shared(const Environment& environment) {
  const auto home = KyrHome::fromEnvironment(environment);
  if (!home) return open();
  if (!PrivateFile::ownerAndMode(home->root())) throw KyrHomeError::missing(PrivateFile::path(home->root()));
  PrivateFile::verifyPrivate(home->root());
  return multiApp(std::make_shared<StackKeyring>(*home, minimumReloadInterval, maximumAge));
}

std::optional<StackMode::GrpcResolver> StackMode::grpcResolver() const {
  if (!keyring_) return std::nullopt;
  return [keyring = keyring_](std::string_view presented) -> std::optional<std::string> {
    if (presented.empty()) return std::nullopt;
    const auto identity = keyring->identity(presented);
    if (!identity) return std::nullopt;
    return identity->rawValue();
  };
}

std::string StackMode::summary() const {
  if (!keyring_) return "open (no stack secret)";
  std::string names;
  for (const auto& identity : keyring_->provisionedIdentities()) {
    if (!names.empty()) names += ", ";
    names += identity.rawValue();
  }
  return "shared, one secret per identity (" + (names.empty() ? "none provisioned yet" : names) + ")";
}

StackAdmission StackMode::admit(std::optional<std::string_view> authority, std::optional<std::string_view> presented,
                                std::optional<std::string_view> peerAddress) const {
  if (!keyring_) return StackAdmission::admitted(std::nullopt);
  // The authority is whatever the client wrote; the peer address is the
  // socket's. Both must say loopback before any keyring work is done.
  if (!StackSecret::isLoopbackAuthority(authority) || !isLoopbackPeer(peerAddress)) return StackAdmission::notLoopback();
  if (!presented || presented->empty()) return StackAdmission::badSecret();
  if (auto identity = keyring_->identity(presented)) return StackAdmission::admitted(std::move(identity));
  return StackAdmission::badSecret();
}

StackHealthAnswer StackMode::healthAnswer(std::optional<std::string_view> nonce,
                                          std::optional<std::string_view> requestedApp) const {
  StackHealthAnswer answer{.stack = "open", .contract = KyrContract::version};
  if (!keyring_) return answer;
  answer.stack = "proof";
  if (const auto& home = keyring_->home()) answer.label = KyrLabel::Cache::shared().label(*home);
  if (!nonce || !StackSecret::isWellFormedNonce(*nonce)) return answer;
  const auto identity = StackIdentity::fromHeader(requestedApp);
  if (!identity) return answer;
  if (const auto secret = keyring_->secret(*identity)) {
    answer.proof = StackSecret::proof(*nonce, *secret);
    answer.app = identity;
  }
  return answer;
}

bool StackMode::isLoopbackPeer(std::optional<std::string_view> address) {
  if (!address || address->empty() || address->size() >= INET6_ADDRSTRLEN) return false;
  const std::string text(*address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace kyr
