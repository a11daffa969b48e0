// The hosted vendor's loopback stand-in together with the memory node's
// client of it, on a private stack home that holds the vendor key "sk-test",
// for the provider tests. The test scripts `server`; client() talks to it.
#pragma once

#include "Lattix/providers/vendor/NetworkService.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/StackHome.h"
#include "http/testing/VendorStandIn.h"

namespace lattix::testing {

struct Vendor {
  Vendor();

  StackHome stack;
  http::testing::VendorStandIn server;
  CapturedLog log;

  // A client of the stand-in that reads its key from `stack`.
  NetworkService client();
};

}  // namespace lattix::testing
