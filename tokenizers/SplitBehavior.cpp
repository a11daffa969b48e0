#include "tokenizers/SplitBehavior.h"

#include "tokenizers/Error.h"

#include <algorithm>

namespace tokenizers {

SplitBehavior splitBehaviorNamed(const std::string& name) {
  if (name == "Removed") return SplitBehavior::removed;
  if (name == "Isolated") return SplitBehavior::isolated;
  if (name == "MergedWithPrevious") return SplitBehavior::mergedWithPrevious;
  if (name == "MergedWithNext") return SplitBehavior::mergedWithNext;
  if (name == "Contiguous") return SplitBehavior::contiguous;
  throw TokenizerError("Unknown split behavior `" + name + "`.");
}

std::vector<Segment> segmentsFromMatches(const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                                         std::size_t textLength) {
  std::vector<Segment> segments;
  segments.reserve(matches.size() * 2 + 1);
  std::size_t previous = 0;
  for (const auto& [begin, end] : matches) {
    if (previous != begin) segments.push_back({previous, begin, false});
    segments.push_back({begin, end, true});
    previous = end;
  }
  if (previous != textLength) segments.push_back({previous, textLength, false});
  return segments;
}

std::vector<std::pair<std::size_t, std::size_t>> applySplitBehavior(std::vector<Segment> segments,
                                                                     SplitBehavior behavior) {
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  kept.reserve(segments.size());
  switch (behavior) {
    case SplitBehavior::removed:
      for (const auto& segment : segments) {
        if (!segment.isMatch) kept.emplace_back(segment.begin, segment.end);
      }
      break;
    case SplitBehavior::isolated:
      for (const auto& segment : segments) kept.emplace_back(segment.begin, segment.end);
      break;
    case SplitBehavior::mergedWithPrevious: {
      bool previousMatch = false;
      for (const auto& segment : segments) {
        if (segment.isMatch && !previousMatch && !kept.empty()) {
          kept.back().second = segment.end;
        } else {
          kept.emplace_back(segment.begin, segment.end);
        }
        previousMatch = segment.isMatch;
      }
      break;
    }
    case SplitBehavior::mergedWithNext: {
      bool previousMatch = false;
      for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        if (segment->isMatch && !previousMatch && !kept.empty()) {
          kept.back().first = segment->begin;
        } else {
          kept.emplace_back(segment->begin, segment->end);
        }
        previousMatch = segment->isMatch;
      }
      std::reverse(kept.begin(), kept.end());
      break;
    }
    case SplitBehavior::contiguous: {
      bool previousMatch = false;
      for (const auto& segment : segments) {
        if (segment.isMatch == previousMatch && !kept.empty()) {
          kept.back().second = segment.end;
        } else {
          kept.emplace_back(segment.begin, segment.end);
        }
        previousMatch = segment.isMatch;
      }
      break;
    }
  }
  std::erase_if(kept, [](const auto& range) { return range.first == range.second; });
  return kept;
}

}  // namespace tokenizers
