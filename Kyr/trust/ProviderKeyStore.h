// The stored API keys of the hosted model vendors.
#pragma once

#include <set>
#include <string>

namespace kyr {

struct ProviderKeyStore {
  ProviderKeyStore() = delete;

  // The environment-variable names under which the vendors' API keys are
  // shared: MISTRAL_API_KEY and TINKER_API_KEY. No environment file is ever
  // applied for them.
  static const std::set<std::string>& sharedKeyNames();
};

}  // namespace kyr
