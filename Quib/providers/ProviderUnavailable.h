// The failure of a model call whose provider may not or cannot be used: a
// missing vendor key, an on-device runner that failed or is absent, utility
// generations switched off on the device, or a vendor call refused while a
// turn must stay on the device. what() is the description users see.
#pragma once

#include "Quib/providers/LLMProvider.h"

#include <stdexcept>
#include <string>

namespace quib {

class ProviderUnavailable : public std::runtime_error {
 public:
  enum class Kind { missingKey, localFailed, utilityDisabled, egressRefused, localNotBuilt };

  // "Missing <envVar> — add it to Quib's .env or export it before starting Quib."
  static ProviderUnavailable missingKey(std::string_view envVar);
  // "On-device model unavailable: <reason>"
  static ProviderUnavailable localFailed(std::string_view reason);
  // "Utility generations are off for <provider>; set QUIB_LOCAL_UTILITY=1 to enable."
  static ProviderUnavailable utilityDisabled(LLMProvider provider);
  // "Refused to call <host> during <reason>."
  static ProviderUnavailable egressRefused(std::string_view host, std::string_view reason);
  // "This Quib build has no on-device backend."
  static ProviderUnavailable localNotBuilt();

  Kind kind() const noexcept { return kind_; }

 private:
  ProviderUnavailable(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

  Kind kind_;
};

}  // namespace quib
