#include "Lattix/testing/Vendor.h"

namespace lattix::testing {

Vendor::Vendor() { stack.saveMistralKey("sk-test"); }

NetworkService Vendor::client() {
  return NetworkService(log.logger(), NetworkService::BaseEndpoint::global, server.baseUrl(), stack.keys());
}

}  // namespace lattix::testing
