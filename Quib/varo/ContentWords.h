// Content words, and the compact citations of a briefing.
//
// Varo compares texts by their content words: the lower-cased words left
// once markdown syntax, punctuation, stop words, one-letter words and
// numbers are gone; callers starting from raw text use
// contentWords(normalise(stripMarkdown(text))).
//
// A compact briefing (written by a model from the retrieved sources before
// the turn) cites each source by its file name, the requester's own
// documents in its body, other owners' documents inside an
// "<external>" … "</external>" block. `extractCitations` finds, per cited
// document, the content words of the briefing sentences naming it; answer
// span attribution matches the answer against them.
//
// Pure functions, safe from any thread.
#pragma once

#include "Quib/core/CoreRecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace quib::Varo {

// One cited document of a briefing: its document id and the content words
// of every briefing sentence naming it, in sentence order.
struct CompactCitation {
  std::string partitionId;
  std::vector<std::string> keyWords;

  friend bool operator==(const CompactCitation&, const CompactCitation&) = default;
};

// `text` without fenced and inline code, images, heading, emphasis, quote
// and list marks; an inline reference keeps its bracketed text.
std::string stripMarkdown(std::string_view text);

// Lower-cased, punctuation replaced by spaces, white space collapsed to
// single spaces.
std::string normalise(std::string_view text);

// The words of a normalised text of at least 2 characters that are neither
// stop words nor made of numerals only, in order, duplicates kept.
std::vector<std::string> contentWords(std::string_view normalised);

// The documents of `partitions` that `briefing` cites by name (the file
// name of the partition's url, without extension, normalised), in no
// particular order. Partitions of `requestOwnerId` (in any letter case) are
// looked for in the body, all others in the external block only.
std::vector<CompactCitation> extractCitations(std::string_view briefing, const std::vector<Partition>& partitions,
                                              const std::string& requestOwnerId);

}  // namespace quib::Varo
