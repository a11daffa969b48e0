#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/client/LineSplitter.h"
#include "http/client/ServerSentEvents.h"

namespace http {
namespace {

std::vector<std::string> splitPieces(const std::vector<std::string>& fragments) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const auto& fragment : fragments) {
    splitter.feed(fragment);
    while (auto line = splitter.next()) lines.push_back(*line);
  }
  if (auto last = splitter.finish()) lines.push_back(*last);
  return lines;
}

TEST(LineSplitter, EndsLinesAtLfCrAndCrlfAcrossPieces) {
  struct Case {
    std::vector<std::string> fragments;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\rc\r\nd"}, {"a", "b", "c", "d"}},
      {{"a\r", "\nb"}, {"a", "b"}},               // CRLF split between fragments
      {{"a\r", "b"}, {"a", "b"}},                 // a lone CR
      {{"a\r\r\nb"}, {"a", "", "b"}},             // CR, then CRLF: an empty line between
      {{"\n\n"}, {"", ""}},
      {{"x", "y", "\n"}, {"xy"}},                 // a line spread over fragments
      {{"last"}, {"last"}},                       // no terminator at the end
      {{"a\r"}, {"a"}},
      {{""}, {}},
      {{"ab\r\nc", "d", "e\r\nlong", "er", "\r", "\nz"}, {"ab", "cde", "longer", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitPieces(c.fragments), c.lines);
}

TEST(LineSplitter, RestKeepsUnsplitBytes) {
  LineSplitter splitter;
  splitter.feed("one\r");
  EXPECT_EQ(splitter.next(), "one");
  splitter.feed("\ntwo\r\nthree");
  EXPECT_EQ(splitter.rest(), "two\r\nthree");
  EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(ServerSentEventParser, AssemblesEventsByTheFormatsRules) {
  ServerSentEventParser parser;
  std::vector<ServerSentEvent> events;
  for (const char* line : {": comment", "event: delta", "id: 7", "data: a", "data:b", "", "", "data", "", "retry: 5",
                           "data: unfinished"}) {
    if (auto event = parser.feed(line)) events.push_back(*event);
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, "delta");
  EXPECT_EQ(events[0].data, "a\nb");
  EXPECT_EQ(events[0].lastEventId, "7");
  EXPECT_EQ(events[1].type, "message");
  EXPECT_EQ(events[1].data, "");
  EXPECT_EQ(events[1].lastEventId, "7");
}

}  // namespace
}  // namespace http
