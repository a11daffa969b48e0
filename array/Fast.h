// Fused operations of model code: scaled dot-product attention, rotary
// position embeddings and normalisations. They compute in float32 and return
// the input's type; they hold no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "array/Array.h"

namespace nd::fast {

/// The mask of an attention call. A boolean mask keeps a score where it is
/// true; any other mask is added to the scores. `causal` lets query i (of L)
/// see keys 0 ... S - L + i. Of `arrays`, only the first is used; an empty
/// list masks nothing.
class MaskMode {
 public:
  enum class Kind { none, causal, array, arrays };

  static MaskMode none() { return MaskMode(Kind::none, {}); }
  static MaskMode causal() { return MaskMode(Kind::causal, {}); }
  static MaskMode array(Array mask) { return MaskMode(Kind::array, {std::move(mask)}); }
  static MaskMode arrays(std::vector<Array> masks) { return MaskMode(Kind::arrays, std::move(masks)); }

  Kind kind() const noexcept { return kind_; }
  const std::vector<Array>& masks() const noexcept { return masks_; }
  /// The mask array that applies, if any (`array`, or the first of `arrays`).
  std::optional<Array> maskArray() const;

 private:
  MaskMode(Kind kind, std::vector<Array> masks) : kind_(kind), masks_(std::move(masks)) {}
  Kind kind_;
  std::vector<Array> masks_;
};

/// softmax(queries · keysᵀ · scale + mask) · values.
/// queries [B, Hq, L, D], keys [B, Hkv, S, D], values [B, Hkv, S, Dv]; Hq a
/// multiple of Hkv, query heads h·n ... h·n + n − 1 sharing key-value head h.
/// `sinks` [Hq] adds one logit per head to every softmax that takes
/// probability but contributes no value. Returns [B, Hq, L, Dv].
/// `forceFused` is accepted for the callers' sake; there is one path.
Array scaledDotProductAttention(const Array& queries, const Array& keys, const Array& values, float scale,
                                const MaskMode& mask, const std::optional<Array>& sinks = std::nullopt,
                                bool forceFused = false);

/// Rotary embedding of the first `dims` channels of x [..., L, D] (axis −2 the
/// positions); other channels pass unchanged. Position p of row i is
/// (offset + i) · scale. Frequencies: base^(−2j/dims) from `base`, or
/// 1/freqs_j from `freqs` (dims/2 values) — exactly one must be given.
/// `traditional` rotates adjacent pairs (2j, 2j+1), otherwise the halves
/// (j, j + dims/2).
Array rope(const Array& x, int dims, bool traditional, std::optional<float> base, float scale, std::int64_t offset,
           const std::optional<Array>& freqs = std::nullopt);
/// The same with one start offset per sequence: `offsets` [B] matches x's
/// leading axis.
Array rope(const Array& x, int dims, bool traditional, std::optional<float> base, float scale, const Array& offsets,
           const std::optional<Array>& freqs = std::nullopt);

/// x / sqrt(mean(x²) + eps) · weight over the last axis.
Array rmsNorm(const Array& x, const std::optional<Array>& weight, float eps);
/// (x − mean) / sqrt(var + eps) · weight + bias over the last axis.
Array layerNorm(const Array& x, const std::optional<Array>& weight, const std::optional<Array>& bias, float eps);

}  // namespace nd::fast
