#include "Quib/varo/Markers.h"

#include <gtest/gtest.h>

namespace quib::Varo {
namespace {

using Spans = std::vector<TextSpan>;

TEST(VaroMarkers, FinishedAnswersLoseTheirMarkersAndCiteTheSentenceBefore) {
  const SourceIndex index{{1, "docA"}, {2, "docB"}, {3, "docC"}};
  struct Case {
    std::string answer;
    std::string visible;
    std::map<std::string, Spans> spans;
    std::int64_t count;
  };
  const std::vector<Case> cases{
      {"No markers here.", "No markers here.", {}, 0},
      {"Paris is the capital.[[1]] It is large.[[2]]",
       "Paris is the capital. It is large.",
       {{"docA", {{0, 22}}}, {"docB", {{22, 34}}}},
       2},
      {"Known.[[9]] Unknown.", "Known. Unknown.", {}, 1},
      {"Fact.[[1]][[1]][[3]]", "Fact.", {{"docA", {{0, 5}}}, {"docC", {{0, 5}}}}, 3},
      {"Big [[1234]] and [[1,2]] and [[ 1 ]] stay.", "Big [[1234]] and [[1,2]] and [[ 1 ]] stay.", {}, 0},
      {"[[1]]Intro. Body.", "Intro. Body.", {{"docA", {{0, 7}}}}, 1},
      {"One. [[1]]Two.", "One. Two.", {{"docA", {{0, 5}}}}, 1},
      // Digits of another script make a marker that is removed but cites nothing.
      {"Arabic.[[\xd9\xa1]] Done.", "Arabic. Done.", {}, 1},
      // Offsets count characters, not bytes: "é" and the CR LF pair are one each.
      {"Caf\xc3\xa9 ok.\r\nNext one.[[2]]", "Caf\xc3\xa9 ok.\r\nNext one.", {{"docB", {{0, 18}}}}, 1},
      {"Café is open. Tea too.[[2]]", "Café is open. Tea too.", {{"docB", {{14, 22}}}}, 1},
  };
  for (const auto& c : cases) {
    const auto annotation = parseMarkers(c.answer, index);
    EXPECT_EQ(annotation.visibleText, c.visible) << c.answer;
    EXPECT_EQ(annotation.spansByDocument, c.spans) << c.answer;
    EXPECT_EQ(annotation.markerCount, c.count) << c.answer;
  }
}

TEST(VaroMarkers, SentencesEndAtTerminatorsBeforeASpaceOrLineFeedAndAtBlankLines) {
  struct Case {
    std::string text;
    std::vector<Sentence> sentences;
  };
  const std::vector<Case> cases{
      {"Hi!\nBye", {{"Hi!\n", 0, 4}, {"Bye", 4, 7}}},
      {"3.14 is pi", {{"3.14 is pi", 0, 10}}},
      {"A\nB", {{"A\nB", 0, 3}}},
      {"A.\n\n\nB", {{"A.\n", 0, 3}, {"B", 5, 6}}},
      {"e.g., this. Ends.", {{"e.g., this. ", 0, 12}, {"Ends.", 12, 17}}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitSentences(c.text), c.sentences) << c.text;
}

TEST(VaroMarkers, SpansMergeWhenTheyOverlapOrTouch) {
  EXPECT_EQ(mergeSpans({{5, 9}, {0, 5}, {20, 30}, {25, 26}}), (Spans{{0, 9}, {20, 30}}));
  EXPECT_EQ(mergeSpans({{3, 4}, {1, 2}}), (Spans{{1, 2}, {3, 4}}));
  EXPECT_EQ(mergeSpans({}), Spans{});
}

TEST(VaroMarkers, TheStreamFilterNeverSendsAMarkerEvenSplitAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> sent;
    std::string pending;
  };
  const std::vector<Case> cases{
      {{"Rome is old.[[", "1]] Next"}, {"Rome is old.", " Next"}, ""},
      {{"a[b"}, {"a[b"}, ""},
      {{"see [[12"}, {"see "}, "[[12"},
      {{"x[", "[", "4", "2", "]", "]y"}, {"x", "", "", "", "", "y"}, ""},
      {{"keep [[1234", "]] text"}, {"keep [[1234", "]] text"}, ""},
      {{"list [[1,2]]"}, {"list [[1,2]]"}, ""},
      {{"a [[4]] b [[5"}, {"a  b "}, "[[5"},
      {{"ends [[4]"}, {"ends "}, "[[4]"},
      {{"[x"}, {"[x"}, ""},
      {{"[[]"}, {"[[]"}, ""},
      {{"\xf0\x9f\x91\x8b [["}, {"\xf0\x9f\x91\x8b "}, "[["},
      {{""}, {""}, ""},
  };
  for (const auto& c : cases) {
    MarkerStreamFilter filter;
    std::vector<std::string> sent;
    for (const auto& chunk : c.chunks) sent.push_back(filter.feed(chunk));
    EXPECT_EQ(sent, c.sent) << c.chunks.front();
    EXPECT_EQ(filter.pending(), c.pending) << c.chunks.front();
  }
}

TEST(VaroMarkers, AnUnfinishedMarkerIsFoundOnlyAtTheEnd) {
  using Start = std::optional<std::size_t>;
  const std::vector<std::pair<std::string, Start>> cases{
      {"[", 0},      {"[[", 0},     {"[[4", 0},    {"[[42", 0},   {"[[420", 0}, {"[[4]", 0},
      {"[[42]", 0},  {"[[420]", 0}, {"[[4]]", {}}, {"[[4204", {}}, {"[x", {}},  {"[[]", {}},
      {"[]", {}},    {"", {}},      {"ab[[\xc2\xbd", 2},  // "½" is a numeral
      {"[[[1", 1},
  };
  for (const auto& [text, start] : cases) {
    EXPECT_EQ(MarkerStreamFilter::partialMarkerSuffixStart(text), start) << text;
  }
}

}  // namespace
}  // namespace quib::Varo
