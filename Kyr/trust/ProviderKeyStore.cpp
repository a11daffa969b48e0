#include "Kyr/trust/ProviderKeyStore.h"

namespace kyr {

const std::set<std::string>& ProviderKeyStore::sharedKeyNames() {
  static const std::set<std::string> names{"MISTRAL_API_KEY", "TINKER_API_KEY"};
  return names;
}

}  // namespace kyr
