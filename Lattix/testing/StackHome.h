// A private stack home in a temporary directory for the provider tests, with
// a key store that sees no process environment. Owned by one test; the
// directory goes with the object.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/ProviderKeyStore.h"

#include <string>

namespace lattix::testing {

class StackHome {
 public:
  StackHome();
  StackHome(const StackHome&) = delete;
  StackHome& operator=(const StackHome&) = delete;

  kyr::ProviderKeyStore& keys() { return keys_; }
  const kyr::KyrHome& home() const { return home_; }

  // Stores `key` as the hosted vendor's API key, typed by the stack.
  void saveMistralKey(const std::string& key);

 private:
  kyr::testing::TemporaryDirectory directory_;
  kyr::KyrHome home_;
  kyr::ProviderKeyStore keys_;
};

}  // namespace lattix::testing
