#include "Kyr/trust/StackIdentity.h"
#include "Kyr/trust/StackSecret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace kyr {
namespace {

TEST(StackIdentity, FromRawValueAndHeader) {
  EXPECT_TRUE(StackIdentity::fromRawValue("kyr")->isStack());
  EXPECT_EQ(StackIdentity::fromRawValue("nalo")->app(), KyrApp::nalo());
  for (const char* value : {"Nalo", " nalo", "a", "1abc", "a23456789012345678901234567890123"}) {
    EXPECT_FALSE(StackIdentity::fromRawValue(value)) << value;
  }
  EXPECT_EQ(StackIdentity::fromHeader("  NaLo\n"), StackIdentity(KyrApp::nalo()));
  EXPECT_EQ(StackIdentity::fromHeader(" KYR "), StackIdentity::stack());
  EXPECT_FALSE(StackIdentity::fromHeader(""));
  EXPECT_FALSE(StackIdentity::fromHeader(std::nullopt));
}

TEST(StackIdentity, SortsByRawValueAndNamesItself) {
  std::vector<StackIdentity> identities{KyrApp::nalo(), StackIdentity::stack(), KyrApp::morvane(), KyrApp("la")};
  std::sort(identities.begin(), identities.end());
  std::vector<std::string> names;
  for (const auto& identity : identities) names.push_back(identity.rawValue());
  EXPECT_EQ(names, (std::vector<std::string>{"kyr", "la", "morvane", "nalo"}));
  EXPECT_EQ(StackIdentity::stack().displayName(), "Morvane Intelligence Index");
  EXPECT_EQ(StackIdentity(KyrApp::nalo()).displayName(), "Nalo");
}

TEST(StackSecret, Hex) {
  const std::uint8_t bytes[] = {10, 255};
  EXPECT_EQ(StackSecret::hex(bytes), "0aff");
  EXPECT_EQ(StackSecret::hex({}), "");
  EXPECT_EQ(StackSecret::hexBytes("0aFf"), (std::vector<std::uint8_t>{10, 255}));
  for (const char* text : {"", "abc", "0g"}) EXPECT_FALSE(StackSecret::hexBytes(text)) << text;
}

TEST(StackSecret, RandomHexAndWellFormedSecrets) {
  const auto secret = StackSecret::randomHex(32);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_TRUE(StackSecret::isWellFormedSecret(secret));
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(StackSecret::generate(), StackSecret::generate());
  EXPECT_EQ(StackSecret::randomHex(0), "");
  EXPECT_TRUE(StackSecret::isWellFormedSecret(std::string(64, 'A')));
  for (const auto& text : {std::string(63, 'a'), std::string(65, 'a'), " " + std::string(64, 'a')}) {
    EXPECT_FALSE(StackSecret::isWellFormedSecret(text));
  }
}

}  // namespace
}  // namespace kyr
