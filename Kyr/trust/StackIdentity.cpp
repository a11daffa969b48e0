#include "Kyr/trust/StackIdentity.h"

#include "Kyr/home/Text.h"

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
  return fromRawValue(text::lowercased(text::trimmingWhitespaceAndNewlines(*value)));
}

std::string StackIdentity::displayName() const {
  return app_ ? app_->displayName() : "Morvane Intelligence Index";
}

}  // namespace kyr
