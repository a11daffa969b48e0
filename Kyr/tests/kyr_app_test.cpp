#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrContract.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/KyrPorts.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kyr {
namespace {

TEST(KyrApp, NameValidity) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"ab", true},
      {"a" + std::string(31, '7'), true},
      {"nalo", true},
      {"a", false},
      {"a" + std::string(32, '7'), false},
      {"1abc", false},
      {"naLo", false},
      {"na-lo", false},
      {"na_lo", false},
      {"", false},
      {"kyr", false},
      {"nalo\xC3\xA9", false},  // an accented letter: the check works on bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KyrApp::isValidName(c.name), c.valid) << c.name;
    EXPECT_EQ(KyrApp::fromRawValue(c.name).has_value(), c.valid) << c.name;
  }
}

TEST(KyrApp, NamedGivesTheReasonForARefusal) {
  EXPECT_EQ(KyrApp::named("nalo"), KyrApp::nalo());
  try {
    KyrApp::named("kyr");
    ADD_FAILURE();
  } catch (const KyrHomeError& error) {
    EXPECT_EQ(error.kind(), KyrHomeError::Kind::reservedName);
    EXPECT_STREQ(error.what(), "\"kyr\" is the stack's own name, never an app's");
  }
  try {
    KyrApp::named("Kyr");
    ADD_FAILURE();
  } catch (const KyrHomeError& error) {
    EXPECT_EQ(error.kind(), KyrHomeError::Kind::invalidAppName);
    EXPECT_STREQ(error.what(), "\"Kyr\" is not an app name: 2 to 32 of a-z and 0-9, starting with a letter");
  }
  // No trimming or lower-casing here.
  EXPECT_THROW(KyrApp::named(" nalo"), KyrHomeError);
}

TEST(KyrApp, FromHeaderTrimsAndLowerCases) {
  EXPECT_EQ(KyrApp::fromHeader(" Nalo\r\n"), KyrApp::nalo());
  EXPECT_EQ(KyrApp::fromHeader("\xC2\xA0ORMICK\t"), KyrApp::ormick());  // no-break space
  for (const char* value : {"", "n", "kyr", "KYR", "na lo"}) {
    EXPECT_FALSE(KyrApp::fromHeader(value)) << value;
  }
  EXPECT_FALSE(KyrApp::fromHeader(std::nullopt));
}

TEST(KyrApp, KnownAppsAndDisplayNames) {
  const auto& all = KyrApp::allCases();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].rawValue(), "morvane");
  EXPECT_EQ(all[1].rawValue(), "ormick");
  EXPECT_EQ(all[2].rawValue(), "nalo");
  EXPECT_EQ(std::count(all.begin(), all.end(), KyrApp::tamber()), 0);
  EXPECT_EQ(KyrApp::nalo().displayName(), "Nalo");
  EXPECT_EQ(KyrApp("a2b").displayName(), "A2b");
  EXPECT_LT(KyrApp::morvane(), KyrApp::nalo());
}

TEST(KyrPorts, PlanAndText) {
  EXPECT_EQ(KyrPortPlan::quib.description(), "http 47080, grpc 47091");
  EXPECT_EQ(KyrPortPlan::lattix.description(), "http 47081, grpc 47090");
  for (const auto port : {KyrPortPlan::quib.http, KyrPortPlan::quib.grpc, KyrPortPlan::lattix.http,
                          KyrPortPlan::lattix.grpc}) {
    EXPECT_FALSE(KyrPortPlan::reservedElsewhere().contains(port)) << port;
  }
  EXPECT_EQ(KyrPortPlan::reservedElsewhere().size(), 5u);
  EXPECT_EQ(KyrContract::version, 1);
  EXPECT_EQ(KyrContract::layoutVersion, 1);
  EXPECT_STREQ(KyrContract::recordFormat, "kyr-record/1");
}

TEST(KyrJsonForms, PortsAppsAndIdentitiesRoundTripAndRefuseBadValues) {
  using platform::json::decode;
  using platform::json::encode;
  EXPECT_EQ(decode<KyrPorts>(encode(KyrPortPlan::lattix)), KyrPortPlan::lattix);
  EXPECT_THROW(decode<KyrPorts>(R"({"http": 47081})"), platform::json::DecodeError);
  EXPECT_THROW(decode<KyrPorts>(R"({"http": 47081, "grpc": 1.5})"), platform::json::DecodeError);

  EXPECT_EQ(encode(KyrApp::nalo()), "\"nalo\"");
  EXPECT_EQ(decode<KyrApp>("\"ormick\""), KyrApp::ormick());
  EXPECT_THROW(decode<KyrApp>("\"Nalo\""), platform::json::DecodeError);

  EXPECT_EQ(decode<StackIdentity>("\"kyr\""), StackIdentity::stack());
  try {
    decode<StackIdentity>("\"Nobody\"");
    ADD_FAILURE();
  } catch (const platform::json::DecodeError& error) {
    EXPECT_STREQ(error.what(), "The given data was not valid input: Nobody names no stack identity");
  }
}

}  // namespace
}  // namespace kyr
