#include "embedder/TokenFraming.h"

#include <algorithm>
#include <cmath>

#include "array/Ops.h"

namespace embedder {

std::optional<TokenFrame> TokenFrame::probe(const TokenIds& with, const TokenIds& without) {
  if (without.empty()) return TokenFrame{with, {}};
  if (with.size() < without.size()) return std::nullopt;
  for (std::size_t i = 0; i + without.size() <= with.size(); ++i) {
    if (std::equal(without.begin(), without.end(), with.begin() + static_cast<std::ptrdiff_t>(i))) {
      return TokenFrame{TokenIds(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(i)),
                        TokenIds(with.begin() + static_cast<std::ptrdiff_t>(i + without.size()), with.end())};
    }
  }
  return std::nullopt;
}

TokenIds TokenFrame::fit(const TokenIds& ids, std::int64_t maxTokens) const {
  const std::int64_t budget =
      maxTokens - static_cast<std::int64_t>(prefix.size()) - static_cast<std::int64_t>(suffix.size());
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(ids.size()),
                                                                    std::max<std::int64_t>(0, budget)));
  TokenIds out = prefix;
  out.insert(out.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(kept));
  out.insert(out.end(), suffix.begin(), suffix.end());
  return out;
}

TokenIds encodeInput(const tokenizers::PretrainedTokenizer& tokenizer, const std::optional<std::string>& instruction,
                     const std::string& text, const std::optional<TokenFrame>& frame, std::int64_t maxTokens) {
  const std::string full = instruction ? *instruction + text : text;
  if (frame) {
    const auto ids = tokenizer.encode(full, false);
    return frame->fit(TokenIds(ids.begin(), ids.end()), maxTokens);
  }
  const auto ids = tokenizer.encode(full, true);
  const auto kept = std::min<std::size_t>(ids.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, maxTokens)));
  return TokenIds(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(kept));
}

std::vector<Vector> runBatch(const std::vector<TokenIds>& batch, std::int64_t padId,
                             const std::optional<std::int64_t>& dimension, embedding_models::EmbeddingModel& model) {
  if (batch.empty()) return {};
  std::size_t longest = 1;
  for (const auto& ids : batch) longest = std::max(longest, ids.size());
  std::int64_t length = 1;
  while (static_cast<std::size_t>(length) < longest) length *= 2;

  const auto rows = static_cast<std::int64_t>(batch.size());
  std::vector<std::int64_t> flat(static_cast<std::size_t>(rows * length), padId);
  std::vector<bool> mask(flat.size(), false);
  for (std::size_t r = 0; r < batch.size(); ++r) {
    for (std::size_t i = 0; i < batch[r].size(); ++i) {
      flat[r * static_cast<std::size_t>(length) + i] = batch[r][i];
      mask[r * static_cast<std::size_t>(length) + i] = true;
    }
  }
  const nd::Array ids = nd::fromVector(flat, {rows, length});
  const nd::Array attention = nd::fromBools(mask, {rows, length});
  nd::Array embeds = model(ids, std::nullopt, nd::zerosLike(ids), attention).textEmbeds;
  if (dimension && *dimension < embeds.dim(1)) {
    embeds = embedding_models::normalizeEmbeddings(nd::sliceAxis(embeds, 1, 0, *dimension));
  }
  embeds = embeds.astype(nd::Dtype::float32);
  nd::eval({embeds});
  const std::int64_t resultRows = embeds.dim(0);
  const std::int64_t width = embeds.dim(1);
  const std::vector<float> values = embeds.toVector<float>();
  if (std::any_of(values.begin(), values.end(), [](float v) { return !std::isfinite(v); }))
    throw EmbedderFailure(resultRows);
  std::vector<Vector> vectors;
  vectors.reserve(static_cast<std::size_t>(resultRows));
  for (std::int64_t r = 0; r < resultRows; ++r)
    vectors.emplace_back(values.begin() + r * width, values.begin() + (r + 1) * width);
  return vectors;
}

}  // namespace embedder
