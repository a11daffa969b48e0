#include "Quib/varo/SpanAttribution.h"

#include <algorithm>
#include <map>
#include <optional>

namespace quib::Varo {
namespace {

constexpr double kKeywordThreshold = 0.25;
constexpr double kPartitionThreshold = 0.2;
constexpr double kWordThreshold = 0.15;

std::vector<std::string> wordsOf(std::string_view text) { return contentWords(normalise(stripMarkdown(text))); }

std::set<std::string> trigrams(const std::vector<std::string>& words) {
  std::set<std::string> grams;
  for (std::size_t i = 0; i + 3 <= words.size(); ++i) grams.insert(words[i] + " " + words[i + 1] + " " + words[i + 2]);
  return grams;
}

// |A ∩ B| / min(|A|, |B|); none when either set is empty.
std::optional<double> overlap(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return std::nullopt;
  std::size_t shared = 0;
  for (const auto& item : a) shared += b.count(item);
  return static_cast<double>(shared) / static_cast<double>(std::min(a.size(), b.size()));
}

// The best-scoring chunk for one kind of evidence; ties go to the earlier.
struct Best {
  std::optional<std::size_t> chunk;
  double score = 0;

  void offer(std::size_t index, std::optional<double> candidate) {
    if (!candidate) return;
    if (!chunk || *candidate > score) {
      chunk = index;
      score = *candidate;
    }
  }
  std::optional<std::size_t> atLeast(double threshold) const {
    return chunk && score >= threshold ? chunk : std::nullopt;
  }
};

double largestInfluence(const Owner& owner) {
  double largest = 0;
  bool any = false;
  for (const auto& [document, weight] : owner.influence) {
    largest = any ? std::max(largest, weight) : weight;
    any = true;
  }
  return largest;
}

double influenceOf(const Owner& owner, const std::string& document) {
  auto found = owner.influence.find(document);
  return found == owner.influence.end() ? 0.0 : found->second;
}

bool overlaps(const TextSpan& a, const TextSpan& b) { return a.lower < b.upper && b.lower < a.upper; }

}  // namespace

std::vector<ContentChunk> buildChunks(const std::vector<Sentence>& sentences) {
  std::vector<ContentChunk> chunks;
  std::size_t current = 0;
  while (current < sentences.size()) {
    ContentChunk chunk;
    std::string text = sentences[current].text;
    chunk.sentenceIndices = {current};
    chunk.lower = sentences[current].lower;
    chunk.upper = sentences[current].upper;
    auto words = wordsOf(text);
    std::size_t next = current + 1;
    while (words.size() <= 4 && next < sentences.size()) {
      text += " " + sentences[next].text;
      chunk.sentenceIndices.push_back(next);
      chunk.upper = sentences[next].upper;
      words = wordsOf(text);
      ++next;
    }
    chunk.features = {words.begin(), words.end()};
    chunk.normalizedWords = std::move(words);
    chunks.push_back(std::move(chunk));
    current = next;
  }
  return chunks;
}

std::vector<TextSpan> mergeAdjacentChunks(std::vector<ContentChunk> chunks) {
  if (chunks.empty()) return {};
  auto firstIndex = [](const ContentChunk& chunk) {
    return chunk.sentenceIndices.empty() ? std::size_t{0} : chunk.sentenceIndices.front();
  };
  auto largestIndex = [](const ContentChunk& chunk) {
    return chunk.sentenceIndices.empty()
               ? std::size_t{0}
               : *std::max_element(chunk.sentenceIndices.begin(), chunk.sentenceIndices.end());
  };
  auto smallestIndex = [](const ContentChunk& chunk) {
    return chunk.sentenceIndices.empty()
               ? std::size_t{0}
               : *std::min_element(chunk.sentenceIndices.begin(), chunk.sentenceIndices.end());
  };
  std::stable_sort(chunks.begin(), chunks.end(),
                   [&](const ContentChunk& a, const ContentChunk& b) { return firstIndex(a) < firstIndex(b); });
  std::vector<TextSpan> spans;
  TextSpan run{chunks.front().lower, chunks.front().upper};
  std::size_t runLargest = largestIndex(chunks.front());
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const auto& chunk = chunks[i];
    if (smallestIndex(chunk) > runLargest + 1) {
      spans.push_back(run);
      run = {chunk.lower, chunk.upper};
      runLargest = largestIndex(chunk);
    } else {
      run.upper = std::max(run.upper, chunk.upper);
      runLargest = std::max(runLargest, largestIndex(chunk));
    }
  }
  spans.push_back(run);
  return spans;
}

Contribution computeSpans(std::string_view visibleText, const Contribution& contribution,
                          const std::vector<Partition>& partitions,
                          const std::vector<CompactCitation>& compactCitations) {
  if (contribution.owners.empty() || visibleText.empty()) return contribution;
  const auto sentences = splitSentences(visibleText);
  if (sentences.empty()) return contribution;
  const auto chunks = buildChunks(sentences);
  std::vector<std::set<std::string>> chunkTrigrams;
  for (const auto& chunk : chunks) chunkTrigrams.push_back(trigrams(chunk.normalizedWords));

  std::map<std::string, const std::vector<std::string>*> keyWords;
  for (const auto& citation : compactCitations) keyWords.emplace(citation.partitionId, &citation.keyWords);

  std::vector<const Owner*> order;
  for (const auto& owner : contribution.owners) order.push_back(&owner);
  std::stable_sort(order.begin(), order.end(),
                   [](const Owner* a, const Owner* b) { return largestInfluence(*a) > largestInfluence(*b); });

  std::set<std::size_t> claimed;
  std::map<std::string, std::vector<TextSpan>> spansByOwner;
  for (const auto* owner : order) {
    std::vector<const Partition*> own;
    for (const auto& partition : partitions) {
      if (std::find(owner->documentIds.begin(), owner->documentIds.end(), partition.documentId) !=
          owner->documentIds.end()) {
        own.push_back(&partition);
      }
    }
    std::stable_sort(own.begin(), own.end(), [&](const Partition* a, const Partition* b) {
      return influenceOf(*owner, a->documentId) > influenceOf(*owner, b->documentId);
    });
    std::vector<ContentChunk> chosen;
    for (const auto* partition : own) {
      const auto partitionWords = wordsOf(partition->text);
      if (partitionWords.empty()) continue;
      const auto cited = keyWords.find(partition->documentId);
      const auto keywordTrigrams = cited == keyWords.end() ? std::set<std::string>{} : trigrams(*cited->second);
      const auto partitionTrigrams = trigrams(partitionWords);
      const std::set<std::string> partitionSet(partitionWords.begin(), partitionWords.end());
      Best byKeywords, byTrigrams, byWords;
      for (std::size_t index = 0; index < chunks.size(); ++index) {
        const auto& chunk = chunks[index];
        if (std::any_of(chunk.sentenceIndices.begin(), chunk.sentenceIndices.end(),
                        [&](std::size_t sentence) { return claimed.contains(sentence); })) {
          continue;
        }
        byKeywords.offer(index, overlap(keywordTrigrams, chunkTrigrams[index]));
        byTrigrams.offer(index, overlap(partitionTrigrams, chunkTrigrams[index]));
        byWords.offer(index, overlap(partitionSet, chunk.features));
      }
      auto pick = byKeywords.atLeast(kKeywordThreshold);
      if (!pick) pick = byTrigrams.atLeast(kPartitionThreshold);
      if (!pick) pick = byWords.atLeast(kWordThreshold);
      if (!pick) continue;
      claimed.insert(chunks[*pick].sentenceIndices.begin(), chunks[*pick].sentenceIndices.end());
      chosen.push_back(chunks[*pick]);
    }
    spansByOwner[owner->key()] = mergeAdjacentChunks(std::move(chosen));
  }

  Contribution result;
  for (auto owner : contribution.owners) {
    auto spans = spansByOwner.find(owner.key());
    owner.spans = spans == spansByOwner.end() ? std::vector<TextSpan>{} : spans->second;
    result.owners.push_back(std::move(owner));
  }
  return result;
}

AnnotatedAnswer annotate(std::string_view responseText, const Contribution& contribution,
                         const std::vector<Partition>& partitions, const std::vector<CompactCitation>& compactCitations,
                         const SourceIndex& sourceIndex) {
  auto markers = parseMarkers(responseText, sourceIndex);
  auto result = computeSpans(markers.visibleText, contribution, partitions, compactCitations);
  if (markers.markerCount >= 1 && !markers.spansByDocument.empty()) {
    std::vector<TextSpan> everyMarkerSpan;
    for (const auto& [document, spans] : markers.spansByDocument) {
      everyMarkerSpan.insert(everyMarkerSpan.end(), spans.begin(), spans.end());
    }
    everyMarkerSpan = mergeSpans(std::move(everyMarkerSpan));
    for (auto& owner : result.owners) {
      std::map<std::string, std::vector<TextSpan>> own;
      for (const auto& document : owner.documentIds) {
        if (auto spans = markers.spansByDocument.find(document); spans != markers.spansByDocument.end()) {
          own[document] = spans->second;
        }
      }
      std::vector<TextSpan> kept;
      for (const auto& span : owner.spans) {
        if (std::none_of(everyMarkerSpan.begin(), everyMarkerSpan.end(),
                         [&](const TextSpan& marker) { return overlaps(span, marker); })) {
          kept.push_back(span);
        }
      }
      for (const auto& [document, spans] : own) kept.insert(kept.end(), spans.begin(), spans.end());
      owner.spans = mergeSpans(std::move(kept));
      owner.documentSpans = own.empty() ? std::nullopt : std::optional(std::move(own));
    }
  }
  return {std::move(markers.visibleText), std::move(result)};
}

Contribution annotateStreamed(std::string_view modelText, std::string_view receivedText,
                              const Contribution& contribution, const std::vector<Partition>& partitions,
                              const std::vector<CompactCitation>& compactCitations, const SourceIndex& sourceIndex) {
  auto annotated = annotate(modelText, contribution, partitions, compactCitations, sourceIndex);
  if (annotated.visibleText == receivedText) return std::move(annotated.contribution);
  return computeSpans(receivedText, contribution, partitions, compactCitations);
}

}  // namespace quib::Varo
