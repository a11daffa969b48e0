#include "Quib/varo/ContentWords.h"

#include "Quib/varo/Markers.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Regex.h"

#include <map>
#include <memory>
#include <set>

namespace quib::Varo {
namespace {

using platform::unicode::codePoints;

const std::set<std::string, std::less<>>& stopWords() {
  static const std::set<std::string, std::less<>> words{
      "a",       "an",     "the",   "and",   "or",    "but",   "if",      "in",   "on",      "at",     "to",
      "for",     "of",     "with",  "by",    "from",  "is",    "are",     "was",  "were",    "be",     "been",
      "being",   "have",   "has",   "had",   "do",    "does",  "did",     "will", "would",   "could",  "should",
      "may",     "might",  "shall", "can",   "that",  "this",  "these",   "those", "it",     "its",    "as",
      "not",     "no",     "so",    "yet",   "both",  "than",  "then",    "when", "where",   "who",    "which",
      "what",    "how",    "all",   "each",  "every", "any",   "some",    "their", "they",   "them",   "there",
      "we",      "us",     "our",   "you",   "your",  "he",    "she",     "his",  "her",     "him",    "i",
      "me",      "my",     "into",  "about", "over",  "also",  "more",    "very", "just",    "like",   "up",
      "out",     "even",   "back",  "after", "through", "between", "much", "well", "most",  "other",  "while",
      "since",   "within", "such",  "only",  "one",   "two",   "three",   "because", "though", "here", "whether",
      "s",       "t",      "re",    "ve",    "ll",    "d"};
  return words;
}

struct Replacement {
  Replacement(const char* rule, const char* with) : pattern(rule), replacement(with) {}
  platform::unicode::Regex pattern;
  std::string replacement;
};

// The markdown rules, in the order they apply: emphasis marks turn into
// spaces before list bullets are looked for, so a "*" bullet is already
// gone by then.
const std::vector<std::unique_ptr<Replacement>>& markdownRules() {
  static const auto rules = [] {
    std::vector<std::unique_ptr<Replacement>> list;
    auto add = [&](const char* pattern, const char* replacement) {
      list.push_back(std::make_unique<Replacement>(pattern, replacement));
    };
    add(R"(```[\s\S]*?```)", " ");
    add(R"(`[^`]+`)", " ");
    add(R"(!\[[^\]]*\]\([^)]*\))", " ");
    add(R"(\[([^\]]+)\]\([^)]*\))", "$1");
    add(R"((?m)^#{1,6}\s*)", "");
    add(R"(\*{1,3}|_{1,3})", " ");
    add(R"((?m)^>\s*)", "");
    add(R"((?m)^[\-\*\+]\s+|^\d+\.\s+)", "");
    return list;
  }();
  return rules;
}

bool isNumeralsOnly(std::string_view word) {
  for (const auto& point : codePoints(word)) {
    if (!platform::unicode::isNumber(point.value)) return false;
  }
  return true;
}

// The file name of a url or path, without its extension.
std::string documentName(std::string_view url) {
  std::string_view path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path = path.substr(scheme + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(slash + 1);
  if (auto dot = path.rfind('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

}  // namespace

std::string stripMarkdown(std::string_view text) {
  std::string out(text);
  for (const auto& rule : markdownRules()) out = rule->pattern.replaceAll(out, rule->replacement);
  return out;
}

std::string normalise(std::string_view text) {
  const auto lowered = platform::unicode::lowercased(text);
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (const auto& point : codePoints(lowered)) {
    if (isSpaceOrLineBreak(point.value) || platform::unicode::isPunctuation(point.value)) {
      flush();
    } else {
      word += point.bytes;
    }
  }
  flush();
  return out;
}

std::vector<std::string> contentWords(std::string_view normalised) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= normalised.size()) {
    auto end = normalised.find(' ', start);
    if (end == std::string_view::npos) end = normalised.size();
    const auto word = normalised.substr(start, end - start);
    if (codePoints(word).size() >= 2 && !stopWords().contains(word) && !isNumeralsOnly(word)) {
      words.emplace_back(word);
    }
    start = end + 1;
  }
  return words;
}

std::vector<CompactCitation> extractCitations(std::string_view briefing, const std::vector<Partition>& partitions,
                                              const std::string& requestOwnerId) {
  if (partitions.empty() || briefing.empty()) return {};
  constexpr std::string_view open = "<external>";
  constexpr std::string_view close = "</external>";
  std::string main(briefing);
  std::string external;
  const auto opening = briefing.find(open);
  const auto closing = briefing.find(close);
  if (opening != std::string_view::npos && closing != std::string_view::npos && closing >= opening + open.size()) {
    main = std::string(briefing.substr(0, opening)) + std::string(briefing.substr(closing + close.size()));
    external = std::string(briefing.substr(opening + open.size(), closing - opening - open.size()));
  }
  auto normalisedSentences = [](const std::string& text) {
    std::vector<std::string> sentences;
    for (const auto& sentence : splitSentences(text)) sentences.push_back(normalise(sentence.text));
    return sentences;
  };
  const auto mainSentences = normalisedSentences(main);
  const auto externalSentences = normalisedSentences(external);
  const auto requester = platform::unicode::lowercased(requestOwnerId);

  std::map<std::string, std::vector<std::string>> keyWords;
  for (const auto& partition : partitions) {
    const auto name = normalise(documentName(partition.url));
    if (name.empty()) continue;
    const auto& sentences = partition.ownerId == requester ? mainSentences : externalSentences;
    for (const auto& sentence : sentences) {
      if (sentence.find(name) == std::string::npos) continue;
      auto words = contentWords(sentence);
      auto& list = keyWords[partition.documentId];
      list.insert(list.end(), words.begin(), words.end());
    }
  }
  std::vector<CompactCitation> citations;
  for (auto& [document, words] : keyWords) citations.push_back({document, std::move(words)});
  return citations;
}

}  // namespace quib::Varo
