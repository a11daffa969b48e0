#include "Lattix/testing/StackHome.h"

#include <chrono>

namespace lattix::testing {

StackHome::StackHome()
    : home_(directory_.path()), keys_(home_, [] { return kyr::ProviderKeyStore::Environment{}; }) {}

void StackHome::saveMistralKey(const std::string& key) {
  keys_.write(kyr::ProviderKeyStore::mistralAPIKey, key, kyr::ProviderKeyRecord::Source::typed,
              kyr::StackIdentity::stack(), std::chrono::system_clock::now());
}

}  // namespace lattix::testing
