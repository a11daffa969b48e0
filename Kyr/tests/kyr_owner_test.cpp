#include "Kyr/home/KyrOwner.h"

#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

TEST(KyrOwner, FormsAndTheirChecks) {
  const KyrApp nalo = KyrApp::nalo(), ormick = KyrApp::ormick();
  struct Case {
    KyrOwner owner;
    bool isLocal, ownsNalo, ownsOrmick;
  };
  const Case cases[] = {
      {KyrOwner::local(), true, true, true},
      {KyrOwner::app(nalo), true, true, false},
      {KyrOwner("local-anything"), true, false, false},
      {KyrOwner("KYR-LOCAL"), false, false, false},
      {KyrOwner::account("User-42"), false, false, false},
      {KyrOwner(""), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner.rawValue());
    EXPECT_EQ(c.owner.isLocal(), c.isLocal);
    EXPECT_EQ(c.owner.isLaneOwner(nalo), c.ownsNalo);
    EXPECT_EQ(c.owner.isLaneOwner(ormick), c.ownsOrmick);
  }
  EXPECT_EQ(KyrOwner::app(nalo).rawValue(), "local-nalo");
  EXPECT_EQ(KyrOwner::account("Local-Ann").rawValue(), "local-ann");
  EXPECT_TRUE(KyrOwner::account("Local-Ann").isLocal());
}

TEST(KyrOwner, AccountsLowerCaseAndCompareUnderCanonicalEquivalence) {
  EXPECT_EQ(KyrOwner::account("ÄDA@Example.COM"), KyrOwner::account("äda@example.com"));
  EXPECT_EQ(KyrOwner::account(" Ann ").rawValue(), " ann ");
  KyrOwner precomposed("caf\xc3\xa9"), decomposed("cafe\xcc\x81");
  EXPECT_EQ(precomposed, decomposed);
  EXPECT_EQ(std::hash<KyrOwner>{}(precomposed), std::hash<KyrOwner>{}(decomposed));
  EXPECT_NE(KyrOwner("a"), KyrOwner("A"));
}

TEST(KyrOwner, JsonIsThePlainString) {
  EXPECT_EQ(platform::json::encode(KyrOwner::local()), R"("kyr-local")");
  KyrOwner read = platform::json::decode<KyrOwner>(R"("Kyr-Local")");
  EXPECT_EQ(read.rawValue(), "Kyr-Local");
  EXPECT_FALSE(read.isLocal());
  EXPECT_FALSE(read.isLaneOwner(KyrApp::nalo()));
}

}  // namespace
}  // namespace kyr
