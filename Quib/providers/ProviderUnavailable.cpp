#include "Quib/providers/ProviderUnavailable.h"

namespace quib {

ProviderUnavailable ProviderUnavailable::missingKey(std::string_view envVar) {
  return {Kind::missingKey,
          "Missing " + std::string(envVar) + " \u2014 add it to Quib's .env or export it before starting Quib."};
}

ProviderUnavailable ProviderUnavailable::localFailed(std::string_view reason) {
  return {Kind::localFailed, "On-device model unavailable: " + std::string(reason)};
}

ProviderUnavailable ProviderUnavailable::utilityDisabled(LLMProvider provider) {
  return {Kind::utilityDisabled,
          "Utility generations are off for " + std::string(name(provider)) + "; set QUIB_LOCAL_UTILITY=1 to enable."};
}

ProviderUnavailable ProviderUnavailable::egressRefused(std::string_view host, std::string_view reason) {
  return {Kind::egressRefused, "Refused to call " + std::string(host) + " during " + std::string(reason) + "."};
}

ProviderUnavailable ProviderUnavailable::localNotBuilt() {
  return {Kind::localNotBuilt, "This Quib build has no on-device backend."};
}

}  // namespace quib
