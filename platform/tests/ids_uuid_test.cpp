#include "platform/ids/Uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::ids {
namespace {

TEST(UuidTest, ParsesCanonicalTextOfEitherCaseOnly) {
  const std::string text = "6f1c2a3b-0D4E-4F50-8a6b-7C8D9E0F1A2B";
  ASSERT_TRUE(Uuid::parse(text));
  EXPECT_EQ(Uuid::parse(text)->text(), "6F1C2A3B-0D4E-4F50-8A6B-7C8D9E0F1A2B");
  for (std::string bad : {"", "6f1c2a3b0d4e4f508a6b7c8d9e0f1a2b", "6f1c2a3b-0d4e-4f50-8a6b-7c8d9e0f1a2", 
                          "6f1c2a3b-0d4e-4f50-8a6b-7c8d9e0f1a2bb", "6f1c2a3b+0d4e-4f50-8a6b-7c8d9e0f1a2b",
                          "6f1c2a3b-0d4e-4f50-8a6b-7c8d9e0f1a2g", "{6f1c2a3b-0d4e-4f50-8a6b-7c8d9e0f1a}"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(UuidTest, RandomIdsAreVersionFourAndDistinct) {
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  EXPECT_NE(first, second);
  const std::string text = first.text();
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
  EXPECT_EQ(Uuid::parse(text), first);
}

}  // namespace
}  // namespace platform::ids
