#include "tokenizers/AddedVocabulary.h"

#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Unicode.h"

namespace tokenizers {
namespace {

bool isWordCharacter(char32_t c) { return c == '_' || detail::isAlphanumeric(c); }

char32_t lastCodePoint(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return detail::nextCodePoint(text, start);
}

// The byte offset where the white space that ends `text` starts.
std::size_t trailingSpaceStart(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!detail::isWhitespace(detail::nextCodePoint(text, probe))) break;
    end = start;
  }
  return end;
}

// The byte length of the white space that starts `text`.
std::size_t leadingSpaceLength(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t next = position;
    if (!detail::isWhitespace(detail::nextCodePoint(text, next))) break;
    position = next;
  }
  return position;
}

}  // namespace

AddedToken AddedToken::fromJson(const nlohmann::json& entry) {
  AddedToken token;
  token.content = entry.at("content").get<std::string>();
  token.id = detail::tokenIdOf(entry.at("id"));
  token.special = detail::valueOr(entry, "special", false);
  token.lstrip = detail::valueOr(entry, "lstrip", false);
  token.rstrip = detail::valueOr(entry, "rstrip", false);
  token.singleWord = detail::valueOr(entry, "single_word", false);
  token.normalized = detail::valueOr(entry, "normalized", !token.special);
  return token;
}

void AddedVocabulary::Trie::insert(std::string_view text, std::size_t token) {
  if (text.empty()) return;
  std::size_t node = 0;
  for (unsigned char byte : text) {
    auto found = nodes[node].children.find(byte);
    if (found == nodes[node].children.end()) {
      nodes.emplace_back();
      found = nodes[node].children.emplace(byte, nodes.size() - 1).first;
    }
    node = found->second;
  }
  if (!nodes[node].token) nodes[node].token = token;
  startsSomething[static_cast<unsigned char>(text.front())] = true;
}

AddedVocabulary::AddedVocabulary(std::vector<AddedToken> tokens, const Normalizer* normalizer)
    : tokens_(std::move(tokens)) {
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const auto& token = tokens_[i];
    byContent_.insert_or_assign(token.content, i);
    byId_.insert_or_assign(token.id, i);
    if (token.normalized) {
      normalized_.insert(normalizer ? normalizer->normalize(token.content) : token.content, i);
    } else {
      raw_.insert(token.content, i);
    }
  }
}

void AddedVocabulary::split(const Trie& trie, std::string_view text, std::size_t offset, Fragments& out) const {
  if (trie.empty()) {
    if (!text.empty()) out.push_back({std::string(text), offset, {}});
    return;
  }
  std::size_t fragmentStart = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    if (!trie.startsSomething[static_cast<unsigned char>(text[position])]) {
      ++position;
      continue;
    }
    std::size_t node = 0;
    std::optional<std::size_t> matched;
    std::size_t matchEnd = 0;
    for (std::size_t k = position; k < text.size(); ++k) {
      auto child = trie.nodes[node].children.find(static_cast<unsigned char>(text[k]));
      if (child == trie.nodes[node].children.end()) break;
      node = child->second;
      if (trie.nodes[node].token) {
        matched = trie.nodes[node].token;
        matchEnd = k + 1;
      }
    }
    if (!matched) {
      ++position;
      continue;
    }
    const AddedToken& token = tokens_[*matched];
    std::size_t start = position, stop = matchEnd;
    if (token.singleWord) {
      const bool spaceBefore = start == 0 || !isWordCharacter(lastCodePoint(text.substr(0, start)));
      std::size_t after = stop;
      const bool spaceAfter = stop == text.size() || !isWordCharacter(detail::nextCodePoint(text, after));
      if (!spaceBefore || !spaceAfter) {
        position = matchEnd;
        continue;
      }
    }
    if (token.lstrip) start = std::max(trailingSpaceStart(text.substr(0, start)), fragmentStart);
    if (token.rstrip) stop += leadingSpaceLength(text.substr(stop));
    if (fragmentStart < start) out.push_back({std::string(text.substr(fragmentStart, start - fragmentStart)), offset + fragmentStart, {}});
    out.push_back({std::string(text.substr(start, stop - start)), offset + start, token.id});
    fragmentStart = stop;
    position = stop;
  }
  if (fragmentStart < text.size()) out.push_back({std::string(text.substr(fragmentStart)), offset + fragmentStart, {}});
}

Fragments AddedVocabulary::splitRaw(std::string_view text) const {
  Fragments fragments;
  split(raw_, text, 0, fragments);
  return fragments;
}

void AddedVocabulary::splitNormalized(const Fragment& fragment, Fragments& out) const {
  split(normalized_, fragment.text, fragment.offset, out);
}

std::optional<TokenId> AddedVocabulary::tokenToId(std::string_view content) const {
  auto found = byContent_.find(std::string(content));
  if (found == byContent_.end()) return std::nullopt;
  return tokens_[found->second].id;
}

const AddedToken* AddedVocabulary::tokenWithId(TokenId id) const {
  auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &tokens_[found->second];
}

}  // namespace tokenizers
