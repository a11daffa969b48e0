#include "array/Quantization.h"

#include "array/Ops.h"
#include "array/detail/Avx512.h"
#include "array/detail/BatchedQuantizedKernels.h"
#include "array/detail/Bridge.h"
#include "array/detail/QuantizedKernels.h"

namespace nd {

using detail::computeTensor;
using detail::wrap;

namespace {

void check(bool ok, const std::string& message) {
  if (!ok) throw QuantizationError(message);
}

void checkModeParameters(int groupSize, int bits, QuantizationMode mode) {
  switch (mode) {
    case QuantizationMode::affine:
      check(bits == 2 || bits == 3 || bits == 4 || bits == 5 || bits == 6 || bits == 8,
            "affine quantization supports 2, 3, 4, 5, 6 and 8 bits, not " + std::to_string(bits));
      check(groupSize == 32 || groupSize == 64 || groupSize == 128,
            "affine quantization supports group sizes 32, 64 and 128, not " + std::to_string(groupSize));
      return;
    case QuantizationMode::mxfp4:
    case QuantizationMode::mxfp8:
    case QuantizationMode::nvfp4:
      check(groupSize == defaultGroupSize(mode) && bits == defaultBits(mode),
            quantizationModeName(mode) + " quantization needs group size " + std::to_string(defaultGroupSize(mode)) +
                " and " + std::to_string(defaultBits(mode)) + " bits");
      return;
  }
}

at::Tensor decodeBytes(const at::Tensor& bytes, Dtype format) {
  return computeTensor(wrap(bytes.to(at::kByte), format));
}

// Nearest e2m1 code of each value (ties to the even code, saturating at 6); a
// value that rounds to zero takes the positive zero code.
at::Tensor encodeE2M1(const at::Tensor& values) {
  const at::Tensor codes =
      detail::tensor(wrap(values.to(at::kFloat).contiguous()).astype(Dtype::float4e2m1)).to(at::kLong);
  return at::where(codes.eq(8), at::zeros_like(codes), codes);
}

at::Tensor grouped(const at::Tensor& w, int groupSize) {
  auto shape = w.sizes().vec();
  check(!shape.empty() && shape.back() % groupSize == 0,
        "the last axis (" + std::to_string(shape.empty() ? 0 : shape.back()) +
            ") must be a multiple of the group size " + std::to_string(groupSize));
  shape.back() /= groupSize;
  shape.push_back(groupSize);
  return w.reshape(shape);
}

at::Tensor floatingContiguous(const Array& a) {
  const at::Tensor t = computeTensor(a);
  const bool floating =
      t.scalar_type() == at::kFloat || t.scalar_type() == at::kBFloat16 || t.scalar_type() == at::kHalf;
  return floating ? t.contiguous() : t.to(at::kFloat).contiguous();
}

Dtype scaleTypeFor(Dtype input) {
  return input == Dtype::float32 || input == Dtype::bfloat16 || input == Dtype::float16 ? input : Dtype::float32;
}

}  // namespace

std::string quantizationModeName(QuantizationMode mode) {
  switch (mode) {
    case QuantizationMode::affine: return "affine";
    case QuantizationMode::mxfp4: return "mxfp4";
    case QuantizationMode::mxfp8: return "mxfp8";
    case QuantizationMode::nvfp4: return "nvfp4";
  }
  return "affine";
}

std::optional<QuantizationMode> quantizationModeFromName(const std::string& name) {
  for (auto mode :
       {QuantizationMode::affine, QuantizationMode::mxfp4, QuantizationMode::mxfp8, QuantizationMode::nvfp4})
    if (quantizationModeName(mode) == name) return mode;
  return std::nullopt;
}

int defaultGroupSize(QuantizationMode mode) {
  switch (mode) {
    case QuantizationMode::affine: return 64;
    case QuantizationMode::mxfp4:
    case QuantizationMode::mxfp8: return 32;
    case QuantizationMode::nvfp4: return 16;
  }
  return 64;
}

int defaultBits(QuantizationMode mode) { return mode == QuantizationMode::mxfp8 ? 8 : 4; }

Array packBits(const Array& codes, int bits) {
  const at::Tensor c = computeTensor(codes).to(at::kLong);
  const std::int64_t count = c.size(-1);
  check(count * bits % 32 == 0, "packing " + std::to_string(count) + " codes of " + std::to_string(bits) +
                                    " bits does not fill whole 32-bit words");
  const std::int64_t wordCount = count * bits / 32;
  const at::Tensor rows = c.reshape({-1, count}).bitwise_and((std::int64_t(1) << bits) - 1);
  const at::Tensor position = at::arange(count, at::kLong) * bits;
  const at::Tensor word = position.div(32, "floor");
  const at::Tensor offset = position.remainder(32);
  // The low part of each code lands in its word; the part past bit 31 (only
  // for widths that straddle) lands in the next one. Bits never overlap, so
  // adding is the same as or-ing.
  at::Tensor words = at::zeros({rows.size(0), wordCount + 1}, at::kLong);
  words.scatter_add_(1, word.expand_as(rows).contiguous(),
                     rows.bitwise_left_shift(offset).bitwise_and(std::int64_t(0xFFFFFFFF)));
  words.scatter_add_(1, (word + 1).expand_as(rows).contiguous(), rows.bitwise_right_shift(32 - offset));
  auto shape = c.sizes().vec();
  shape.back() = wordCount;
  return wrap(words.slice(1, 0, wordCount).to(at::kInt).reshape(shape), Dtype::uint32);
}

Array unpackBits(const Array& words, int bits) {
  const at::Tensor w = computeTensor(words.astype(Dtype::uint32)).to(at::kLong);
  const std::int64_t wordCount = w.size(-1);
  const std::int64_t count = wordCount * 32 / bits;
  const at::Tensor rows = at::constant_pad_nd(w.reshape({-1, wordCount}), {0, 1});
  const at::Tensor position = at::arange(count, at::kLong) * bits;
  const at::Tensor word = position.div(32, "floor");
  const at::Tensor offset = position.remainder(32);
  const at::Tensor low = rows.index_select(1, word).bitwise_right_shift(offset);
  const at::Tensor high = rows.index_select(1, word + 1).bitwise_left_shift(32 - offset);
  const at::Tensor codes = (low.bitwise_or(high)).bitwise_and((std::int64_t(1) << bits) - 1);
  auto shape = w.sizes().vec();
  shape.back() = count;
  return wrap(codes.to(at::kInt).reshape(shape));
}

QuantizedArrays quantize(const Array& w, int groupSize, int bits, QuantizationMode mode,
                         std::optional<Array> globalScale) {
  checkModeParameters(groupSize, bits, mode);
  check(w.ndim() >= 1, "quantize needs an array of rank 1 or more");
  const at::Tensor values = grouped(computeTensor(w).to(at::kFloat), groupSize);
  auto outerShape = values.sizes().vec();
  outerShape.pop_back();

  switch (mode) {
    case QuantizationMode::affine: {
      const Dtype scaleType = scaleTypeFor(w.dtype());
      const double levels = double((1 << bits) - 1);
      const at::Tensor high = values.amax(-1, true), low = values.amin(-1, true);
      // Scale and bias are stored in the input's type; codes are chosen
      // against the stored values so dequantisation sees what was used.
      const at::Tensor scale =
          computeTensor(wrap(((high - low) / levels).clamp_min(1e-7)).astype(scaleType)).to(at::kFloat);
      const at::Tensor bias = computeTensor(wrap(low.clone()).astype(scaleType)).to(at::kFloat);
      const at::Tensor codes = ((values - bias) / scale).round().clamp(0, levels).to(at::kInt);
      auto codeShape = values.sizes().vec();
      codeShape.pop_back();
      codeShape.back() *= groupSize;
      return {packBits(wrap(codes.reshape(codeShape)), bits), wrap(scale.squeeze(-1)).astype(scaleType),
              wrap(bias.squeeze(-1)).astype(scaleType)};
    }
    case QuantizationMode::mxfp4:
    case QuantizationMode::mxfp8: {
      // One shared power of two per group, placed so the group's largest
      // magnitude lands in the element format's top binade.
      const int elementTopExponent = mode == QuantizationMode::mxfp4 ? 2 : 8;
      const at::Tensor amax = values.abs().amax(-1, true);
      const at::Tensor exponent =
          at::where(amax.gt(0), amax.log2().floor() - elementTopExponent, at::full_like(amax, -127)).clamp(-127, 127);
      const at::Tensor scaled = values / exponent.exp2();
      at::Tensor codes;
      if (mode == QuantizationMode::mxfp4) {
        codes = encodeE2M1(scaled);
      } else {
        codes = detail::tensor(wrap(scaled.clone()).astype(Dtype::float8e4m3)).to(at::kLong);
      }
      auto codeShape = values.sizes().vec();
      codeShape.pop_back();
      codeShape.back() *= groupSize;
      const at::Tensor scaleBytes = (exponent + 127).squeeze(-1).to(at::kByte);
      return {packBits(wrap(codes.reshape(codeShape)), bits), wrap(scaleBytes), std::nullopt};
    }
    case QuantizationMode::nvfp4: {
      const float global = globalScale ? globalScale->astype(Dtype::float32).item<float>() : 1.0f;
      const at::Tensor amax = values.abs().amax(-1, true);
      const Array scaleFp8 = wrap((amax / 6.0 / global).contiguous()).astype(Dtype::float8e4m3);
      const at::Tensor scale = computeTensor(scaleFp8) * global;
      const at::Tensor safe = at::where(scale.gt(0), scale, at::ones_like(scale));
      const at::Tensor codes = at::where(scale.gt(0), encodeE2M1(values / safe), at::zeros_like(values, at::kLong));
      auto codeShape = values.sizes().vec();
      codeShape.pop_back();
      codeShape.back() *= groupSize;
      return {packBits(wrap(codes.reshape(codeShape)), bits), wrap(detail::tensor(scaleFp8).squeeze(-1)), std::nullopt};
    }
  }
  throw QuantizationError("unknown quantization mode");
}

Array dequantize(const Array& wq, const Array& scales, const std::optional<Array>& biases, int groupSize, int bits,
                 QuantizationMode mode, std::optional<Array> globalScale, std::optional<Dtype> dtype) {
  checkModeParameters(groupSize, bits, mode);
  const at::Tensor codes = detail::tensor(unpackBits(wq, bits)).to(at::kLong);
  check(codes.size(-1) == scales.dim(-1) * groupSize, "packed data holds " + std::to_string(codes.size(-1)) +
                                                          " elements per row but the scales cover " +
                                                          std::to_string(scales.dim(-1) * groupSize));
  const at::Tensor groupedCodes = grouped(codes, groupSize);
  at::Tensor values;
  Dtype resultType = Dtype::float16;
  switch (mode) {
    case QuantizationMode::affine: {
      check(biases.has_value(), "affine dequantization needs biases");
      const at::Tensor s = computeTensor(scales).to(at::kFloat).unsqueeze(-1);
      const at::Tensor b = computeTensor(*biases).to(at::kFloat).unsqueeze(-1);
      values = groupedCodes.to(at::kFloat) * s + b;
      resultType = scales.dtype();
      break;
    }
    case QuantizationMode::mxfp4:
    case QuantizationMode::mxfp8: {
      const at::Tensor s = decodeBytes(computeTensor(scales), Dtype::float8e8m0).unsqueeze(-1);
      const at::Tensor elements =
          decodeBytes(groupedCodes, mode == QuantizationMode::mxfp4 ? Dtype::float4e2m1 : Dtype::float8e4m3);
      values = elements * s;
      break;
    }
    case QuantizationMode::nvfp4: {
      const float global = globalScale ? globalScale->astype(Dtype::float32).item<float>() : 1.0f;
      const at::Tensor s = decodeBytes(computeTensor(scales), Dtype::float8e4m3).unsqueeze(-1) * global;
      values = decodeBytes(groupedCodes, Dtype::float4e2m1) * s;
      break;
    }
  }
  return wrap(values.flatten(-2)).astype(dtype.value_or(resultType));
}

Array quantizedMatmulReference(const Array& x, const Array& wq, const Array& scales, const std::optional<Array>& biases,
                               bool transpose, int groupSize, int bits, QuantizationMode mode) {
  const Dtype computeType = x.dtype() == Dtype::float16 ? Dtype::float32 : x.dtype();
  const Array w = dequantize(wq, scales, biases, groupSize, bits, mode, std::nullopt, computeType);
  return matmul(x.astype(computeType), transpose ? swapAxes(w, -1, -2) : w).astype(x.dtype());
}

namespace {

// Products against a batch of packed matrices (a quantised key-value cache)
// read the packed words in place; returns nothing where the inputs need the
// reference (which also reports malformed ones).
std::optional<Array> batchedProduct(const Array& x, const Array& wq, const Array& scales, const Array& biases,
                                    bool transpose, int groupSize, int bits) {
  if (!detail::avx512Supported() || wq.ndim() <= 2 || x.ndim() < 2 || bits < 2 || bits > 8 ||
      (groupSize != 32 && groupSize != 64 && groupSize != 128) || wq.dim(-1) * 32 % bits != 0)
    return std::nullopt;
  if (x.dtype() != Dtype::float32 && x.dtype() != Dtype::bfloat16 && x.dtype() != Dtype::float16) return std::nullopt;
  const std::int64_t columns = wq.dim(-1) * 32 / bits;
  if (columns % groupSize != 0 || x.dim(-1) != (transpose ? columns : wq.dim(-2))) return std::nullopt;
  Shape groupShape = wq.shape();
  groupShape.back() = columns / groupSize;
  if (scales.shape() != groupShape || biases.shape() != groupShape) return std::nullopt;
  at::Tensor input = computeTensor(x).to(at::kFloat), packed = detail::tensor(wq);
  at::Tensor scaleValues = computeTensor(scales).to(at::kFloat), biasValues = computeTensor(biases).to(at::kFloat);
  if (packed.scalar_type() != at::kInt || packed.stride(-1) != 1) return std::nullopt;
  const std::int64_t rank = std::max(input.dim(), packed.dim()), batchAxes = rank - 2;
  while (input.dim() < rank) input = input.unsqueeze(0);
  while (packed.dim() < rank) {
    packed = packed.unsqueeze(0);
    scaleValues = scaleValues.unsqueeze(0);
    biasValues = biasValues.unsqueeze(0);
  }
  // Batch axes along which only x varies (query heads sharing a key-value
  // head) join x's rows, so each packed matrix is read once for all of them.
  std::vector<std::int64_t> kept, folded, keptSizes;
  for (std::int64_t axis = 0; axis < batchAxes; ++axis) {
    const std::int64_t xs = input.size(axis), ws = packed.size(axis);
    if (xs != ws && xs != 1 && ws != 1) return std::nullopt;
    if (ws == 1 && xs > 1) {
      folded.push_back(axis);
    } else {
      kept.push_back(axis);
      keptSizes.push_back(std::max(xs, ws));
    }
  }
  std::vector<std::int64_t> order = kept, foldedSizes;
  order.insert(order.end(), folded.begin(), folded.end());
  order.push_back(batchAxes);
  order.push_back(batchAxes + 1);
  std::int64_t foldedRows = 1;
  for (const std::int64_t axis : folded) {
    foldedSizes.push_back(input.size(axis));
    foldedRows *= input.size(axis);
  }
  std::vector<std::int64_t> rowsShape;
  for (const std::int64_t axis : kept) rowsShape.push_back(input.size(axis));
  rowsShape.push_back(foldedRows * input.size(-2));
  rowsShape.push_back(input.size(-1));
  const at::Tensor rows = input.permute(order).contiguous().reshape(rowsShape);
  for (auto axis = folded.rbegin(); axis != folded.rend(); ++axis) {
    packed = packed.select(*axis, 0);
    scaleValues = scaleValues.select(*axis, 0);
    biasValues = biasValues.select(*axis, 0);
  }
  const at::Tensor product = detail::batchedAffineQuantizedMatmul(rows, packed, scaleValues.contiguous(),
                                                                  biasValues.contiguous(), keptSizes, transpose,
                                                                  groupSize, bits);
  // [kept..., folded rows · M, N] back to the broadcast batch axes in order.
  std::vector<std::int64_t> unfolded = keptSizes;
  unfolded.insert(unfolded.end(), foldedSizes.begin(), foldedSizes.end());
  unfolded.push_back(input.size(-2));
  unfolded.push_back(product.size(-1));
  std::vector<std::int64_t> inverse(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) inverse[std::size_t(order[i])] = std::int64_t(i);
  const at::Tensor out = product.reshape(unfolded).permute(inverse);
  return wrap(out).astype(x.dtype());
}

}  // namespace

Array quantizedMatmul(const Array& x, const Array& wq, const Array& scales, const std::optional<Array>& biases,
                      bool transpose, int groupSize, int bits, QuantizationMode mode) {
  // The packed-word kernel computes outside autograd: an input that needs a
  // gradient (training adapters over quantised layers) takes the
  // differentiable reference.
  const bool tracked = at::GradMode::is_enabled() && detail::tensor(x).requires_grad();
  const bool direct = !tracked && mode == QuantizationMode::affine && transpose && (bits == 4 || bits == 8) &&
                      wq.ndim() == 2 && biases.has_value() && x.ndim() >= 1 && x.dim(-1) == wq.dim(-1) * 32 / bits &&
                      (x.dtype() == Dtype::float32 || x.dtype() == Dtype::bfloat16 || x.dtype() == Dtype::float16);
  if (!direct) {
    if (!tracked && mode == QuantizationMode::affine && biases)
      if (std::optional<Array> out = batchedProduct(x, wq, scales, *biases, transpose, groupSize, bits)) return *out;
    return quantizedMatmulReference(x, wq, scales, biases, transpose, groupSize, bits, mode);
  }
  checkModeParameters(groupSize, bits, mode);
  // The kernel indexes scales and biases by row and group: their shapes must
  // match the packed matrix exactly.
  const Shape groupShape{wq.dim(0), x.dim(-1) / groupSize};
  check(scales.shape() == groupShape && biases->shape() == groupShape,
        "scales and biases must have shape [" + std::to_string(groupShape[0]) + ", " + std::to_string(groupShape[1]) +
            "] for this packed matrix");
  const at::Tensor input = computeTensor(x);
  const std::int64_t k = input.size(-1);
  const at::Tensor rows = input.reshape({-1, k}).contiguous();
  at::Tensor out = detail::affineQuantizedMatmul(rows, detail::tensor(wq).contiguous(), floatingContiguous(scales),
                                                 floatingContiguous(*biases), groupSize, bits);
  auto shape = input.sizes().vec();
  shape.back() = wq.dim(0);
  return wrap(out.reshape(shape).to(input.scalar_type()));
}

Array gatherQuantizedMatmul(const Array& x, const Array& wq, const Array& scales, const std::optional<Array>& biases,
                            const std::optional<Array>& lhsIndices, const std::optional<Array>& rhsIndices,
                            bool transpose, int groupSize, int bits, QuantizationMode mode, bool /*sortedIndices*/) {
  // Gathering the packed rows of the chosen entries reads only those
  // experts' weights.
  auto gathered = [](const Array& a, const std::optional<Array>& indices) {
    if (!indices) return a;
    return take(a.reshape({-1, a.dim(-2), a.dim(-1)}), *indices, 0);
  };
  const std::optional<Array> pickedBiases = biases ? std::optional<Array>(gathered(*biases, rhsIndices)) : std::nullopt;
  return quantizedMatmulReference(gathered(x, lhsIndices), gathered(wq, rhsIndices), gathered(scales, rhsIndices),
                                  pickedBiases, transpose, groupSize, bits, mode);
}

}  // namespace nd
