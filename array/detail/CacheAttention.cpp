#include "array/detail/CacheAttention.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "array/detail/Avx512.h"

namespace nd::detail {
namespace {

// Stretches of positions: long enough that a thread streams its keys and
// values, short enough that the scores of all query rows stay in the
// core's cache and that every thread gets several.
constexpr std::int64_t minStretch = 64, maxStretch = 512, stretchesPerThread = 4;

struct Shapes {
  std::int64_t batch, kvHeads, repeats, queries, positions, headSize, valueSize;
  std::int64_t rows() const { return repeats * queries; }
};

// What one stretch leaves for the merge, per query row: the running maximum,
// the sum of exponentials under it, and the weighted values under it.
struct Partials {
  std::vector<float> maxima, sums, values;
};

}  // namespace

at::Tensor cacheAttention(const at::Tensor& q, const at::Tensor& keys, const at::Tensor& values,
                          const std::optional<at::Tensor>& mask, bool causal, const std::optional<at::Tensor>& sinks) {
  const Shapes shape{q.size(0),    keys.size(1), q.size(1) / keys.size(1), q.size(2),
                     keys.size(2), q.size(3),    values.size(3)};
  const std::int64_t rows = shape.rows(), groups = shape.batch * shape.kvHeads;
  const std::int64_t wanted = std::max<std::int64_t>(1, stretchesPerThread * at::get_num_threads() / groups);
  std::int64_t stretch = std::clamp((shape.positions + wanted - 1) / wanted, minStretch, maxStretch);
  const std::int64_t stretches = std::max<std::int64_t>(1, (shape.positions + stretch - 1) / stretch);
  stretch = std::max<std::int64_t>(1, (shape.positions + stretches - 1) / stretches);

  const float lowest = std::numeric_limits<float>::lowest();
  const float* queries = q.data_ptr<float>();
  const auto* keyBytes = static_cast<const char*>(keys.data_ptr());
  const auto* valueBytes = static_cast<const char*>(values.data_ptr());
  const std::int64_t keyElement = keys.element_size(), valueElement = values.element_size();
  const float* maskValues = mask ? mask->data_ptr<float>() : nullptr;
  const auto maskStrides = mask ? mask->strides().vec() : std::vector<std::int64_t>{};

  // One slot per (batch, key-value head, stretch).
  const std::int64_t items = groups * stretches;
  Partials partials{std::vector<float>(std::size_t(items * rows)), std::vector<float>(std::size_t(items * rows)),
                    std::vector<float>(std::size_t(items * rows * shape.valueSize))};

  at::parallel_for(0, items, 1, [&](std::int64_t firstItem, std::int64_t endItem) {
    std::vector<float> scores(std::size_t(rows * stretch)), row(std::size_t(std::max(shape.headSize, shape.valueSize)));
    for (std::int64_t item = firstItem; item < endItem; ++item) {
      const std::int64_t group = item / stretches, b = group / shape.kvHeads, h = group % shape.kvHeads;
      const std::int64_t begin = item % stretches * stretch, end = std::min(shape.positions, begin + stretch);
      const std::int64_t count = end - begin;
      float* maxima = partials.maxima.data() + item * rows;
      float* sums = partials.sums.data() + item * rows;
      float* out = partials.values.data() + item * rows * shape.valueSize;
      std::fill(out, out + rows * shape.valueSize, 0.0f);
      if (count <= 0) {
        std::fill(maxima, maxima + rows, lowest);
        std::fill(sums, sums + rows, 0.0f);
        continue;
      }
      // The query rows of this key-value head are contiguous: repeat r, query i at row r·L + i.
      const float* groupQueries = queries + group * rows * shape.headSize;
      const char* keyBase = keyBytes + (b * keys.stride(0) + h * keys.stride(1)) * keyElement;
      for (std::int64_t j = 0; j < count; ++j) {
        widenRow(keyBase + (begin + j) * keys.stride(2) * keyElement, keys.scalar_type(), shape.headSize, row.data());
        for (std::int64_t r = 0; r < rows; ++r)
          scores[std::size_t(r * stretch + j)] = dot(groupQueries + r * shape.headSize, row.data(), shape.headSize);
      }
      for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t repeat = r / shape.queries, i = r % shape.queries;
        float* rowScores = scores.data() + r * stretch;
        if (maskValues) {
          const float* rowMask = maskValues + b * maskStrides[0] + h * maskStrides[1] + repeat * maskStrides[2] +
                                 i * maskStrides[3];
          for (std::int64_t j = 0; j < count; ++j) rowScores[j] += rowMask[(begin + j) * maskStrides[4]];
        }
        if (causal) {
          const std::int64_t lastVisible = shape.positions - shape.queries + i;
          for (std::int64_t j = std::max<std::int64_t>(0, lastVisible + 1 - begin); j < count; ++j) rowScores[j] = lowest;
        }
        const float top = *std::max_element(rowScores, rowScores + count);
        if (top == -std::numeric_limits<float>::infinity()) {
          // Every position of this stretch is masked out: it adds nothing.
          std::fill(rowScores, rowScores + count, 0.0f);
          maxima[r] = top;
          sums[r] = 0;
          continue;
        }
        float total = 0;
        for (std::int64_t j = 0; j < count; ++j) total += (rowScores[j] = std::exp(rowScores[j] - top));
        maxima[r] = top;
        sums[r] = total;
      }
      const char* valueBase = valueBytes + (b * values.stride(0) + h * values.stride(1)) * valueElement;
      for (std::int64_t j = 0; j < count; ++j) {
        widenRow(valueBase + (begin + j) * values.stride(2) * valueElement, values.scalar_type(), shape.valueSize,
                 row.data());
        for (std::int64_t r = 0; r < rows; ++r)
          addScaled(out + r * shape.valueSize, scores[std::size_t(r * stretch + j)], row.data(), shape.valueSize);
      }
    }
  });

  // Merging the stretches of each query row under their common maximum.
  at::Tensor result = at::empty({shape.batch, shape.kvHeads * shape.repeats, shape.queries, shape.valueSize},
                                q.options());
  float* merged = result.data_ptr<float>();
  const float* sinkLogits = sinks ? sinks->data_ptr<float>() : nullptr;
  at::parallel_for(0, groups * rows, 1, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t index = first; index < last; ++index) {
      const std::int64_t group = index / rows, r = index % rows;
      const std::int64_t head = group % shape.kvHeads * shape.repeats + r / shape.queries;
      float top = sinkLogits ? sinkLogits[head] : lowest;
      for (std::int64_t s = 0; s < stretches; ++s) top = std::max(top, partials.maxima[std::size_t((group * stretches + s) * rows + r)]);
      float total = sinkLogits ? std::exp(sinkLogits[head] - top) : 0.0f;
      float* out = merged + index * shape.valueSize;
      std::fill(out, out + shape.valueSize, 0.0f);
      for (std::int64_t s = 0; s < stretches; ++s) {
        const std::int64_t slot = (group * stretches + s) * rows + r;
        const float weight = std::exp(partials.maxima[std::size_t(slot)] - top);
        total += weight * partials.sums[std::size_t(slot)];
        addScaled(out, weight, partials.values.data() + slot * shape.valueSize, shape.valueSize);
      }
      for (std::int64_t d = 0; d < shape.valueSize; ++d) out[d] /= total;
    }
  });
  return result;
}

}  // namespace nd::detail
