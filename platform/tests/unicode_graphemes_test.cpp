#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode/Graphemes.h"
#include "platform/unicode/Normalization.h"

namespace platform::unicode {
namespace {

struct CountCase {
  const char* text;
  std::size_t clusters;
};

TEST(Graphemes, CountsUserPerceivedCharacters) {
  const CountCase cases[] = {
      {"", 0},
      {"abc", 3},
      {"e\xCC\x81", 1},                                       // e + combining acute
      {"\xC3\xA9", 1},                                        // precomposed é
      {"\r\n", 1},                                            // CRLF is one cluster
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},                // flag: two regional indicators
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},    // woman ZWJ girl
      {"\xE2\x80\x93\xC2\xB7", 2},                            // en dash, middle dot
      {"a\xFF" "b", 3},                                       // an ill-formed byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.clusters) << c.text;
}

TEST(Graphemes, SplitsAndCutsAtClusterBoundaries) {
  const std::string text = "ae\xCC\x81z";
  const auto clusters = graphemes(text);
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[1], "e\xCC\x81");
  EXPECT_EQ(firstGraphemes(text, 2), "ae\xCC\x81");
  EXPECT_EQ(firstGraphemes(text, 0), "");
  EXPECT_EQ(firstGraphemes(text, 9), text);
}

// Long texts are walked in windows with ASCII taken without the rules: the
// clusters must be exactly those of segmenting the whole text at once,
// across windows that end inside a run of text the rules may join.
TEST(Graphemes, WalksLongMixedTextInTheSameClustersAsAWholeSegmentation) {
  const std::vector<std::string> pieces = {
      "plain words ", "e\xCC\x81", "\r\n", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
      "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
      "\xCC\x81\xCC\x81", "\r", "\n", "a\xFF", "x"};
  std::string text;
  for (std::size_t i = 0; text.size() < 300 * 1024; i = i * 7 + 3) text += pieces[i % pieces.size()];
  // A run of combining marks longer than a window forms one cluster.
  text += "q" + [] {
    std::string marks;
    for (int i = 0; i < 40000; ++i) marks += "\xCC\x81";
    return marks;
  }() + "!";
  for (const std::string& sample : {text, std::string("ab"), std::string("\r\n"), std::string("")}) {
    std::vector<std::string_view> walked;
    forEachGrapheme(sample, [&](std::string_view cluster) {
      walked.push_back(cluster);
      return true;
    });
    EXPECT_TRUE(walked == graphemes(sample));
  }
  std::size_t visited = 0;
  forEachGrapheme(text, [&](std::string_view) { return ++visited < 5; });
  EXPECT_EQ(visited, 5u);
  EXPECT_EQ(graphemeCount("a\r\nb\r\n"), 4u);
}

TEST(Graphemes, FitsToWidthInClusters) {
  EXPECT_EQ(fitToWidth("ab", 4), "ab  ");
  EXPECT_EQ(fitToWidth("abcdef", 4), "abcd");
  EXPECT_EQ(fitToWidth("\xC2\xB7", 3), "\xC2\xB7  ");
  EXPECT_EQ(fitToWidth("e\xCC\x81\x65\xCC\x81\x65\xCC\x81", 2), "e\xCC\x81\x65\xCC\x81");
  EXPECT_EQ(fitToWidth("", 0), "");
}

TEST(Normalization, ComposedAndDecomposedAreEqual) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_TRUE(canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
  EXPECT_FALSE(canonicallyEqual("cafe", "caf\xC3\xA9"));
}

}  // namespace
}  // namespace platform::unicode

#include "platform/unicode/Utf8.h"

namespace platform::unicode {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  for (const char* good : {"", "plain", "\xC3\xA9", "\xF0\x9F\x98\x80", "a\0b"}) EXPECT_TRUE(isValidUtf8(good)) << good;
  for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
  EXPECT_EQ(utf8OrEmpty("ok"), "ok");
  EXPECT_EQ(utf8OrEmpty("\xFEok"), "");
}

}  // namespace
}  // namespace platform::unicode

#include "platform/unicode/CaseMapping.h"

namespace platform::unicode {
namespace {

TEST(CaseMapping, LowerCasesBeyondAscii) {
  EXPECT_EQ(lowercased("AbC-12"), "abc-12");
  EXPECT_EQ(lowercased("\xC3\x84" "B"), "\xC3\xA4" "b");
}

}  // namespace
}  // namespace platform::unicode

namespace platform::unicode {
namespace {

TEST(Utf8, RepairsIllFormedSequences) {
  EXPECT_EQ(repairedUtf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(repairedUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace platform::unicode
