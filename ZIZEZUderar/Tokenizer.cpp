#include "ZIZEZUderar/Tokenizer.h"

namespace zizezuderar {
namespace {

std::size_t scalarLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The byte length of the longest common prefix of whole scalars.
std::size_t commonScalarPrefix(std::string_view a, std::string_view b) {
  std::size_t position = 0;
  while (position < a.size() && position < b.size()) {
    const std::size_t length = scalarLength(static_cast<unsigned char>(a[position]));
    if (a.compare(position, length, b, position, length) != 0) break;
    position += length;
  }
  return position;
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

}  // namespace

TokenizerError::TokenizerError(Kind kind)
    : std::runtime_error("This tokenizer does not have a chat template."), kind_(kind) {}

std::unique_ptr<StreamingDetokenizer> Tokenizer::makeStreamingDetokenizer() const {
  return std::make_unique<NaiveStreamingDetokenizer>(shared_from_this());
}

std::optional<TokenId> Tokenizer::eosTokenId() const {
  const auto token = eosToken();
  return token ? convertTokenToId(*token) : std::nullopt;
}

std::optional<TokenId> Tokenizer::unknownTokenId() const {
  const auto token = unknownToken();
  return token ? convertTokenToId(*token) : std::nullopt;
}

std::optional<TokenId> Tokenizer::singleTokenID(std::string_view text) const {
  const auto unknown = unknownTokenId();
  if (const auto id = convertTokenToId(text)) {
    if (unknown && *unknown == *id) return std::nullopt;
    return id;
  }
  const auto ids = encode(text, false);
  if (ids.size() != 1 || (unknown && *unknown == ids[0])) return std::nullopt;
  return ids[0];
}

NaiveStreamingDetokenizer::NaiveStreamingDetokenizer(std::shared_ptr<const Tokenizer> tokenizer)
    : tokenizer_(std::move(tokenizer)) {}

void NaiveStreamingDetokenizer::append(TokenId token) { segmentTokens_.push_back(token); }

std::optional<std::string> NaiveStreamingDetokenizer::next() { return next(false); }

std::optional<std::string> NaiveStreamingDetokenizer::next(bool isFinal) {
  std::string segmentText = tokenizer_->decode(segmentTokens_, false);
  std::string newText = segmentText.substr(commonScalarPrefix(segmentText, segment_));
  if (!isFinal && newText.ends_with(replacementCharacter)) return std::nullopt;
  // "\r\n" is one character: only a lone line feed ends a segment.
  if (newText.ends_with('\n') && !newText.ends_with("\r\n")) {
    startNewSegment();
  } else {
    segment_ = std::move(segmentText);
  }
  return newText;
}

std::optional<std::string> NaiveStreamingDetokenizer::finish() {
  if (segmentTokens_.empty()) return std::nullopt;
  auto text = next(true);
  segmentTokens_.clear();
  segment_.clear();
  if (!text || text->empty()) return std::nullopt;
  return text;
}

void NaiveStreamingDetokenizer::startNewSegment() {
  if (segmentTokens_.empty()) {
    segment_.clear();
    return;
  }
  segmentTokens_ = {segmentTokens_.back()};
  segment_ = tokenizer_->decode(segmentTokens_, false);
}

}  // namespace zizezuderar
