// Citation markers of chat answers, and the text primitives the rest of
// Varo shares.
//
// The system prompt asks the model to end each sentence that draws on
// source n with "[[n]]" (one to three decimal digits, nothing else inside).
// Markers are machine-read and never reach the user: a finished answer is
// parsed once (`parseMarkers`: visible text, spans per cited document), a
// streamed answer passes chunk by chunk through a MarkerStreamFilter, which
// holds back an unfinished marker at the end of the text so far so that
// even a marker split across chunks is never sent.
//
// Every offset counts user-perceived characters (extended grapheme
// clusters; CR LF is one) of the visible answer, as half-open ranges.
//
// Nothing here fails or keeps state apart from a filter, which belongs to
// one stream and is used from one thread at a time; the functions are pure
// and safe from any thread.
#pragma once

#include "Quib/varo/VaroRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quib::Varo {

// Marker number → document id, built for a turn by its context assembly.
using SourceIndex = std::map<std::int64_t, std::string>;

// A sentence exactly as written (with the space or line break that ended
// it) and its character range in the text.
struct Sentence {
  std::string text;
  std::int64_t lower = 0;
  std::int64_t upper = 0;

  friend bool operator==(const Sentence&, const Sentence&) = default;
};

struct MarkerAnnotation {
  // The answer with every complete marker removed.
  std::string visibleText;
  // Per cited document, the merged ranges of the sentences citing it.
  std::map<std::string, std::vector<TextSpan>> spansByDocument;
  // Every marker found, resolved or not.
  std::int64_t markerCount = 0;
};

// Removes the markers of a finished answer; each marker whose number the
// index holds attributes the sentence it follows (the first sentence for a
// marker at the very start) to its document.
MarkerAnnotation parseMarkers(std::string_view answer, const SourceIndex& sourceIndex);

// Sentences in text order. A sentence ends after ".", "!" or "?" followed
// by a space or line feed, or after two line feeds; pieces that are only
// white space are skipped.
std::vector<Sentence> splitSentences(std::string_view text);

// Sorted by lower bound, overlapping and touching spans merged.
std::vector<TextSpan> mergeSpans(std::vector<TextSpan> spans);

// White space and line breaks as Varo reads them: Unicode white space,
// tab, line feed, vertical tab, form feed, carriage return and next line.
bool isSpaceOrLineBreak(int codePoint);

// `text` with every complete marker removed, whatever its number.
std::string removingMarkers(std::string_view text);

class MarkerStreamFilter {
 public:
  // The text of `chunk` to send now: held text and chunk with every
  // complete marker removed, less an unfinished marker at the end, which
  // is held for the next chunk.
  std::string feed(std::string_view chunk);
  // The held text; the owner sends it unchanged when the stream ends.
  const std::string& pending() const noexcept { return pending_; }
  // Hands over the held text and empties the filter.
  std::string takePending() { return std::exchange(pending_, {}); }

  // The byte position where an unfinished marker ("[", "[[", "[[4",
  // "[[42]") starts within the last 7 characters of `text`, or none.
  static std::optional<std::size_t> partialMarkerSuffixStart(std::string_view text);

 private:
  std::string pending_;
};

}  // namespace quib::Varo
