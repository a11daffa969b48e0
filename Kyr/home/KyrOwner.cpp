#include "Kyr/home/KyrOwner.h"

#include "platform/json/Codec.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Normalization.h"

namespace kyr {
namespace {

constexpr std::string_view localRawValue = "kyr-local";
constexpr std::string_view appPrefix = "local-";

}  // namespace

KyrOwner KyrOwner::local() { return KyrOwner(std::string(localRawValue)); }

KyrOwner KyrOwner::app(const KyrApp& app) { return KyrOwner(std::string(appPrefix) + app.rawValue()); }

KyrOwner KyrOwner::account(std::string_view accountId) {
  return KyrOwner(platform::unicode::lowercased(accountId));
}

bool KyrOwner::isLocal() const noexcept {
  return rawValue_ == localRawValue || std::string_view(rawValue_).starts_with(appPrefix);
}

bool KyrOwner::isLaneOwner(const KyrApp& app) const {
  return rawValue_ == localRawValue || rawValue_ == std::string(appPrefix) + app.rawValue();
}

void KyrOwner::encode(platform::json::Encoder& out) const { out.string(rawValue_); }

KyrOwner KyrOwner::decode(const platform::json::Decoder& in) { return KyrOwner(in.string()); }

bool operator==(const KyrOwner& a, const KyrOwner& b) {
  return a.rawValue_ == b.rawValue_ || platform::unicode::canonicallyEqual(a.rawValue_, b.rawValue_);
}

}  // namespace kyr

std::size_t std::hash<kyr::KyrOwner>::operator()(const kyr::KyrOwner& owner) const {
  return std::hash<std::string>{}(platform::unicode::nfc(owner.rawValue()));
}
