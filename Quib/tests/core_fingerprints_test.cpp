#include "Quib/core/QuibCore.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

const std::string kAbc = "186120221911430120723465656422293174343517603971631502312215618016255972420021173";

TEST(ContentFingerprints, NumericHashWritesEachDigestByteInDecimal) {
  EXPECT_EQ(QuibCore::computeNumericHash("abc"), kAbc);
  // SHA-256 of nothing starts e3 b0 c4 42: 227 176 196 66.
  EXPECT_TRUE(QuibCore::computeNumericHash("").starts_with("22717619666"));
  for (const char* text : {"", "a", "the quick brown fox", "ünïcödé"}) {
    auto digits = QuibCore::computeNumericHash(text);
    EXPECT_GE(digits.size(), 64u);
    EXPECT_LE(digits.size(), 96u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  }
}

TEST(ContentFingerprints, GistHashKeepsTheTenMostFrequentContentWords) {
  EXPECT_EQ(QuibCore::computeHash({"abc"}), kAbc);
  EXPECT_EQ(QuibCore::computeHash({"The cat and the hat.", "A cat!"}), QuibCore::computeNumericHash("cat hat"));
  EXPECT_EQ(QuibCore::computeHash({"Cat,", "hat"}), QuibCore::computeHash({"hat cat"}));

  const auto empty = QuibCore::computeNumericHash("");
  const std::vector<std::vector<std::string>> nothing = {{}, {"", ""}, {"The and, a... of!  \n\t this"}};
  for (const auto& texts : nothing) EXPECT_EQ(QuibCore::computeHash(texts), empty);

  EXPECT_EQ(QuibCore::computeHash({"don't e.g."}), QuibCore::computeNumericHash("don't e.g"));
  EXPECT_EQ(QuibCore::computeHash({"kiwi lime mango fig date cherry banana apple grape honeydew zucchini"}),
            QuibCore::computeNumericHash("apple banana cherry date fig grape honeydew kiwi lime mango"));
  EXPECT_EQ(QuibCore::computeHash({"zucchini zucchini a b c d e f g h i j"}),
            QuibCore::computeNumericHash("b c d e f g h i j zucchini"))
      << "frequency first, then alphabetical";
}

}  // namespace
}  // namespace quib
