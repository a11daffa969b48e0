// Which stretches of a finished answer each owner of the turn contributed,
// as character spans of the visible answer.
//
// Two kinds of evidence: citation markers, which win wherever they apply
// (a marker's sentence goes to its document's owner and is taken from
// every other owner), and content-word overlap for the rest. For overlap
// the answer is cut into chunks of consecutive sentences holding at least
// 5 content words; owners pick in order of their largest document
// influence, and each of an owner's partitions claims at most one
// unclaimed chunk whose word trigrams (or words) resemble the briefing's
// words about the document or the partition's own text closely enough.
//
// Pure functions, safe from any thread.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "Quib/varo/ContentWords.h"
#include "Quib/varo/Markers.h"
#include "Quib/varo/VaroRecords.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quib::Varo {

// A run of consecutive answer sentences, with its content words.
struct ContentChunk {
  std::vector<std::size_t> sentenceIndices;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  std::vector<std::string> normalizedWords;
  std::set<std::string> features;
};

struct AnnotatedAnswer {
  std::string visibleText;
  Contribution contribution;
};

// The visible text of a raw answer (markers removed) and the contribution
// with every owner's spans over it. Callers price the contribution after.
AnnotatedAnswer annotate(std::string_view responseText, const Contribution& contribution,
                         const std::vector<Partition>& partitions, const std::vector<CompactCitation>& compactCitations,
                         const SourceIndex& sourceIndex);

// The contribution of a streamed answer, with spans over `receivedText`,
// the text the client was sent: markers are resolved in the model's raw
// text (`modelText`). When the marker filter sent a text other than the
// raw text's visible one (a marker that only formed once an inner one was
// taken out), spans come from content overlap over the received text
// alone, so no span ever points past what the client holds.
Contribution annotateStreamed(std::string_view modelText, std::string_view receivedText,
                              const Contribution& contribution, const std::vector<Partition>& partitions,
                              const std::vector<CompactCitation>& compactCitations, const SourceIndex& sourceIndex);

// The overlap spans of every owner over the visible answer: a contribution
// holding only the owners (totals 0, no ledger, no spender), each with its
// `spans` replaced. Without owners, text or sentences the contribution
// comes back unchanged.
Contribution computeSpans(std::string_view visibleText, const Contribution& contribution,
                          const std::vector<Partition>& partitions,
                          const std::vector<CompactCitation>& compactCitations);

// Chunks of consecutive sentences, each grown until it has at least 5
// content words (only the last may have fewer).
std::vector<ContentChunk> buildChunks(const std::vector<Sentence>& sentences);

// One span per run of chunks whose sentences follow without a gap.
std::vector<TextSpan> mergeAdjacentChunks(std::vector<ContentChunk> chunks);

}  // namespace quib::Varo
