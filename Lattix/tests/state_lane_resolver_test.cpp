#include "Lattix/lanes/LaneResolver.h"

#include "Tunk/wire/RpcError.h"

#include <gtest/gtest.h>

#include <functional>

namespace lattix {
namespace {

using kyr::KyrApp;
using kyr::LaneID;

const std::string stackSecret(64, 's');
const std::string naloSecret(64, 'n');

std::shared_ptr<const kyr::KyrLaneRegistry> registryWithNotes() {
  kyr::KyrLanes::Lane notes{LaneID("notes"), "fp", platform::time::Timestamp{}, "Notes App", std::nullopt,
                            kyr::StackIdentity::stack(), kyr::KyrOwner("local")};
  std::map<KyrApp, kyr::KyrLanes::Lane> lanes;
  lanes.emplace(KyrApp("nalo"), notes);
  return std::make_shared<const kyr::KyrLaneRegistry>(kyr::KyrLanes(lanes));
}

kyr::StackMode sharedStack() {
  kyr::StackKeyring::Secrets secrets;
  secrets.emplace(kyr::StackIdentity::stack(), stackSecret);
  secrets.emplace(kyr::StackIdentity(KyrApp("nalo")), naloSecret);
  return kyr::StackMode::multiApp(std::make_shared<kyr::StackKeyring>(secrets));
}

// The refusal's status and message, or nothing when `resolve` succeeds.
std::optional<std::pair<grpc::StatusCode, std::string>> refusal(const std::function<void()>& resolve) {
  try {
    resolve();
  } catch (const tunk::wire::RpcError& error) {
    return std::pair(error.code(), std::string(error.what()));
  }
  return std::nullopt;
}

TEST(LaneResolverTest, OpenStackResolvesEveryoneToTheUnscopedLane) {
  const LaneResolver resolver(kyr::StackMode::open(), nullptr);
  const tunk::security::ServerMetadata wrongSecret{{"x-morvane-secret", "nope"}};
  EXPECT_EQ(resolver.lane(KyrApp("nalo")), LaneID::unscoped());
  EXPECT_EQ(resolver.scope(LaneCaller::metadata(wrongSecret)), LaneScope::lane(LaneID::unscoped()));
  EXPECT_EQ(resolver.scope(LaneCaller::relayed("")), LaneScope::lane(LaneID::unscoped()));
  EXPECT_EQ(resolver.scope(LaneCaller::lane(LaneID("x"))), LaneScope::lane(LaneID("x")));
}

TEST(LaneResolverTest, SharedStackScopesCallersOrRefusesThem) {
  const LaneResolver resolver(sharedStack(), registryWithNotes());
  const tunk::security::ServerMetadata stack{{"x-morvane-secret", stackSecret}};
  const tunk::security::ServerMetadata nalo{{"x-morvane-secret", naloSecret}};
  const tunk::security::ServerMetadata wrong{{"x-morvane-secret", std::string(64, 'w')}};
  const tunk::security::ServerMetadata none;

  EXPECT_EQ(resolver.scope(LaneCaller::metadata(stack)), LaneScope::stack());
  EXPECT_EQ(resolver.scope(LaneCaller::metadata(nalo)), LaneScope::lane(LaneID("notes")));
  EXPECT_EQ(resolver.scope(LaneCaller::relayed("Notes")), LaneScope::lane(LaneID("notes")));

  const auto unauthenticated = std::pair(grpc::StatusCode::UNAUTHENTICATED,
                                         std::string("no stack identity matches the secret presented"));
  EXPECT_EQ(refusal([&] { resolver.scope(LaneCaller::metadata(wrong)); }), unauthenticated);
  EXPECT_EQ(refusal([&] { resolver.scope(LaneCaller::metadata(none)); }), unauthenticated);
  EXPECT_EQ(refusal([&] { resolver.scope(LaneCaller::relayed("Ghost")); }),
            std::pair(grpc::StatusCode::FAILED_PRECONDITION, std::string("lane Ghost is not registered on this stack")));
  EXPECT_EQ(refusal([&] { resolver.scope(LaneCaller::relayed("")); }),
            std::pair(grpc::StatusCode::FAILED_PRECONDITION,
                      std::string("a session request on a shared stack must name its lane")));
  // A fixed registry cannot register a lane for an app it does not know.
  const auto refused = refusal([&] { resolver.lane(KyrApp("ormick")); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_TRUE(refused->second.starts_with("no lane could be registered for ormick: ")) << refused->second;
}

TEST(LaneResolverTest, SharedStackWithoutRegistryRefusesAppsAndRelays) {
  const LaneResolver resolver(sharedStack(), nullptr);
  const tunk::security::ServerMetadata nalo{{"x-morvane-secret", naloSecret}};
  EXPECT_EQ(refusal([&] { resolver.scope(LaneCaller::metadata(nalo)); }),
            std::pair(grpc::StatusCode::FAILED_PRECONDITION,
                      std::string("this Lattix has no lanes; nalo's request is refused rather than misfiled")));
  EXPECT_EQ(refusal([&] { resolver.scope(LaneCaller::relayed("notes")); }),
            std::pair(grpc::StatusCode::FAILED_PRECONDITION, std::string("lane notes is not registered on this stack")));
}

TEST(LaneResolverTest, AppNames) {
  const LaneResolver resolver(sharedStack(), registryWithNotes());
  EXPECT_EQ(resolver.appName(LaneID::unscoped()), "no lane");
  EXPECT_EQ(resolver.appName(LaneID("stray")), "stray");
  EXPECT_EQ(resolver.appName(LaneID("notes")), "Nalo");
  EXPECT_EQ(LaneResolver(sharedStack(), nullptr).appName(LaneID("notes")), "notes");
  EXPECT_EQ(publicAccessLane().rawValue(), "public");
}

}  // namespace
}  // namespace lattix
