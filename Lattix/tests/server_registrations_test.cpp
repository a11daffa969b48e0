// Which stack secret the node presents to its mothership.
#include "Lattix/command/NodeRegistrations.h"

#include "Kyr/trust/StackKeyring.h"
#include "Kyr/trust/StackSecret.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

// The metadata the interceptors leave on a call that carried none.
std::multimap<std::string, std::string> metadataOf(const tunk::security::ClientInterceptors& interceptors) {
  std::multimap<std::string, std::string> metadata;
  for (const auto& interceptor : interceptors) interceptor->intercept(metadata);
  return metadata;
}

TEST(NodeRegistrations, OnlyALoopbackMothershipOfASharedStackIsShownTheStacksSecret) {
  const std::string stackSecret(64, 'c');
  const auto shared = kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(
      kyr::StackKeyring::Secrets{{kyr::StackIdentity::stack(), stackSecret}, {kyr::KyrApp::nalo(), std::string(64, 'd')}}));
  const auto appsOnly = kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(
      std::map<kyr::KyrApp, std::string>{{kyr::KyrApp::nalo(), std::string(64, 'd')}}));
  const std::multimap<std::string, std::string> withSecret{{std::string(kyr::StackSecret::metadataKey), stackSecret}};

  const struct {
    const char* what;
    kyr::StackMode stack;
    std::string host;
    std::multimap<std::string, std::string> metadata;
  } cases[] = {
      {"shared, 127.0.0.1", shared, "127.0.0.1", withSecret},
      {"shared, localhost", shared, "localhost", withSecret},
      {"shared, another host", shared, "10.1.2.3", {}},
      {"shared, no secret of the stack's own", appsOnly, "127.0.0.1", {}},
      {"open", kyr::StackMode::open(), "127.0.0.1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto interceptors = NodeRegistrations::mothershipInterceptors(c.stack, c.host);
    EXPECT_EQ(interceptors.size(), c.metadata.empty() ? 0u : 1u);
    EXPECT_EQ(metadataOf(interceptors), c.metadata);
  }
}

}  // namespace
}  // namespace lattix
