#include "Quib/varo/ContentWords.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quib::Varo {
namespace {

using Words = std::vector<std::string>;

TEST(VaroContentWords, TextsReduceToTheirContentWords) {
  EXPECT_EQ(contentWords(normalise("The 2024 report is OK")), (Words{"report", "ok"}));
  EXPECT_EQ(normalise("Hello, World!  It's\xe2\x80\x94" "fine"), "hello world it s fine");
  EXPECT_EQ(normalise("A+B = $5 \xc3\x84rger\t\n x"), "a+b = $5 \xc3\xa4rger x") << "symbols stay, full case mapping";
  EXPECT_EQ(contentWords(normalise("ⅫⅫ ½½ x7 go go")), (Words{"x7", "go", "go"})) << "numerals of any kind drop";
  EXPECT_EQ(contentWords(""), Words{});
}

TEST(VaroContentWords, MarkdownSyntaxIsRemovedInItsOwnOrder) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"**Bold** and [notes](a.md)", " Bold  and notes"},
      {"before ```code\nblock``` after `x` end", "before   after   end"},
      {"![alt](img.png) pic", "  pic"},
      {"## Title\n> quoted\n- item\n12. numbered", "Title\nquoted\nitem\nnumbered"},
      {"* star bullet", "  star bullet"},
      {"snake_case __under__", "snake case  under "},
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(stripMarkdown(text), stripped) << text;
}

Partition partition(std::string documentId, std::string url, std::string ownerId) {
  Partition p;
  p.id = documentId + "-p";
  p.documentId = std::move(documentId);
  p.url = std::move(url);
  p.ownerId = std::move(ownerId);
  return p;
}

std::map<std::string, Words> byDocument(std::vector<CompactCitation> citations) {
  std::map<std::string, Words> map;
  for (auto& citation : citations) map[citation.partitionId] = citation.keyWords;
  return map;
}

TEST(VaroContentWords, ABriefingCitesOwnDocumentsInItsBodyAndOthersOnlyInTheExternalBlock) {
  const std::vector<Partition> partitions{
      partition("mine", "file:///notes/startup-notes.md", "alice"),
      partition("theirs", "lattix://N1/shared/Market_Study.txt", "bob"),
      partition("shouting", "/x/Caps.md", "Alice"),
      partition("nameless", "lattix://N1", "alice"),
      partition("dots", "/x/....md", "alice"),
  };
  const std::string briefing =
      "Startup notes say revenue doubled. The startup-notes list hiring plans. Market study ignored here. "
      "Caps everywhere.\n<external>The market study shows strong demand. Startup notes elsewhere.</external> Tail.";
  auto cited = byDocument(extractCitations(briefing, partitions, "ALICE"));
  EXPECT_EQ(cited,
            (std::map<std::string, Words>{
                {"mine", {"startup", "notes", "say", "revenue", "doubled", "startup", "notes", "list", "hiring", "plans"}},
                {"theirs", {"market", "study", "shows", "strong", "demand"}}}));

  // Without a well-formed external block, other owners are cited nowhere.
  EXPECT_EQ(byDocument(extractCitations("Market study here.", partitions, "alice")).count("theirs"), 0u);
  auto reversed = byDocument(extractCitations("</external>Startup notes. <external>Market study.", partitions, "alice"));
  EXPECT_EQ(reversed.count("theirs"), 0u);
  EXPECT_EQ(reversed.count("mine"), 1u) << "a reversed block is searched whole, as main text";
  EXPECT_TRUE(extractCitations("", partitions, "alice").empty());
  EXPECT_TRUE(extractCitations(briefing, {}, "alice").empty());
}

}  // namespace
}  // namespace quib::Varo
