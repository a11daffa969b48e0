#include "array/Fast.h"

#include <ATen/ExpandUtils.h>

#include <limits>
#include <stdexcept>

#include "array/Ops.h"
#include "array/detail/Avx512.h"
#include "array/detail/Bridge.h"
#include "array/detail/CacheAttention.h"

namespace nd::fast {

using detail::computeTensor;
using detail::wrap;

std::optional<Array> MaskMode::maskArray() const {
  if ((kind_ == Kind::array || kind_ == Kind::arrays) && !masks_.empty()) return masks_.front();
  return std::nullopt;
}

namespace {

at::Tensor asFloat(const Array& a) {
  at::Tensor t = computeTensor(a);
  return t.scalar_type() == at::kFloat ? t : t.to(at::kFloat);
}

// Brings a mask of shape [..., H or 1, L, S] to the grouped score layout
// [B, Hkv, nRep, L, S].
at::Tensor groupedMask(at::Tensor mask, std::int64_t hkv, std::int64_t nRep) {
  if (mask.dim() < 3) return mask;  // [L, S] or [S]: broadcasts as it is
  if (mask.dim() == 3) mask = mask.unsqueeze(0);
  if (mask.size(1) == 1) return mask.unsqueeze(2);
  return mask.reshape({mask.size(0), hkv, nRep, mask.size(2), mask.size(3)});
}

// Decode steps (a few query rows) over a cache read as stored: the keys and
// values are never converted as a whole. Returns nothing where the inputs
// need the general path (longer query runs, gradients, other types or
// shapes); that path also reports malformed inputs.
constexpr std::int64_t maxCacheQueryRows = 8;

std::optional<at::Tensor> attendOverCache(const Array& queries, const Array& keys, const Array& values, float scale,
                                          const MaskMode& mask, const std::optional<Array>& sinks) {
  if (!detail::avx512Supported() || queries.ndim() != 4 || keys.ndim() != 4 || values.ndim() != 4)
    return std::nullopt;
  const at::Tensor k = detail::tensor(keys), v = detail::tensor(values);
  const auto cacheType = [](at::ScalarType t) { return t == at::kBFloat16 || t == at::kHalf || t == at::kFloat; };
  if (k.scalar_type() != v.scalar_type() || !cacheType(k.scalar_type())) return std::nullopt;
  const std::int64_t b = queries.dim(0), hq = queries.dim(1), l = queries.dim(2), d = queries.dim(3);
  const std::int64_t hkv = k.size(1), s = k.size(2);
  const bool causal = mask.kind() == MaskMode::Kind::causal;
  if (l < 1 || l > maxCacheQueryRows || s < 1 || (causal && s < l) || hkv == 0 || hq % hkv != 0 || k.size(0) != b ||
      k.size(3) != d || v.size(0) != b || v.size(1) != hkv || v.size(2) != s || v.size(3) < 1 || k.stride(3) != 1 ||
      v.stride(3) != 1)
    return std::nullopt;
  const at::Tensor q = computeTensor(queries);
  if (at::GradMode::is_enabled() && (q.requires_grad() || k.requires_grad() || v.requires_grad())) return std::nullopt;
  const std::int64_t nRep = hq / hkv;
  std::optional<at::Tensor> additive;
  if (!causal && mask.maskArray()) {
    const at::Tensor m = groupedMask(computeTensor(*mask.maskArray()), hkv, nRep);
    const std::vector<std::int64_t> layout{b, hkv, nRep, l, s};
    if (!at::is_expandable_to(m.sizes(), layout)) return std::nullopt;
    const at::Tensor floats = m.scalar_type() == at::kBool
                                  ? at::where(m, at::scalar_tensor(0.0f), at::scalar_tensor(std::numeric_limits<float>::lowest()))
                                  : m.to(at::kFloat);
    additive = floats.expand(layout);
  }
  std::optional<at::Tensor> sinkLogits;
  if (sinks) {
    sinkLogits = asFloat(*sinks).reshape({-1}).contiguous();
    if (sinkLogits->numel() != hq) return std::nullopt;
  }
  const at::Tensor scaled = (q.to(at::kFloat) * scale).contiguous();
  return detail::cacheAttention(scaled, k, v, additive, causal, sinkLogits);
}

}  // namespace

Array scaledDotProductAttention(const Array& queries, const Array& keys, const Array& values, float scale,
                                const MaskMode& mask, const std::optional<Array>& sinks, bool /*forceFused*/) {
  if (const std::optional<at::Tensor> out = attendOverCache(queries, keys, values, scale, mask, sinks))
    return wrap(*out).astype(queries.dtype());
  const at::Tensor q = asFloat(queries), k = asFloat(keys), v = asFloat(values);
  if (q.dim() != 4 || k.dim() != 4 || v.dim() != 4)
    throw std::invalid_argument("attention needs [batch, heads, positions, head size] arrays");
  const std::int64_t b = q.size(0), hq = q.size(1), l = q.size(2), d = q.size(3);
  const std::int64_t hkv = k.size(1), s = k.size(2);
  if (hkv == 0 || hq % hkv != 0)
    throw std::invalid_argument("query heads " + std::to_string(hq) + " are not a multiple of key-value heads " +
                                std::to_string(hkv));
  const std::int64_t nRep = hq / hkv;
  const std::optional<at::Tensor> maskTensor =
      mask.maskArray() ? std::optional<at::Tensor>(groupedMask(computeTensor(*mask.maskArray()), hkv, nRep))
                       : std::nullopt;
  const std::optional<at::Tensor> sinkLogits =
      sinks ? std::optional<at::Tensor>(asFloat(*sinks).reshape({1, hkv, nRep, 1, 1})) : std::nullopt;
  const bool causal = mask.kind() == MaskMode::Kind::causal;
  const float fill = std::numeric_limits<float>::lowest();
  const at::Tensor scaled = (q * scale).view({b, hkv, nRep, l, d});

  // Queries go in blocks: the scores of one block stay small, and under a
  // causal mask a block reads only the keys it can see.
  constexpr std::int64_t queryBlock = 256;
  std::vector<at::Tensor> blocks;
  for (std::int64_t start = 0; start < l; start += queryBlock) {
    const std::int64_t stop = std::min(l, start + queryBlock), lb = stop - start;
    const std::int64_t visible = causal ? std::min(s, s - l + stop) : s;
    // The query heads that share a key-value head are stacked along the
    // position axis, so one batched product per key-value head serves them
    // all: the keys and values are neither repeated nor copied.
    const at::Tensor qb = scaled.slice(3, start, stop).reshape({b, hkv, nRep * lb, d});
    const at::Tensor kb = k.slice(2, 0, visible), vb = v.slice(2, 0, visible);
    at::Tensor scores = at::matmul(qb, kb.transpose(-1, -2)).view({b, hkv, nRep, lb, visible});
    if (causal) {
      const at::Tensor queryPositions = at::arange(start, stop, at::kLong).unsqueeze(1) + (s - l);
      scores = scores.masked_fill(queryPositions.lt(at::arange(visible, at::kLong).unsqueeze(0)), fill);
    } else if (maskTensor) {
      at::Tensor m = *maskTensor;
      if (m.dim() >= 2 && m.size(-2) == l) m = m.slice(-2, start, stop);
      scores = m.scalar_type() == at::kBool ? scores.masked_fill(m.logical_not(), fill) : scores + m.to(at::kFloat);
    }
    at::Tensor weights;
    if (sinkLogits) {
      weights = at::cat({scores, sinkLogits->expand({b, hkv, nRep, lb, 1})}, -1).softmax(-1).slice(-1, 0, visible);
    } else {
      weights = scores.softmax(-1);
    }
    blocks.push_back(at::matmul(weights.reshape({b, hkv, nRep * lb, visible}), vb).view({b, hkv, nRep, lb, v.size(3)}));
  }
  const at::Tensor out = (blocks.size() == 1 ? blocks.front() : at::cat(blocks, 3)).reshape({b, hq, l, v.size(3)});
  return wrap(out).astype(queries.dtype());
}

namespace {

at::Tensor inverseFrequencies(int dims, std::optional<float> base, const std::optional<Array>& freqs) {
  if (base.has_value() == freqs.has_value()) throw std::invalid_argument("rope needs exactly one of base and freqs");
  if (freqs) return asFloat(*freqs).reshape({-1}).reciprocal();
  return at::pow(double(*base), -at::arange(0, dims, 2, at::kFloat) / float(dims));
}

// angles [..., L, dims/2] broadcastable against x's leading axes.
Array applyRotation(const Array& x, int dims, bool traditional, const at::Tensor& angles) {
  const at::Tensor input = asFloat(x);
  if (dims > input.size(-1) || dims % 2 != 0)
    throw std::invalid_argument("rope dims " + std::to_string(dims) + " must be even and at most the last axis " +
                                std::to_string(input.size(-1)));
  const at::Tensor cos = angles.cos(), sin = angles.sin();
  const at::Tensor rotated = input.slice(-1, 0, dims);
  at::Tensor out;
  if (traditional) {
    auto pairShape = rotated.sizes().vec();
    pairShape.back() = dims / 2;
    pairShape.push_back(2);
    const at::Tensor pairs = rotated.reshape(pairShape);
    const at::Tensor a = pairs.select(-1, 0), b = pairs.select(-1, 1);
    out = at::stack({a * cos - b * sin, a * sin + b * cos}, -1).flatten(-2);
  } else {
    const at::Tensor a = rotated.slice(-1, 0, dims / 2), b = rotated.slice(-1, dims / 2, dims);
    out = at::cat({a * cos - b * sin, a * sin + b * cos}, -1);
  }
  if (dims < input.size(-1)) out = at::cat({out, input.slice(-1, dims)}, -1);
  return wrap(out).astype(x.dtype());
}

}  // namespace

Array rope(const Array& x, int dims, bool traditional, std::optional<float> base, float scale, std::int64_t offset,
           const std::optional<Array>& freqs) {
  const std::int64_t l = x.dim(-2);
  const at::Tensor positions = (at::arange(l, at::kFloat) + float(offset)) * scale;
  const at::Tensor angles = positions.unsqueeze(-1) * inverseFrequencies(dims, base, freqs);
  return applyRotation(x, dims, traditional, angles);
}

Array rope(const Array& x, int dims, bool traditional, std::optional<float> base, float scale, const Array& offsets,
           const std::optional<Array>& freqs) {
  const std::int64_t l = x.dim(-2);
  const at::Tensor start = asFloat(offsets).reshape({-1});
  if (x.ndim() < 3 || start.size(0) != x.dim(0))
    throw std::invalid_argument("rope offsets need one entry per sequence of the leading axis");
  // [B, L] positions, then [B, 1..., L, dims/2] angles.
  const at::Tensor positions = (start.unsqueeze(1) + at::arange(l, at::kFloat)) * scale;
  at::Tensor angles = positions.unsqueeze(-1) * inverseFrequencies(dims, base, freqs);
  for (int axis = 1; axis < x.ndim() - 2; ++axis) angles = angles.unsqueeze(1);
  return applyRotation(x, dims, traditional, angles);
}

Array rmsNorm(const Array& x, const std::optional<Array>& weight, float eps) {
  const Array xf = x.astype(Dtype::float32);
  Array y = xf * rsqrt(mean(square(xf), {-1}, true) + double(eps));
  if (weight) y = y * weight->astype(Dtype::float32);
  return y.astype(x.dtype());
}

Array layerNorm(const Array& x, const std::optional<Array>& weight, const std::optional<Array>& bias, float eps) {
  const Array xf = x.astype(Dtype::float32);
  const Array centred = xf - mean(xf, {-1}, true);
  Array y = centred * rsqrt(mean(square(centred), {-1}, true) + double(eps));
  if (weight) y = y * weight->astype(Dtype::float32);
  if (bias) y = y + bias->astype(Dtype::float32);
  return y.astype(x.dtype());
}

}  // namespace nd::fast
