#include "tokenizers/models/Unigram.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/ByteToken.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Unicode.h"

#include <algorithm>
#include <limits>

namespace tokenizers::models {
namespace {

// How much less likely than the rarest fragment an unknown character is.
constexpr double unknownPenalty = 10.0;

}  // namespace

Unigram::Unigram(std::vector<std::pair<std::string, double>> tokens, std::optional<TokenId> unknownId,
                 bool byteFallback)
    : unknownId_(unknownId), byteFallback_(byteFallback) {
  if (unknownId_ && (*unknownId_ < 0 || static_cast<std::size_t>(*unknownId_) >= tokens.size())) {
    throw TokenizerError("The unigram model's unk_id is out of range.");
  }
  minimumScore_ = std::numeric_limits<double>::max();
  scores_.reserve(tokens.size());
  for (std::size_t id = 0; id < tokens.size(); ++id) {
    auto& [token, score] = tokens[id];
    minimumScore_ = std::min(minimumScore_, score);
    scores_.push_back(score);
    longestToken_ = std::max(longestToken_, token.size());
    if (!vocabulary_.find(token)) vocabulary_.add(std::move(token), static_cast<TokenId>(id));
  }
  if (tokens.empty()) minimumScore_ = 0;
}

std::unique_ptr<Unigram> Unigram::fromJson(const nlohmann::json& description) {
  std::vector<std::pair<std::string, double>> tokens;
  for (const auto& entry : description.at("vocab")) {
    tokens.emplace_back(entry.at(0).get<std::string>(), entry.at(1).get<double>());
  }
  std::optional<TokenId> unknownId;
  if (const auto* id = detail::member(description, "unk_id")) unknownId = detail::tokenIdOf(*id);
  return std::make_unique<Unigram>(std::move(tokens), unknownId, detail::valueOr(description, "byte_fallback", false));
}

std::vector<std::string> Unigram::segment(std::string_view text) const {
  struct Node {
    std::optional<std::size_t> start;
    TokenId id = 0;
    double score = 0;
  };
  const double unknownScore = minimumScore_ - unknownPenalty;
  std::vector<Node> bestEndingAt(text.size() + 1);
  for (std::size_t start = 0; start < text.size();) {
    const double scoreSoFar = bestEndingAt[start].score;
    const std::size_t characterLength = detail::sequenceLength(static_cast<unsigned char>(text[start]));
    bool hasSingleCharacter = false;
    auto offer = [&](std::size_t end, TokenId id, double score) {
      Node& target = bestEndingAt[end];
      const double candidate = score + scoreSoFar;
      if (!target.start || candidate > target.score) {
        target.score = candidate;
        target.start = start;
        target.id = id;
      }
    };
    const std::size_t limit = std::min(text.size(), start + longestToken_);
    for (std::size_t end = start + 1; end <= limit; ++end) {
      if (auto id = vocabulary_.find(text.substr(start, end - start))) {
        offer(end, *id, scores_[static_cast<std::size_t>(*id)]);
        if (end - start == characterLength) hasSingleCharacter = true;
      }
    }
    if (!hasSingleCharacter) {
      if (!unknownId_) throw TokenizerError("The unigram model has no unknown token for `" + std::string(text) + "`.");
      offer(std::min(text.size(), start + characterLength), *unknownId_, unknownScore);
    }
    start += characterLength;
  }

  std::vector<std::string> fragments;
  std::vector<std::string_view> unknownRun;
  auto flushUnknown = [&] {
    if (unknownRun.empty()) return;
    std::string fused;
    for (auto part = unknownRun.rbegin(); part != unknownRun.rend(); ++part) fused += *part;
    fragments.push_back(std::move(fused));
    unknownRun.clear();
  };
  for (std::size_t end = text.size(); end > 0;) {
    const Node& node = bestEndingAt[end];
    const std::size_t start = *node.start;
    const auto part = text.substr(start, end - start);
    if (unknownId_ && node.id == *unknownId_) {
      unknownRun.push_back(part);
    } else {
      flushUnknown();
      fragments.emplace_back(part);
    }
    end = start;
  }
  flushUnknown();
  std::reverse(fragments.begin(), fragments.end());
  return fragments;
}

void Unigram::tokenize(std::string_view fragment, std::vector<TokenId>& ids) const {
  if (fragment.empty()) return;
  for (const auto& part : segment(fragment)) {
    if (auto id = vocabulary_.find(part)) {
      ids.push_back(*id);
      continue;
    }
    if (byteFallback_) {
      std::vector<TokenId> bytes;
      for (unsigned char byte : part) {
        auto id = vocabulary_.find(detail::byteToken(byte));
        if (!id) break;
        bytes.push_back(*id);
      }
      if (bytes.size() == part.size()) {
        ids.insert(ids.end(), bytes.begin(), bytes.end());
        continue;
      }
    }
    if (!unknownId_) throw TokenizerError("The unigram model has no unknown token.");
    ids.push_back(*unknownId_);
  }
}

}  // namespace tokenizers::models
