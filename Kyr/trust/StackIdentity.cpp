#include "Kyr/trust/StackIdentity.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/Text.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace kyr {

StackIdentity StackIdentity::stack() {
  StackIdentity identity;
  identity.rawValue_ = std::string(stackRawValue);
  return identity;
}

StackIdentity::StackIdentity(KyrApp app) : app_(std::move(app)), rawValue_(app_->rawValue()) {}

std::optional<StackIdentity> StackIdentity::fromRawValue(std::string_view rawValue) {
  if (rawValue == stackRawValue) return stack();
  if (auto app = KyrApp::fromRawValue(rawValue)) return StackIdentity(*app);
  return std::nullopt;
}

std::optional<StackIdentity> StackIdentity::fromHeader(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return fromRawValue(platform::unicode::lowercased(text::trimmingWhitespaceAndNewlines(*value)));
}

std::string StackIdentity::displayName() const {
  return app_ ? app_->displayName() : "Morvane Intelligence Index";
}

std::string StackIdentity::displayName(const KyrHome& home) const {
  return app_ ? app_->displayName(home) : displayName();
}

void StackIdentity::encode(platform::json::Encoder& out) const { out.string(rawValue_); }

StackIdentity StackIdentity::decode(const platform::json::Decoder& in) {
  const std::string rawValue = in.string();
  if (auto identity = fromRawValue(rawValue)) return *identity;
  in.failCorrupted(rawValue + " names no stack identity");
}

}  // namespace kyr
