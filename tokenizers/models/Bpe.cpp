#include "tokenizers/models/Bpe.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/ByteToken.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Unicode.h"

#include <mutex>
#include <queue>

namespace tokenizers::models {
namespace {

constexpr std::size_t cacheCapacity = 100'000;
constexpr std::size_t longestCachedFragment = 256;

}  // namespace

Bpe::Bpe(Vocabulary vocabulary, const std::vector<std::pair<std::string_view, std::string_view>>& merges,
         BpeOptions options)
    : vocabulary_(std::move(vocabulary)), merges_(merges.size()), options_(std::move(options)) {
  const std::size_t prefixLength = options_.continuingSubwordPrefix.size();
  std::string merged;
  for (std::size_t rank = 0; rank < merges.size(); ++rank) {
    const auto& [left, right] = merges[rank];
    const auto leftId = vocabulary_.find(left);
    const auto rightId = vocabulary_.find(right);
    if (!leftId) throw TokenizerError("Merge token `" + std::string(left) + "` is not in the vocabulary.");
    if (!rightId) throw TokenizerError("Merge token `" + std::string(right) + "` is not in the vocabulary.");
    merged.assign(left);
    if (right.size() >= prefixLength) merged.append(right.substr(prefixLength));
    const auto mergedId = vocabulary_.find(merged);
    if (!mergedId) throw TokenizerError("Merged token `" + merged + "` is not in the vocabulary.");
    merges_.insert(*leftId, *rightId, Merge{static_cast<std::uint32_t>(rank), *mergedId});
  }
  if (options_.unknownToken) unknownId_ = vocabulary_.find(*options_.unknownToken);
}

std::unique_ptr<Bpe> Bpe::fromJson(const nlohmann::json& description) {
  BpeOptions options;
  if (const auto* unknown = detail::member(description, "unk_token")) options.unknownToken = unknown->get<std::string>();
  options.continuingSubwordPrefix = detail::valueOr<std::string>(description, "continuing_subword_prefix", "");
  options.endOfWordSuffix = detail::valueOr<std::string>(description, "end_of_word_suffix", "");
  options.fuseUnknown = detail::valueOr(description, "fuse_unk", false);
  options.byteFallback = detail::valueOr(description, "byte_fallback", false);
  options.ignoreMerges = detail::valueOr(description, "ignore_merges", false);

  // Views into the description, which outlives the construction.
  std::vector<std::pair<std::string_view, std::string_view>> merges;
  if (const auto* list = detail::member(description, "merges")) {
    merges.reserve(list->size());
    for (const auto& merge : *list) {
      if (merge.is_string()) {
        const std::string_view text = merge.get_ref<const std::string&>();
        const auto space = text.find(' ', 1);
        if (space == std::string_view::npos) throw TokenizerError("Merge `" + std::string(text) + "` is not two tokens.");
        merges.emplace_back(text.substr(0, space), text.substr(space + 1));
      } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
        merges.emplace_back(merge[0].get_ref<const std::string&>(), merge[1].get_ref<const std::string&>());
      } else {
        throw TokenizerError("A merge is neither a text nor a pair.");
      }
    }
  }
  return std::make_unique<Bpe>(Vocabulary::fromObject(description.at("vocab")), merges, std::move(options));
}

const Bpe::Merge* Bpe::findMerge(TokenId left, TokenId right) const {
  return merges_.find(left, right);
}

std::vector<Bpe::Symbol> Bpe::initialSymbols(std::string_view fragment) const {
  std::vector<Symbol> symbols;
  symbols.reserve(fragment.size());
  auto add = [&](TokenId id, std::size_t length) {
    const auto index = static_cast<std::int32_t>(symbols.size());
    symbols.push_back({id, index - 1, index + 1, static_cast<std::uint32_t>(length)});
  };
  // A run of unknown characters waiting to become one symbol.
  bool hasPendingUnknown = false;
  TokenId pendingUnknownId = 0;
  std::size_t pendingUnknownLength = 0;
  std::string spelled;
  for (std::size_t i = 0; i < fragment.size();) {
    const std::size_t start = i;
    detail::nextCodePoint(fragment, i);
    const bool isFirst = start == 0;
    const bool isLast = i >= fragment.size();
    const std::size_t byteLength = i - start;
    std::string_view symbol = fragment.substr(start, byteLength);
    if ((!isFirst && !options_.continuingSubwordPrefix.empty()) || (isLast && !options_.endOfWordSuffix.empty())) {
      spelled.clear();
      if (!isFirst) spelled += options_.continuingSubwordPrefix;
      spelled += symbol;
      if (isLast) spelled += options_.endOfWordSuffix;
      symbol = spelled;
    }
    if (auto id = vocabulary_.find(symbol)) {
      if (hasPendingUnknown) {
        add(pendingUnknownId, pendingUnknownLength);
        hasPendingUnknown = false;
      }
      add(*id, byteLength);
      continue;
    }
    if (options_.byteFallback) {
      std::vector<TokenId> byteIds;
      for (unsigned char byte : symbol) {
        auto id = vocabulary_.find(detail::byteToken(byte));
        if (!id) break;
        byteIds.push_back(*id);
      }
      if (byteIds.size() == symbol.size()) {
        for (TokenId id : byteIds) add(id, 1);
        continue;
      }
    }
    if (options_.unknownToken) {
      if (!unknownId_) throw TokenizerError("The unknown token `" + *options_.unknownToken + "` is not in the vocabulary.");
      if (hasPendingUnknown && options_.fuseUnknown) {
        pendingUnknownLength += byteLength;
      } else {
        if (hasPendingUnknown) add(pendingUnknownId, pendingUnknownLength);
        hasPendingUnknown = true;
        pendingUnknownId = *unknownId_;
        pendingUnknownLength = byteLength;
      }
    }
  }
  if (hasPendingUnknown) add(pendingUnknownId, pendingUnknownLength);
  return symbols;
}

void Bpe::mergeAll(std::vector<Symbol>& symbols) const {
  struct Candidate {
    std::uint32_t rank;
    std::int32_t position;
    TokenId result;
    bool operator>(const Candidate& other) const {
      return rank != other.rank ? rank > other.rank : position > other.position;
    }
  };
  std::vector<Candidate> storage;
  storage.reserve(symbols.size() * 2);
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue(std::greater<>{}, std::move(storage));
  const auto count = static_cast<std::int32_t>(symbols.size());
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    if (const Merge* merge = findMerge(symbols[static_cast<std::size_t>(i)].id, symbols[static_cast<std::size_t>(i) + 1].id)) {
      queue.push({merge->rank, i, merge->result});
    }
  }
  while (!queue.empty()) {
    const Candidate top = queue.top();
    queue.pop();
    Symbol& current = symbols[static_cast<std::size_t>(top.position)];
    if (current.length == 0 || current.next < 0 || current.next >= count) continue;
    Symbol& right = symbols[static_cast<std::size_t>(current.next)];
    // Entries go stale when either side has merged since they were queued.
    const Merge* merge = findMerge(current.id, right.id);
    if (merge == nullptr || merge->result != top.result) continue;

    current.id = top.result;
    current.length += right.length;
    current.next = right.next;
    right.length = 0;
    if (current.next >= 0 && current.next < count) symbols[static_cast<std::size_t>(current.next)].previous = top.position;
    if (current.previous >= 0) {
      const Symbol& left = symbols[static_cast<std::size_t>(current.previous)];
      if (const Merge* next = findMerge(left.id, current.id)) queue.push({next->rank, current.previous, next->result});
    }
    if (current.next >= 0 && current.next < count) {
      const Symbol& following = symbols[static_cast<std::size_t>(current.next)];
      if (const Merge* next = findMerge(current.id, following.id)) queue.push({next->rank, top.position, next->result});
    }
  }
}

void Bpe::tokenize(std::string_view fragment, std::vector<TokenId>& ids) const {
  if (fragment.empty()) return;
  if (options_.ignoreMerges) {
    if (auto id = vocabulary_.find(fragment)) {
      ids.push_back(*id);
      return;
    }
  }
  const bool cacheable = fragment.size() < longestCachedFragment;
  if (cacheable) {
    std::shared_lock lock(cacheMutex_);
    if (auto hit = cache_.find(fragment); hit != cache_.end()) {
      ids.insert(ids.end(), hit->second.begin(), hit->second.end());
      return;
    }
  }
  auto symbols = initialSymbols(fragment);
  mergeAll(symbols);
  std::vector<TokenId> word;
  for (const Symbol& symbol : symbols) {
    if (symbol.length != 0) word.push_back(symbol.id);
  }
  ids.insert(ids.end(), word.begin(), word.end());
  if (cacheable) {
    std::unique_lock lock(cacheMutex_);
    if (cache_.size() >= cacheCapacity) cache_.clear();
    cache_.emplace(std::string(fragment), std::move(word));
  }
}

}  // namespace tokenizers::models
