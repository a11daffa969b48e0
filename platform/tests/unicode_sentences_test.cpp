#include "platform/unicode/Sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::unicode {
namespace {

std::vector<std::string> sentencesOf(std::string_view text) {
  std::vector<std::string> result;
  for (auto sentence : sentences(text)) result.emplace_back(sentence);
  return result;
}

TEST(Sentences, SplitAtSentenceEndsAndCoverTheText) {
  using List = std::vector<std::string>;
  EXPECT_EQ(sentencesOf(""), List{});
  EXPECT_EQ(sentencesOf("One. Two! Three? Four"), (List{"One. ", "Two! ", "Three? ", "Four"}));
  // A lower-case word after a full stop continues the sentence; an
  // abbreviation with digits does not end one either.
  EXPECT_EQ(sentencesOf("See p. 3 and go."), (List{"See p. 3 and go."}));
  EXPECT_EQ(sentencesOf("Ça va. Très bien."), (List{"Ça va. ", "Très bien."}));
  // A paragraph separator ends a sentence even without a full stop.
  EXPECT_EQ(sentencesOf("no stop\nnext"), (List{"no stop\n", "next"}));
}

}  // namespace
}  // namespace platform::unicode
