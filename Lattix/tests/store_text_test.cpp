#include "Lattix/graph/NumericHash.h"
#include "Lattix/text/ContentHash.h"
#include "Lattix/text/TagGenerator.h"
#include "Lattix/text/TextChunker.h"
#include "platform/unicode/CharacterCategory.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

using Texts = std::vector<std::string>;

TEST(StoreText, ChunkerCutsByParagraphSentenceAndCharacter) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t limit;
    Texts chunks;
  };
  const std::string e = "e\xCC\x81";  // e + combining acute: one character
  const std::vector<Case> cases = {
      {"empty", "", 10, {}},
      {"blank lines", "\n\n  \n\n\n", 10, {}},
      {"paragraphs fit", "A.\n\nB.", 10, {"A.\n\nB."}},
      {"13 is too short", "aaaaaa\n\nbbbbbb", 13, {"aaaaaa", "bbbbbb"}},
      {"14 fits", "aaaaaa\n\nbbbbbb", 14, {"aaaaaa\n\nbbbbbb"}},
      {"sentences", "One. Two. Three.", 10, {"One. Two.", "Three."}},
      {"number is no sentence end", "Pi is 3.14 or so. Yes.", 12, {"Pi is 3.14 o", "r so. Yes."}},
      {"short paragraph never cut", "A. B. C.", 8, {"A. B. C."}},
      {"line feed stays", "A.\nB.", 3, {"A.", "\nB."}},
      {"hard cut", std::string(25, 'w'), 10, {std::string(10, 'w'), std::string(10, 'w'), std::string(5, 'w')}},
      {"clusters", e + e + e + "🧹🧹", 2, {e + e, e + "🧹", "🧹"}},
  };
  for (const auto& test : cases) EXPECT_EQ(TextChunker::chunk(test.text, test.limit), test.chunks) << test.label;
  EXPECT_EQ(TextChunker::chunk(Texts{"a. b.", "c."}, 100), (Texts{"a. b.", "c."}));
}

TEST(StoreText, TagsAreFrequentLongWords) {
  const std::vector<std::pair<Texts, Texts>> cases = {
      {{"The cat sat. The cat ran away."}, {"away"}},
      {{"data model data flow model data"}, {"data", "model", "flow"}},
      {{"Beta alpha"}, {"alpha", "beta"}},
      {{"In 2024 we sent e-mail"}, {"2024", "mail", "sent"}},
      {{"about therefore the"}, {}},
      {{""}, {}},
      {{"alpha bravo charlie delta", "echoes foxtrot golfer hotel india juliet kilos"},
       {"alpha", "bravo", "charlie", "delta", "echoes", "foxtrot", "golfer", "hotel", "india", "juliet"}},
  };
  for (const auto& [texts, tags] : cases) EXPECT_EQ(TagGenerator::generate(texts), tags) << texts.front();
}

TEST(StoreText, HashDigitsAreFixed) {
  EXPECT_EQ(computeNumericHash("abc"),
            "186120221911430120723465656422293174343517603971631502312215618016255972420021173");
  // The embedding bytes come first; "#" and the index follow the id.
  EXPECT_EQ(partitionHash({}, std::nullopt, std::nullopt), computeNumericHash(""));
  EXPECT_EQ(partitionHash({}, std::nullopt, 0), computeNumericHash("#0"));
  EXPECT_EQ(partitionHash({1.0f}, std::string("doc"), -2), computeNumericHash(std::string("\0\0\x80\x3f", 4) + "doc#-2"));

  EXPECT_EQ(contentFingerprint({"The Cat!"}), contentFingerprint({"cat"}));
  EXPECT_EQ(contentFingerprint({"The cat and the dog and the cat."}), computeNumericHash("cat dog"));
  EXPECT_EQ(contentFingerprint({"the", "and", "..."}), computeNumericHash(""));
  EXPECT_EQ(contentFingerprint({"$5 a+b"}), computeNumericHash("$5 a+b"));
}

// The categories the store cuts words by hold beyond ASCII, and ill-formed
// bytes belong to none of them.
TEST(StoreText, CharacterCategoriesHoldForEveryScript) {
  namespace unicode = platform::unicode;
  for (int c : {0x20, 0x0A, 0x09, 0xA0, 0x2028, 0x3000}) EXPECT_TRUE(unicode::isWhitespace(c)) << c;
  for (int c : {0x61, 0x200B, -1}) EXPECT_FALSE(unicode::isWhitespace(c)) << c;
  for (int c : {0x21, 0xAB, 0xBF, 0x3002, 0x2D, 0x5F}) EXPECT_TRUE(unicode::isPunctuation(c)) << c;
  for (int c : {0x24, 0x2B, 0x5E, 0x20AC, 0x61, -1}) EXPECT_FALSE(unicode::isPunctuation(c)) << c;
  for (int c : {0xE9, 0xDF, 0x0663, 0x0301, 0x39}) EXPECT_TRUE(unicode::isAlphanumeric(c)) << c;
  for (int c : {0x5F, 0x20AC, 0x20, -1}) EXPECT_FALSE(unicode::isAlphanumeric(c)) << c;

  const std::string illFormed = "a\xFF" "b";
  const auto points = unicode::codePoints(illFormed);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_LT(points[1].value, 0);
  EXPECT_EQ(points[1].bytes, "\xFF");

  EXPECT_EQ(unicode::trimPunctuation("\u00AB\u00A1hola!\u00BB"), "hola");
  EXPECT_EQ(unicode::trimPunctuation("e-mail."), "e-mail");
  EXPECT_EQ(unicode::trimPunctuation("..."), "");
  EXPECT_EQ(unicode::trimWhitespace("\u3000 x y\n"), "x y");
  EXPECT_EQ(contentFingerprint({"\u00ABBonjour\u00BB, dit-il.\u00A0Bonjour!"}), computeNumericHash("bonjour dit-il"));
}

}  // namespace
}  // namespace lattix
