// How a service process admits callers, decided once at start from KYR_HOME.
//
// With a stack home the mode is shared (`multiApp`): the process holds the
// keyring of the home's secrets and admits a request only when it comes over
// loopback, addressed to a loopback name, and presents a known secret; it
// then knows which identity called. Without a home the mode is `open`: every
// request is admitted, with no identity.
//
// A StackMode is an immutable value (the keyring inside changes as it
// reloads); admit(), the gRPC resolver, summary() and healthAnswer() may run
// on any number of threads at once.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackAdmission.h"
#include "Kyr/trust/StackHealth.h"
#include "Kyr/trust/StackKeyring.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kyr {

class StackMode {
 public:
  using Environment = KyrHome::Environment;
  // From a presented secret to the raw value of the identity holding it.
  using GrpcResolver = std::function<std::optional<std::string>(std::string_view presented)>;

  // The mode of the chat service and of the memory service. Without a home
  // (KYR_HOME absent or blank) the mode is open. With one, the home's root
  // must exist (KyrHomeError missing) and be private to the user
  // (PrivateFileError notOwned or tooOpen; a symbolic link is judged itself);
  // the keyring is then read with reloads spaced 2 s apart on demand and
  // every 60 s by age. Throws KyrHomeError notAbsolute for a relative
  // KYR_HOME. The keyring's issues do not fail the derivation.
  static StackMode quib(const Environment& environment);
  static StackMode lattix(const Environment& environment);

  static StackMode open();
  static StackMode multiApp(std::shared_ptr<StackKeyring> keyring);

  bool isLocal() const noexcept { return keyring_ != nullptr; }
  // The shared mode's keyring; null when open.
  const std::shared_ptr<StackKeyring>& keyring() const noexcept { return keyring_; }

  // Nothing when open; otherwise the keyring's identity lookup (empty text
  // gives nothing), answering with the identity's raw value.
  std::optional<GrpcResolver> grpcResolver() const;

  // "open (no stack secret)", or "shared, one secret per identity (" with the
  // provisioned identities joined by ", " (or "none provisioned yet") and
  // ")". Never reloads.
  std::string summary() const;

  // Decides on one request, in this order: open admits everyone with no
  // identity; a request whose authority is not a loopback name, or whose
  // connection's peer address is not a loopback address, is notLoopback
  // (whatever it presented, and without touching the keyring); a missing or
  // empty secret is badSecret; otherwise the identity holding the presented
  // secret is admitted, or the request is badSecret.
  //
  // `authority` is the Host the client addressed (client-written);
  // `peerAddress` is the connection's remote IP address as text ("127.0.0.1",
  // "::1", "::ffff:127.0.0.1"), taken from the socket.
  StackAdmission admit(std::optional<std::string_view> authority, std::optional<std::string_view> presented,
                       std::optional<std::string_view> peerAddress) const;

  // The trust members of the /health answer to a challenge carrying `nonce`
  // for the identity named `requestedApp` (both as the request headers
  // carried them). Never fails.
  StackHealthAnswer healthAnswer(std::optional<std::string_view> nonce,
                                 std::optional<std::string_view> requestedApp) const;

  // Whether `address` (an IP address as text) is a loopback address:
  // 127.0.0.0/8, ::1, or an IPv4-mapped 127.x address. False for nothing,
  // host names and anything that is not an address.
  static bool isLoopbackPeer(std::optional<std::string_view> address);

 private:
  explicit StackMode(std::shared_ptr<StackKeyring> keyring) : keyring_(std::move(keyring)) {}
  static StackMode shared(const Environment& environment);

  std::shared_ptr<StackKeyring> keyring_;
};

}  // namespace kyr
