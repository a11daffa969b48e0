#include "array/detail/BatchedQuantizedKernels.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "array/detail/Avx512.h"

namespace nd::detail {
namespace {

// Rows of W a work item takes: enough to stream, few enough that every
// thread gets several items.
constexpr std::int64_t minRowsPerItem = 32, maxRowsPerItem = 512, itemsPerThread = 4;
// The most float32 values the untransposed product keeps in per-stretch
// sums (64 MB).
constexpr std::int64_t maxPartialFloats = std::int64_t(16) << 20;

// Element offsets of each flattened batch entry in a tensor whose leading
// axes broadcast to `batchShape`.
std::vector<std::int64_t> batchOffsets(const at::Tensor& t, at::IntArrayRef batchShape) {
  std::vector<std::int64_t> shape(batchShape.begin(), batchShape.end());
  shape.push_back(t.size(-2));
  shape.push_back(t.size(-1));
  const at::Tensor view = t.expand(shape);
  std::int64_t entries = 1;
  for (const std::int64_t size : batchShape) entries *= size;
  std::vector<std::int64_t> offsets(std::size_t(entries), 0);
  for (std::int64_t entry = 0; entry < entries; ++entry) {
    std::int64_t rest = entry, offset = 0;
    for (std::int64_t axis = std::int64_t(batchShape.size()) - 1; axis >= 0; --axis) {
      offset += rest % batchShape[std::size_t(axis)] * view.stride(axis);
      rest /= batchShape[std::size_t(axis)];
    }
    offsets[std::size_t(entry)] = offset;
  }
  return offsets;
}

// One packed row of `count` codes, unpacked and scaled to float32. The width
// is a template argument so that whole-word widths compile to plain shifts.
template <int bits>
void unpackRow(const std::uint32_t* words, const float* scales, const float* biases, std::int64_t count,
               int groupSize, float* out) {
  constexpr std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
  for (std::int64_t group = 0; group * groupSize < count; ++group) {
    const float scale = scales[group], bias = biases[group];
    const std::int64_t end = std::min(count, (group + 1) * groupSize);
    for (std::int64_t e = group * groupSize; e < end; ++e) {
      const std::int64_t position = e * bits, word = position >> 5, shift = position & 31;
      std::uint64_t pair = words[word];
      if (32 % bits != 0 && shift + bits > 32) pair |= std::uint64_t(words[word + 1]) << 32;
      out[e] = float((pair >> shift) & mask) * scale + bias;
    }
  }
}

using UnpackRow = void (*)(const std::uint32_t*, const float*, const float*, std::int64_t, int, float*);

UnpackRow unpackerFor(int bits) {
  switch (bits) {
    case 2: return unpackRow<2>;
    case 3: return unpackRow<3>;
    case 4: return unpackRow<4>;
    case 5: return unpackRow<5>;
    case 6: return unpackRow<6>;
    case 7: return unpackRow<7>;
    default: return unpackRow<8>;
  }
}

}  // namespace

at::Tensor batchedAffineQuantizedMatmul(const at::Tensor& x, const at::Tensor& packed, const at::Tensor& scales,
                                        const at::Tensor& biases, at::IntArrayRef batchShape, bool transpose,
                                        int groupSize, int bits) {
  const std::int64_t m = x.size(-2), rows = packed.size(-2), columns = packed.size(-1) * 32 / bits;
  const std::int64_t n = transpose ? rows : columns, k = transpose ? columns : rows;
  const std::vector<std::int64_t> xAt = batchOffsets(x, batchShape), wAt = batchOffsets(packed, batchShape),
                                  scalesAt = batchOffsets(scales, batchShape), biasesAt = batchOffsets(biases, batchShape);
  const std::int64_t entries = std::int64_t(xAt.size());
  const std::int64_t wanted = std::max<std::int64_t>(1, itemsPerThread * at::get_num_threads() / std::max<std::int64_t>(entries, 1));
  std::int64_t stretch = std::clamp((rows + wanted - 1) / wanted, minRowsPerItem, maxRowsPerItem);
  std::int64_t stretches = std::max<std::int64_t>(1, (rows + stretch - 1) / stretch);
  if (!transpose) {
    // Each stretch's slot holds a whole [M, N] output: large products take
    // fewer, longer stretches so the slots stay within a bounded size.
    const std::int64_t slot = std::max<std::int64_t>(1, entries * m * n);
    stretches = std::clamp<std::int64_t>(maxPartialFloats / slot, 1, stretches);
    stretch = std::max<std::int64_t>(1, (rows + stretches - 1) / stretches);
  }

  const UnpackRow unpack = unpackerFor(bits);
  const float* xData = x.data_ptr<float>();
  const auto* words = reinterpret_cast<const std::uint32_t*>(packed.data_ptr<std::int32_t>());
  const float *scaleData = scales.data_ptr<float>(), *biasData = biases.data_ptr<float>();

  std::vector<std::int64_t> resultShape(batchShape.begin(), batchShape.end());
  resultShape.push_back(m);
  resultShape.push_back(n);
  at::Tensor result = at::zeros(resultShape, x.options());
  float* out = result.data_ptr<float>();
  // Untransposed, each stretch of W's rows adds to every output element: a
  // stretch sums into its own slot, and the slots are added up after.
  std::vector<float> partials(transpose ? 0 : std::size_t(entries * stretches * m * n));

  at::parallel_for(0, entries * stretches, 1, [&](std::int64_t firstItem, std::int64_t endItem) {
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (std::int64_t item = firstItem; item < endItem; ++item) {
      const std::int64_t entry = item / stretches, begin = item % stretches * stretch;
      const std::int64_t end = std::min(rows, begin + stretch);
      const float* xEntry = xData + xAt[std::size_t(entry)];
      const std::int64_t xRowStride = x.stride(-2);
      for (std::int64_t r = begin; r < end; ++r) {
        unpack(words + wAt[std::size_t(entry)] + r * packed.stride(-2),
                  scaleData + scalesAt[std::size_t(entry)] + r * scales.stride(-2),
                  biasData + biasesAt[std::size_t(entry)] + r * biases.stride(-2), columns, groupSize, row.data());
        if (transpose) {
          float* target = out + entry * m * n + r;
          for (std::int64_t i = 0; i < m; ++i) target[i * n] = dot(xEntry + i * xRowStride, row.data(), k);
        } else {
          float* target = partials.data() + item * m * n;
          for (std::int64_t i = 0; i < m; ++i) addScaled(target + i * n, xEntry[i * xRowStride + r], row.data(), n);
        }
      }
    }
  });
  if (!transpose) {
    at::parallel_for(0, entries * m, 1, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t index = first; index < last; ++index) {
        const std::int64_t entry = index / m, i = index % m;
        for (std::int64_t s = 0; s < stretches; ++s)
          addScaled(out + index * n, 1.0f, partials.data() + ((entry * stretches + s) * m + i) * n, n);
      }
    });
  }
  return result;
}

}  // namespace nd::detail
