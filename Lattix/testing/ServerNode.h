// A memory node for the route tests: the real program on an ephemeral
// loopback port, open or on a stack provisioned in the test's directory,
// with a loopback stand-in for the hosted embedding vendor and keyword
// graph extraction. Documents are filed through the batch route, as clients
// file them. A gtest fixture: one per test, on the test's thread.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/testing/VendorStandIn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace lattix::e2e {

class ServerNode : public ::testing::Test {
 protected:
  ServerNode();

  // Starts the node; `shared` provisions a stack home first (once).
  void start(bool shared = false);

  // Stops the node with SIGTERM and starts it again on the same data.
  void restart();

  // The secret header of `identity` (on a shared stack).
  http::HeaderFields as(const kyr::StackIdentity& identity) const;
  // The stack's own secret header on a shared stack, none on an open one.
  http::HeaderFields asStack() const;

  Reply post(const std::string& path, const std::string& body, const http::HeaderFields& headers = {});

  // The JSON answer of a request that must succeed.
  nlohmann::json answer(const std::string& path, const std::string& body, const http::HeaderFields& headers = {});

  // The documents of the whole node; -1 when the node does not answer.
  std::int64_t documents();

  // Whether the node comes to hold `total` documents. The statistics may
  // lag a change by their few seconds of caching.
  bool settlesAt(std::int64_t total);

  // Files `body` through the batch route and waits until the node holds
  // `total` documents.
  void file(const std::string& body, const http::HeaderFields& headers, std::int64_t total);

  // The error message of a refused request.
  static std::string refusal(const Reply& reply);

  kyr::testing::TemporaryDirectory directory;
  http::testing::VendorStandIn vendor;
  kyr::KyrHome::Secrets secrets;
  std::unique_ptr<ServerProcess> server;
  std::string base;
};

}  // namespace lattix::e2e
