#include "ZIZEZUderar/attention/QuantizedAttention.h"

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

// Head sizes for which the dequantised route is taken.
bool isDequantizedPrefillHeadDim(std::int64_t headDim) {
  return headDim == 64 || headDim == 72 || headDim == 80 || headDim == 96 || headDim == 128;
}

nd::QuantizedArrays withGroupAxis(const nd::QuantizedArrays& triple) {
  nd::QuantizedArrays grouped{triple.wq.expandDims(-3), triple.scales.expandDims(-3), std::nullopt};
  if (triple.biases) grouped.biases = triple.biases->expandDims(-3);
  return grouped;
}

// A per-head mask [B, h, L, S] gains an axis so that it broadcasts over the
// grouped query heads of scores [B, Hkv, n, L, S].
nd::fast::MaskMode groupedMask(const nd::fast::MaskMode& mask, std::int64_t repeats) {
  const std::optional<nd::Array> array = mask.maskArray();
  if (repeats <= 1 || !array || array->ndim() != 4) return mask;
  return nd::fast::MaskMode::array(array->expandDims(-3));
}

nd::Array quantizedProduct(const nd::Array& x, const nd::QuantizedArrays& triple, bool transpose,
                           std::int64_t groupSize, std::int64_t bits, nd::QuantizationMode mode) {
  return nd::quantizedMatmul(x, triple.wq, triple.scales, triple.biases, transpose, static_cast<int>(groupSize),
                             static_cast<int>(bits), mode);
}

}  // namespace

bool usesDequantizedPrefillAttention(const nd::Array& queries, std::int64_t valueHeadDim) {
  return queries.dim(2) >= kDequantizedPrefillAttentionMinimumLength && valueHeadDim == queries.dim(-1) &&
         isDequantizedPrefillHeadDim(valueHeadDim);
}

nd::Array quantizedScaledDotProductAttention(const nd::Array& queries, const nd::QuantizedArrays& quantizedKeys,
                                             const nd::QuantizedArrays& quantizedValues, float scale,
                                             const nd::fast::MaskMode& mask, std::int64_t groupSize, std::int64_t bits,
                                             nd::QuantizationMode mode) {
  const nd::Shape shape = queries.shape();
  const std::int64_t keyValueHeads = quantizedKeys.wq.dim(-3);
  if (keyValueHeads == 0) stopOnProgrammingError("attention needs at least one key-value head");
  const std::int64_t repeats = shape[1] / keyValueHeads;

  nd::Array q = queries * static_cast<double>(scale);
  nd::QuantizedArrays keys = quantizedKeys;
  nd::QuantizedArrays values = quantizedValues;
  if (repeats >= 2) {
    q = q.reshape({shape[0], keyValueHeads, repeats, shape[2], shape[3]});
    keys = withGroupAxis(keys);
    values = withGroupAxis(values);
  }
  nd::Array scores = quantizedProduct(q, keys, true, groupSize, bits, mode);
  scores = applyAttentionMask(scores, groupedMask(mask, repeats));
  const nd::Array weights = nd::softmax(scores, -1, false);
  nd::Array out = quantizedProduct(weights, values, false, groupSize, bits, mode);
  if (repeats >= 2) out = out.reshape({shape[0], shape[1], shape[2], out.dim(-1)});
  return out;
}

nd::Array quantizedCacheAttention(const nd::Array& queries, const nd::QuantizedArrays& quantizedKeys,
                                  const nd::QuantizedArrays& quantizedValues, float scale,
                                  const nd::fast::MaskMode& mask, std::int64_t groupSize, std::int64_t bits,
                                  nd::QuantizationMode mode) {
  std::int64_t valueHeadDim = 0;
  if (__builtin_mul_overflow(groupSize, quantizedValues.scales.dim(-1), &valueHeadDim)) {
    stopOnProgrammingError("value head size overflows a 64-bit integer");
  }
  if (usesDequantizedPrefillAttention(queries, valueHeadDim)) {
    const auto dequantized = [&](const nd::QuantizedArrays& triple) {
      return nd::dequantize(triple.wq, triple.scales, triple.biases, static_cast<int>(groupSize),
                            static_cast<int>(bits), mode, std::nullopt, queries.dtype());
    };
    return nd::fast::scaledDotProductAttention(queries, dequantized(quantizedKeys), dequantized(quantizedValues), scale,
                                               mask);
  }
  return quantizedScaledDotProductAttention(queries, quantizedKeys, quantizedValues, scale, mask, groupSize, bits,
                                            mode);
}

}  // namespace zizezuderar
