// The install record, kyr/install.json: which server program is installed in
// the stack home, by whom, from where and when.
//
// Written whole (0600) with the home's coder into the existing stack folder
// and read with its decoder; keys it does not know are ignored. Loading
// never fails and never logs: a missing, unreadable or undecodable record
// (an unknown "source", an identity that names no stack identity, a date in
// another form) means nothing is installed. Plain values.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/json/Codec.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyr {

// How the installed program came to the home: copied from an app that
// carries it ("bundled") or built from a source checkout ("local").
enum class KyrInstallSource { bundled, local };

std::string_view rawValue(KyrInstallSource source) noexcept;
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<KyrInstallSource> installSource(std::string_view rawValue) noexcept;

// The source checkout of a developer build.
struct KyrCheckoutRecord {
  std::string path;
  std::string commit;
  std::string configuration;

  void encode(platform::json::Encoder& out) const;
  static KyrCheckoutRecord decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrCheckoutRecord&, const KyrCheckoutRecord&) = default;
};

struct KyrInstallRecord {
  std::int64_t contract = 0;
  std::string sha256;  // of the installed program, 64 lower-case hex digits
  StackIdentity installedBy;
  KyrInstallSource source = KyrInstallSource::bundled;
  std::optional<KyrCheckoutRecord> checkout;  // present for a developer build
  std::string appVersion;
  platform::time::Timestamp installedAt;
  // Of the GPU kernel library installed beside the program, when one was.
  std::optional<std::string> metallibSha256 = std::nullopt;

  // The record in the home's kyr/install.json, or nothing; never fails.
  static std::optional<KyrInstallRecord> load(const KyrHome& home);

  // Stores the record in the home's kyr/install.json; the stack folder must
  // exist. Throws PrivateFileError or EncodeError; the old record then stays.
  void write(const KyrHome& home) const;

  // One line for status displays: "Installed by <appVersion>", "Your build @
  // <commit> from <path>" or "Your build (<appVersion>)".
  std::string summary() const;

  void encode(platform::json::Encoder& out) const;
  static KyrInstallRecord decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrInstallRecord&, const KyrInstallRecord&) = default;
};

}  // namespace kyr

template <>
struct platform::json::Codec<kyr::KyrInstallSource> {
  static void encode(Encoder& out, kyr::KyrInstallSource source) { out.string(kyr::rawValue(source)); }
  static kyr::KyrInstallSource decode(const Decoder& in);
};
