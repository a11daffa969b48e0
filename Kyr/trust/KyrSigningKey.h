// The key behind the stack's verified-record seals: one P-256 signing key
// per machine, shared by every app of the stack, with a per-app fallback.
//
// An app publishes the key's Identity (compressed public key, key id,
// protection, scope) by registering it with the user's account, and signs
// records with signature(). The key lives in a Store: by default the shared
// store, a private file of the stack home (keys/install-key-1.key, mode 0600
// in a 0700 folder); when the shared store reports a missing entitlement and
// the app may fall back, the app's own store (keys/install-key-1.<app>.key).
// There is no hardware enclave here: keys are software keys held in memory
// and protected by the file's mode, so the protection is always "kc".
//
// The first app that finds no key creates it; the store arbitrates races
// (add reports `duplicate` and the loser reads the winner's key), so every
// app of the machine ends with the same key across launches. Stored data
// that does not decode is never replaced (every app registered the old key):
// the key is then unavailable.
//
// Thread safety: calls on one instance run one at a time (a mutex), so the
// store is read and a key created at most once per instance. An instance
// holds a key or is unavailable for the rest of its life once decided.
// The private key never appears in a description or a log.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "platform/crypto/P256.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class KyrSigningKey {
 public:
  // The shared store's account name, also the stem of its file name.
  static constexpr std::string_view account = "install-key-1";

  enum class Protection { secureEnclave, keychain };  // "se", "kc"
  enum class Scope { mac, app };                      // "mac": shared store; "app": the app's own
  enum class Fallback { none, appKeychain };

  static std::string_view rawValue(Protection protection) noexcept;
  static std::string_view rawValue(Scope scope) noexcept;

  struct Identity {
    std::vector<std::uint8_t> publicKey;  // compressed, 33 bytes
    std::string keyID;                    // keyID(publicKey)
    Protection protection = Protection::keychain;
    Scope scope = Scope::mac;
    friend bool operator==(const Identity&, const Identity&) = default;
  };

  // No key could be obtained: "no verified-record signing key is available".
  class Problem : public std::runtime_error {
   public:
    enum class Kind { noKey };
    static Problem noKey();
    Kind kind() const noexcept { return Kind::noKey; }

   private:
    using std::runtime_error::runtime_error;
  };

  // Where a key is kept: three operations, each safe from any thread. Any
  // storage can stand behind them.
  class Store {
   public:
    struct Read {
      enum class Kind { found, refused, notFound, missingEntitlement };
      Kind kind;
      std::vector<std::uint8_t> data = {};  // found
      std::int32_t status = 0;         // refused
      friend bool operator==(const Read&, const Read&) = default;
    };
    struct Add {
      enum class Kind { refused, added, duplicate, missingEntitlement };
      Kind kind;
      std::int32_t status = 0;  // refused
      friend bool operator==(const Add&, const Add&) = default;
    };

    Store(std::function<Read()> read, std::function<Add(std::span<const std::uint8_t>)> add,
          std::function<bool(std::span<const std::uint8_t>)> replace)
        : read_(std::move(read)), add_(std::move(add)), replace_(std::move(replace)) {}

    Read read() const { return read_(); }
    Add add(std::span<const std::uint8_t> data) const { return add_(data); }
    // True when the stored data was replaced.
    bool replace(std::span<const std::uint8_t> data) const { return replace_(data); }

    // The shared store of `home`: keys/install-key-1.key.
    static Store sharedKeychain(const KyrHome& home);
    // `app`'s own store in `home`: keys/install-key-1.<app>.key.
    static Store appKeychain(const KyrHome& home, const KyrApp& app);

   private:
    std::function<Read()> read_;
    std::function<Add(std::span<const std::uint8_t>)> add_;
    std::function<bool(std::span<const std::uint8_t>)> replace_;
  };

  // A signing key for `app` over `shared` (by default the home's shared
  // store). With Fallback::none the own store is dropped even when given;
  // with appKeychain it is `own`, or the app's own store in `home`.
  // `preferEnclave` asks for hardware-held keys, which this platform does
  // not have: it is accepted and new keys are always software keys.
  KyrSigningKey(const KyrHome& home, const KyrApp& app, Fallback fallback, std::optional<Store> shared = std::nullopt,
                std::optional<Store> own = std::nullopt, bool preferEnclave = true);
  ~KyrSigningKey();

  KyrSigningKey(const KyrSigningKey&) = delete;
  KyrSigningKey& operator=(const KyrSigningKey&) = delete;

  // The identity of the key in use, obtaining the key first when needed;
  // nothing when no key can be obtained.
  std::optional<Identity> identity();

  // ECDSA P-256 over SHA-256 of `bytes`, as 64 bytes (r then s). Throws
  // Problem noKey when no key can be obtained.
  platform::crypto::P256Signature signature(std::span<const std::uint8_t> bytes);

  // The first 8 bytes of SHA-256 of a compressed public key, as 16
  // lower-case hex digits.
  static std::string keyID(std::span<const std::uint8_t> publicKey);

 private:
  struct Held;
  enum class Outcome;

  const Held* load();
  std::pair<Outcome, std::optional<platform::crypto::P256PrivateKey>> obtain(const Store& store) const;

  Store shared_;
  std::optional<Store> own_;

  std::mutex mutex_;
  std::unique_ptr<Held> held_;
  bool unavailable_ = false;
};

}  // namespace kyr
