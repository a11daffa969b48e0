#include "Kyr/home/KyrInstallRecord.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "platform/json/Json.h"

namespace kyr {

std::string_view rawValue(KyrInstallSource source) noexcept {
  return source == KyrInstallSource::bundled ? "bundled" : "local";
}

std::optional<KyrInstallSource> installSource(std::string_view rawValue) noexcept {
  if (rawValue == "bundled") return KyrInstallSource::bundled;
  if (rawValue == "local") return KyrInstallSource::local;
  return std::nullopt;
}

void KyrCheckoutRecord::encode(platform::json::Encoder& out) const {
  out.object().field("path", path).field("commit", commit).field("configuration", configuration);
}

KyrCheckoutRecord KyrCheckoutRecord::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("path"), object.required<std::string>("commit"),
          object.required<std::string>("configuration")};
}

void KyrInstallRecord::encode(platform::json::Encoder& out) const {
  out.object()
      .field("contract", contract)
      .field("sha256", sha256)
      .field("installedBy", installedBy)
      .field("source", source)
      .field("checkout", checkout)
      .field("appVersion", appVersion)
      .field("installedAt", installedAt)
      .field("metallibSha256", metallibSha256);
}

KyrInstallRecord KyrInstallRecord::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int64_t>("contract"),
          object.required<std::string>("sha256"),
          object.required<StackIdentity>("installedBy"),
          object.required<KyrInstallSource>("source"),
          object.optional<KyrCheckoutRecord>("checkout"),
          object.required<std::string>("appVersion"),
          object.required<platform::time::Timestamp>("installedAt"),
          object.optional<std::string>("metallibSha256")};
}

std::optional<KyrInstallRecord> KyrInstallRecord::load(const KyrHome& home) {
  auto bytes = readFileContents(PrivateFile::path(home.kyrInstallRecord()));
  if (!bytes) return std::nullopt;
  try {
    return platform::json::decode<KyrInstallRecord>(*bytes, KyrHome::decoder());
  } catch (const platform::json::DecodeError&) {
    return std::nullopt;
  }
}

void KyrInstallRecord::write(const KyrHome& home) const {
  std::string bytes = platform::json::encode(*this, KyrHome::encoder());
  PrivateFile::writeAtomically(bytes, home.kyrInstallRecord(), 0600);
}

std::string KyrInstallRecord::summary() const {
  if (source == KyrInstallSource::bundled) return "Installed by " + appVersion;
  if (checkout) return "Your build @ " + checkout->commit + " from " + checkout->path;
  return "Your build (" + appVersion + ")";
}

}  // namespace kyr

kyr::KyrInstallSource platform::json::Codec<kyr::KyrInstallSource>::decode(const Decoder& in) {
  std::string text = in.string();
  if (auto source = kyr::installSource(text)) return *source;
  in.failCorrupted("Cannot initialize KyrInstallSource from invalid String value " + text);
}
