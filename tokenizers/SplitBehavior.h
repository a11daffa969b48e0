// How a split treats the delimiters it finds, shared by the pre-tokenisers.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tokenizers {

enum class SplitBehavior { removed, isolated, mergedWithPrevious, mergedWithNext, contiguous };

// Parses "Removed", "Isolated", "MergedWithPrevious", "MergedWithNext" or
// "Contiguous"; throws TokenizerError for anything else.
SplitBehavior splitBehaviorNamed(const std::string& name);

// One stretch of the text and whether it is a delimiter match.
struct Segment {
  std::size_t begin;
  std::size_t end;
  bool isMatch;
};

// Segments covering the whole text, from the matches of a pattern.
std::vector<Segment> segmentsFromMatches(const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                                         std::size_t textLength);

// The ranges to keep after applying `behavior` to `segments`; empty ranges are
// dropped.
std::vector<std::pair<std::size_t, std::size_t>> applySplitBehavior(std::vector<Segment> segments,
                                                                     SplitBehavior behavior);

}  // namespace tokenizers
