#include "ZIZEZUderar/generate/ReasoningEventEmitter.h"

#include <algorithm>
#include <utility>

namespace zizezuderar {
namespace {

using reasoningtext::characters;

std::size_t characterCount(std::string_view text) { return characters(text).size(); }

/// Bytes of the longest tail of `text` that is a proper beginning of one of
/// the delimiters (counted in characters).
std::size_t heldBackTailBytes(std::string_view text, const std::vector<std::string>& delimiters) {
  const auto textCharacters = characters(text);
  std::size_t best = 0;
  for (const std::string& delimiter : delimiters) {
    if (delimiter.empty()) continue;
    const auto delimiterCharacters = characters(delimiter);
    const std::size_t longest = std::min(delimiterCharacters.size() - 1, textCharacters.size());
    for (std::size_t k = longest; k > 0; --k) {
      const char* tailStart = textCharacters[textCharacters.size() - k].data();
      const std::string_view tail(tailStart, static_cast<std::size_t>(text.data() + text.size() - tailStart));
      const std::string_view head(delimiter.data(), static_cast<std::size_t>(delimiterCharacters[k - 1].data() +
                                                                             delimiterCharacters[k - 1].size() -
                                                                             delimiter.data()));
      if (tail == head) {
        best = std::max(best, tail.size());
        break;
      }
    }
  }
  return best;
}

}  // namespace

ReasoningEventEmitter::ReasoningEventEmitter(const ReasoningConfig& config, bool primedInside,
                                             const std::optional<ReasoningDelimiterTokens>& delimiterTokens)
    : startDelimiter_(config.startDelimiter),
      endDelimiter_(config.endDelimiter),
      scansFramingText_(!delimiterTokens),
      channel_(config.channel),
      state_(primedInside ? State::insideReasoning : State::outside) {
  endDelimiters_.push_back(endDelimiter_);
  for (const std::string& implicit : config.implicitEndDelimiters) {
    if (implicit == endDelimiter_) continue;
    endDelimiters_.push_back(implicit);
    const bool resolved = delimiterTokens && std::any_of(delimiterTokens->implicitEnds.begin(),
                                                         delimiterTokens->implicitEnds.end(),
                                                         [&](const auto& entry) { return entry.second == implicit; });
    if (!resolved) scannedImplicitEndDelimiters_.push_back(implicit);
  }
  if (channel_ && startDelimiter_ != endDelimiter_) endDelimiters_.push_back(startDelimiter_);
}

std::vector<std::string> ReasoningEventEmitter::watchedDelimiters() const {
  const bool inside = state_ == State::insideReasoning || state_ == State::insideResponse;
  if (!scansFramingText_) return inside ? scannedImplicitEndDelimiters_ : std::vector<std::string>();
  if (state_ == State::label) return {};
  if (inside) return endDelimiters_;
  if (channel_) return {startDelimiter_, endDelimiter_};
  return {startDelimiter_};
}

ReasoningEventEmitter::State ReasoningEventEmitter::stateAfterDelimiter(const std::string& delimiter) {
  switch (state_) {
    case State::insideReasoning:
      hasClosedReasoning_ = true;
      return State::outside;
    case State::insideResponse:
      return State::outside;
    case State::label:
      return State::label;
    case State::outside:
      if (!channel_) return State::insideReasoning;
      return delimiter == startDelimiter_ ? State::label : State::outside;
  }
  return state_;
}

void ReasoningEventEmitter::appendSegment(const std::string& text, bool trimmingTrailing,
                                          std::vector<Segment>& into) {
  if (text.empty()) return;
  std::string_view kept = text;
  if (pendingLeadingTrim_) kept = reasoningtext::trimLeadingWhitespace(kept);
  if (trimmingTrailing) kept = reasoningtext::trimTrailingWhitespace(kept);
  if (kept.empty()) return;
  pendingLeadingTrim_ = false;
  const bool response = state_ == State::insideResponse || state_ == State::outside;
  into.push_back(response ? Segment::response(std::string(kept)) : Segment::reasoning(std::string(kept)));
}

// Reads a channel label at the start of `rest`; false when more text is
// needed (everything is then held in pendingPrefix_).
bool ReasoningEventEmitter::readLabel(std::string& rest) {
  if (!channel_) {
    state_ = State::insideReasoning;
    return true;
  }
  const auto maxLength = static_cast<std::size_t>(channel_->maxLabelLength);
  const std::size_t terminator = rest.find(channel_->labelTerminator);
  const bool terminatorCounts =
      terminator != std::string::npos && characterCount(std::string_view(rest).substr(0, terminator)) <= maxLength;
  if (scansFramingText_) {
    const std::size_t end = rest.find(endDelimiter_);
    const bool endCounts = end != std::string::npos && characterCount(std::string_view(rest).substr(0, end)) <= maxLength;
    if (endCounts && (!terminatorCounts || end < terminator)) {
      rest = rest.substr(end + endDelimiter_.size());
      state_ = State::outside;
      pendingLeadingTrim_ = true;
      hasClosedReasoning_ = true;
      return true;
    }
  }
  if (terminatorCounts) {
    std::string_view label = std::string_view(rest).substr(0, terminator);
    label = reasoningtext::trimTrailingWhitespace(reasoningtext::trimLeadingWhitespace(label));
    state_ = channel_->responseLabels.contains(std::string(label)) ? State::insideResponse : State::insideReasoning;
    rest = rest.substr(terminator + channel_->labelTerminator.size());
    pendingLeadingTrim_ = true;
    return true;
  }
  const std::size_t wait =
      maxLength + std::max(characterCount(endDelimiter_), characterCount(channel_->labelTerminator));
  if (characterCount(rest) < wait) {
    pendingPrefix_ = rest;
    return false;
  }
  state_ = State::insideReasoning;
  return true;
}

std::vector<ReasoningEventEmitter::Segment> ReasoningEventEmitter::process(const std::string& text) {
  std::string rest = std::exchange(pendingPrefix_, std::string()) + text;
  std::vector<Segment> result;
  std::string held;
  while (true) {
    if (state_ == State::label && !readLabel(rest)) return result;
    held = std::exchange(heldWhitespace_, std::string());
    const std::vector<std::string> watched = watchedDelimiters();
    std::size_t earliest = std::string::npos;
    const std::string* found = nullptr;
    for (const std::string& delimiter : watched) {
      if (delimiter.empty()) continue;
      const std::size_t at = rest.find(delimiter);
      if (at < earliest) {
        earliest = at;
        found = &delimiter;
      }
    }
    if (!found) break;
    const std::string delimiter = *found;
    appendSegment(held + rest.substr(0, earliest), true, result);
    held.clear();
    const bool inside = state_ == State::insideReasoning || state_ == State::insideResponse;
    const bool stays = inside && delimiter != endDelimiter_;
    state_ = stateAfterDelimiter(delimiter);
    if (stays) {
      rest = rest.substr(earliest);
    } else {
      rest = rest.substr(earliest + delimiter.size());
      pendingLeadingTrim_ = true;
    }
  }

  const std::size_t tail = heldBackTailBytes(rest, watchedDelimiters());
  const std::size_t tailStart = rest.size() - tail;
  std::size_t cut = tailStart;
  if (state_ == State::insideReasoning) {
    const auto before = characters(std::string_view(rest).substr(0, cut));
    std::size_t count = before.size();
    while (count > 0 && reasoningtext::isWhitespace(before[count - 1])) --count;
    cut = count == 0 ? 0 : static_cast<std::size_t>(before[count - 1].data() + before[count - 1].size() - rest.data());
  }
  if (cut > 0) {
    appendSegment(held + rest.substr(0, cut), false, result);
    held.clear();
  }
  heldWhitespace_ = held + rest.substr(cut, tailStart - cut);
  pendingPrefix_ = rest.substr(tailStart);
  return result;
}

std::vector<ReasoningEventEmitter::Segment> ReasoningEventEmitter::process(const Boundary& boundary) {
  const bool saved = scansFramingText_;
  if (state_ == State::label) {
    if (boundary.kind == Boundary::Kind::end) {
      scansFramingText_ = true;
      auto result = process(endDelimiter_);
      scansFramingText_ = saved;
      return result;
    }
    state_ = State::insideReasoning;
  }
  const std::string& text = boundary.kind == Boundary::Kind::start ? startDelimiter_
                            : boundary.kind == Boundary::Kind::end ? endDelimiter_
                                                                   : boundary.text;
  scansFramingText_ = true;
  auto result = process(text);
  scansFramingText_ = saved;
  return result;
}

bool ReasoningEventEmitter::isBoundary(const Boundary& boundary) const {
  return boundary.kind != Boundary::Kind::implicitEnd || isInsideReasoning();
}

std::vector<ReasoningEventEmitter::Segment> ReasoningEventEmitter::finalize() {
  if (state_ == State::label) state_ = State::insideReasoning;
  std::vector<Segment> result;
  if (pendingPrefix_.empty() && heldWhitespace_.empty()) return result;
  const std::string text = std::exchange(heldWhitespace_, std::string()) + std::exchange(pendingPrefix_, std::string());
  appendSegment(text, true, result);
  return result;
}

ReasoningTokenCollector::ReasoningTokenCollector(const ReasoningConfig& config, bool primedInside,
                                                 std::shared_ptr<const Tokenizer> tokenizer)
    : tokenizer_(std::move(tokenizer)),
      delimiterTokens_(ReasoningDelimiterTokens::resolve(config, *tokenizer_)),
      emitter_(config, primedInside, delimiterTokens_),
      detokenizer_(tokenizer_->makeStreamingDetokenizer()) {}

std::vector<ReasoningSegment> ReasoningTokenCollector::ingest(TokenId token) {
  reasoningTokenIDs_.push_back(token);
  std::vector<ReasoningSegment> result;
  const auto append = [&result](std::vector<ReasoningSegment> more) {
    result.insert(result.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  if (delimiterTokens_) {
    if (const auto boundary = delimiterTokens_->boundary(token); boundary && emitter_.isBoundary(*boundary)) {
      if (auto text = detokenizer_->finish()) append(emitter_.process(*text));
      detokenizer_ = tokenizer_->makeStreamingDetokenizer();
      append(emitter_.process(*boundary));
      return result;
    }
  }
  detokenizer_->append(token);
  if (auto text = detokenizer_->next(); text && !text->empty()) append(emitter_.process(*text));
  return result;
}

std::vector<ReasoningSegment> ReasoningTokenCollector::finalize() {
  std::vector<ReasoningSegment> result;
  if (auto text = detokenizer_->finish()) result = emitter_.process(*text);
  for (auto& segment : emitter_.finalize()) result.push_back(std::move(segment));
  return result;
}

}  // namespace zizezuderar
