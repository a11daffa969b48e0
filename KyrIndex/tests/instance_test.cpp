// The index instance itself: what it is made of, whose memory it files
// under, and joining and leaving a stack of stand-in service programs.
#include "KyrIndex/BundleInfo.h"
#include "KyrIndex/testing/IndexHarness.h"

#include "Kyr/home/KyrConfig.h"
#include "Kyr/records/KyrAppDescriptor.h"
#include "Kyr/records/KyrLanes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using testing::IndexHarness;
using testing::TripNote;

struct Nalo : KyrAppDescriptor<Nalo> {
  static const KyrApp& app() { return KyrApp::nalo(); }
};

TEST(KyrInstanceTest, ConstructionReadsTheAppAndTouchesNothing) {
  testing::TemporaryDirectory directory;
  const KyrHome home(directory / "home");
  const KyrInstance described(Nalo{}, std::nullopt, home, std::nullopt, std::nullopt, SignaturePolicy::standard(),
                              KyrSupervisor::Hold::lease);
  EXPECT_EQ(described.app(), KyrApp::nalo());
  EXPECT_EQ(described.displayName(), "Nalo");
  EXPECT_FALSE(described.bundleIdentifier());
  EXPECT_FALSE(described.isJoined());
  EXPECT_EQ(described.client().quibBaseURL(), "http://127.0.0.1:47080");
  EXPECT_FALSE(std::filesystem::exists(directory / "home"));
}

TEST(KyrInstanceTest, TheInstallVersionComesFromTheBundlesInformationFile) {
  testing::TemporaryDirectory directory;
  const auto bundleWith = [&](const std::string& name, const std::optional<std::string>& entry) {
    const auto bundle = directory / name;
    std::filesystem::create_directories(bundle / "Contents");
    if (entry) {
      std::ofstream(bundle / "Contents" / "Info.plist")
          << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" << *entry << "</dict></plist>";
    }
    return bundle;
  };
  EXPECT_EQ(bundleShortVersion(bundleWith("versioned", "<key>CFBundleShortVersionString</key><string>2.1</string>")),
            "2.1");
  EXPECT_FALSE(bundleShortVersion(bundleWith("unversioned", "<key>CFBundleName</key><string>Nalo</string>")));
  EXPECT_FALSE(bundleShortVersion(bundleWith("numbered", "<key>CFBundleShortVersionString</key><integer>2</integer>")));
  EXPECT_FALSE(bundleShortVersion(bundleWith("bare", std::nullopt)));
}

TEST(KyrInstanceTest, TheOwnerIsWorkedOutAnewAtEveryUse) {
  IndexHarness stack;
  EXPECT_EQ(stack.instance(KyrOwner("acct-7"))->owner(), KyrOwner("acct-7"));
  const auto nalo = stack.instance();
  // A known app without a lane files under the stack's own owner.
  EXPECT_EQ(nalo->owner(), KyrOwner::local());
  nalo->join(10s);
  stack.home.setOwner(KyrOwner::app(KyrApp::nalo()), KyrApp::nalo());
  EXPECT_EQ(nalo->owner(), KyrOwner("local-nalo"));
  EXPECT_EQ(KyrLanes::defaultOwner(*KyrApp::fromRawValue("sketchpad")), KyrOwner("local-sketchpad"));
}

TEST(KyrInstanceTest, JoiningBringsBothServicesUpAndLeavingLetsThemGo) {
  IndexHarness stack;
  const auto nalo = stack.instance();
  EXPECT_THROW(nalo->remember({TripNote("a", "sea")}), KyrInstanceError);
  EXPECT_EQ(nalo->remember({}), 0);  // nothing to send needs no join
  EXPECT_TRUE(stack.lattix->calls().empty());

  auto status = nalo->status();
  nalo->join(10s);
  EXPECT_TRUE(nalo->isJoined());
  const KyrStatus joined = nalo->supervisor().snapshot();
  EXPECT_TRUE(joined.quib.verified);
  EXPECT_TRUE(joined.lattix.verified);
  EXPECT_TRUE(joined.holdsLease);
  EXPECT_TRUE(status->next(0s));

  nalo->leave();
  EXPECT_FALSE(nalo->isJoined());
  EXPECT_FALSE(nalo->supervisor().snapshot().holdsLease);
  try {
    nalo->forget(std::vector<std::string>{"nalo/note/a"});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_EQ(error, KyrInstanceError::notJoined());
    EXPECT_STREQ(error.what(), "join the index first: try await kyr.join()");
  }
}

}  // namespace
}  // namespace kyr
