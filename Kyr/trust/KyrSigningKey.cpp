#include "Kyr/trust/KyrSigningKey.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"

#include <algorithm>
#include <cerrno>

namespace kyr {
namespace {

using platform::crypto::P256PrivateKey;

// Stored data: one tag byte, then the key's own representation.
constexpr std::uint8_t enclaveTag = 0x01;   // an enclave key's opaque data: never usable here
constexpr std::uint8_t softwareTag = 0x02;  // the 32-byte private scalar

std::vector<std::uint8_t> encode(const P256PrivateKey& key) {
  const auto scalar = key.rawScalar();
  std::vector<std::uint8_t> data(1 + scalar.size(), softwareTag);
  std::copy(scalar.begin(), scalar.end(), data.begin() + 1);
  return data;
}

std::optional<P256PrivateKey> decode(std::span<const std::uint8_t> data) {
  if (data.empty() || data.front() != softwareTag) return std::nullopt;
  return P256PrivateKey::fromRawScalar(data.subspan(1));
}

// A Store over one private file holding the data as hex text and a line
// feed. The file is created once (by link, so racing creators see
// `duplicate`) and never read unless it is private to the user.
KyrSigningKey::Store fileStore(std::filesystem::path file) {
  using Store = KyrSigningKey::Store;
  auto read = [file]() -> Store::Read {
    if (!PrivateFile::exists(file)) return {Store::Read::Kind::notFound, {}, 0};
    try {
      PrivateFile::verifyPrivate(file);
    } catch (const PrivateFileError&) {
      return {Store::Read::Kind::refused, {}, EACCES};
    }
    const auto contents = readFileContents(file);
    if (!contents) return {Store::Read::Kind::refused, {}, EIO};
    // Text that is not hex stands for data that decodes as no key.
    auto data = StackSecret::hexBytes(text::trimmingWhitespaceAndNewlines(*contents));
    return {Store::Read::Kind::found, data.value_or(std::vector<std::uint8_t>{}), 0};
  };
  auto add = [file](std::span<const std::uint8_t> data) -> Store::Add {
    try {
      PrivateFile::ensureDirectory(file.parent_path(), 0700);
      const bool created = PrivateFile::publishIfAbsent(StackSecret::hex(data) + "\n", file, 0600);
      return {created ? Store::Add::Kind::added : Store::Add::Kind::duplicate, 0};
    } catch (const PrivateFileError&) {
      return {Store::Add::Kind::refused, EIO};
    }
  };
  auto replace = [file](std::span<const std::uint8_t> data) {
    try {
      PrivateFile::writeAtomically(StackSecret::hex(data) + "\n", file, 0600);
      return true;
    } catch (const PrivateFileError&) {
      return false;
    }
  };
  return Store(std::move(read), std::move(add), std::move(replace));
}

}  // namespace

struct KyrSigningKey::Held {
  P256PrivateKey key;
  Identity identity;
};

enum class KyrSigningKey::Outcome { key, missingEntitlement, unavailable };

std::string_view KyrSigningKey::rawValue(Protection protection) noexcept {
  return protection == Protection::secureEnclave ? "se" : "kc";
}

std::string_view KyrSigningKey::rawValue(Scope scope) noexcept { return scope == Scope::mac ? "mac" : "app"; }

KyrSigningKey::Problem KyrSigningKey::Problem::noKey() {
  return Problem("no verified-record signing key is available");
}

KyrSigningKey::Store KyrSigningKey::Store::sharedKeychain(const KyrHome& home) {
  return fileStore(home.keysDirectory() / (std::string(account) + ".key"));
}

KyrSigningKey::Store KyrSigningKey::Store::appKeychain(const KyrHome& home, const KyrApp& app) {
  return fileStore(home.keysDirectory() / (std::string(account) + "." + app.rawValue() + ".key"));
}

KyrSigningKey::KyrSigningKey(const KyrHome& home, const KyrApp& app, Fallback fallback, std::optional<Store> shared,
                             std::optional<Store> own, [[maybe_unused]] bool preferEnclave)
    : shared_(shared ? std::move(*shared) : Store::sharedKeychain(home)) {
  if (fallback == Fallback::appKeychain) own_ = own ? std::move(*own) : Store::appKeychain(home, app);
}

KyrSigningKey::~KyrSigningKey() = default;

std::string KyrSigningKey::keyID(std::span<const std::uint8_t> publicKey) {
  const auto digest = platform::crypto::sha256(publicKey);
  return StackSecret::hex(std::span(digest).first(8));
}

std::pair<KyrSigningKey::Outcome, std::optional<P256PrivateKey>> KyrSigningKey::obtain(const Store& store) const {
  const auto stored = store.read();
  switch (stored.kind) {
    case Store::Read::Kind::refused:
      return {Outcome::unavailable, std::nullopt};
    case Store::Read::Kind::missingEntitlement:
      return {Outcome::missingEntitlement, std::nullopt};
    case Store::Read::Kind::found: {
      // Data that does not decode stays: replacing it would orphan the key
      // every app registered.
      auto key = decode(stored.data);
      return {key ? Outcome::key : Outcome::unavailable, std::move(key)};
    }
    case Store::Read::Kind::notFound:
      break;
  }
  // No hardware enclave on this platform: the new key is a software key.
  auto fresh = P256PrivateKey::generate();
  const auto added = store.add(encode(fresh));
  switch (added.kind) {
    case Store::Add::Kind::added:
      return {Outcome::key, std::move(fresh)};
    case Store::Add::Kind::duplicate: {
      const auto winner = store.read();
      auto key = winner.kind == Store::Read::Kind::found ? decode(winner.data) : std::nullopt;
      return {key ? Outcome::key : Outcome::unavailable, std::move(key)};
    }
    case Store::Add::Kind::missingEntitlement:
      return {Outcome::missingEntitlement, std::nullopt};
    case Store::Add::Kind::refused:
      break;
  }
  return {Outcome::unavailable, std::nullopt};
}

const KyrSigningKey::Held* KyrSigningKey::load() {
  if (held_) return held_.get();
  if (unavailable_) return nullptr;
  const auto keep = [this](P256PrivateKey key, Scope scope) {
    const auto compressed = key.publicKey().compressed();
    Identity identity{{compressed.begin(), compressed.end()}, keyID(compressed), Protection::keychain, scope};
    held_ = std::make_unique<Held>(Held{std::move(key), std::move(identity)});
    return held_.get();
  };
  auto [outcome, key] = obtain(shared_);
  if (outcome == Outcome::key) return keep(std::move(*key), Scope::mac);
  if (outcome == Outcome::missingEntitlement && own_) {
    auto [ownOutcome, ownKey] = obtain(*own_);
    if (ownOutcome == Outcome::key) return keep(std::move(*ownKey), Scope::app);
  }
  unavailable_ = true;
  return nullptr;
}

std::optional<KyrSigningKey::Identity> KyrSigningKey::identity() {
  const std::lock_guard lock(mutex_);
  const Held* held = load();
  if (!held) return std::nullopt;
  return held->identity;
}

platform::crypto::P256Signature KyrSigningKey::signature(std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  const Held* held = load();
  if (!held) throw Problem::noKey();
  return held->key.sign(bytes);
}

}  // namespace kyr
