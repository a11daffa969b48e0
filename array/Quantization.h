// Group-wise quantisation of matrices and the products that read them.
//
// A matrix is quantised along its last axis in groups of `groupSize`
// elements. The packed result holds the elements' codes as a little-endian
// bit stream, LSB first, in uint32 words (stored as int32, see Dtype.h):
// element i of a row occupies bits [i*bits, (i+1)*bits) of the row's stream,
// so with 3, 5 or 6 bits an element may straddle two words. A row of K
// elements packs into K*bits/32 words.
//
// Modes:
//   affine  bits 2, 3, 4, 5, 6 or 8; groups of 32, 64 or 128. Per group a
//           scale and a bias in the input's type: w ~ code * scale + bias.
//   mxfp4   4-bit floats (e2m1), groups of 32, one power-of-two scale per
//           group as an e8m0 byte (uint8); no biases.
//   mxfp8   8-bit floats (e4m3), groups of 32, e8m0 scales; no biases.
//   nvfp4   4-bit floats (e2m1), groups of 16, one e4m3 scale byte per group
//           (uint8), with an optional float32 global scale; no biases.
//
// All functions are pure; they may be called from any thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "array/Array.h"

namespace nd {

enum class QuantizationMode { affine, mxfp4, mxfp8, nvfp4 };

/// "affine", "mxfp4", "mxfp8", "nvfp4", and back (nullopt for other names).
std::string quantizationModeName(QuantizationMode mode);
std::optional<QuantizationMode> quantizationModeFromName(const std::string& name);

/// A group size or bit width the mode does not take, or a shape that does
/// not divide into groups.
class QuantizationError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct QuantizedArrays {
  Array wq;                     // packed codes, uint32, [..., K*bits/32]
  Array scales;                 // [..., K/groupSize]
  std::optional<Array> biases;  // affine only, [..., K/groupSize]
};

/// The group size and bits a mode uses when the caller gives none.
int defaultGroupSize(QuantizationMode mode);
int defaultBits(QuantizationMode mode);

/// Quantises w along its last axis. `globalScale` applies to nvfp4 only.
QuantizedArrays quantize(const Array& w, int groupSize = 64, int bits = 4,
                         QuantizationMode mode = QuantizationMode::affine,
                         std::optional<Array> globalScale = std::nullopt);

/// Rebuilds the matrix; the result has `dtype` when given, else the scales'
/// type (float16 for the floating modes, whose scales are bytes).
Array dequantize(const Array& wq, const Array& scales, const std::optional<Array>& biases, int groupSize = 64,
                 int bits = 4, QuantizationMode mode = QuantizationMode::affine,
                 std::optional<Array> globalScale = std::nullopt, std::optional<Dtype> dtype = std::nullopt);

/// x @ W^T (transpose true) or x @ W (transpose false), W being the quantised
/// matrix. Leading axes broadcast as in matmul. The result has x's type.
/// Affine 4- and 8-bit matrices of rank 2 taken transposed run on a kernel
/// that reads the packed words directly, and so do affine matrices with batch
/// axes (a quantised key-value cache), either way round; every other case
/// dequantises first.
Array quantizedMatmul(const Array& x, const Array& wq, const Array& scales, const std::optional<Array>& biases,
                      bool transpose = true, int groupSize = 64, int bits = 4,
                      QuantizationMode mode = QuantizationMode::affine);

/// quantizedMatmul with the batch entries of x and of the quantised matrix
/// picked by index (see gatherMM): the product of experts chosen per token.
Array gatherQuantizedMatmul(const Array& x, const Array& wq, const Array& scales, const std::optional<Array>& biases,
                            const std::optional<Array>& lhsIndices, const std::optional<Array>& rhsIndices,
                            bool transpose = true, int groupSize = 64, int bits = 4,
                            QuantizationMode mode = QuantizationMode::affine, bool sortedIndices = false);

/// The same product, always by dequantising first: the reference the fast
/// kernel is checked against.
Array quantizedMatmulReference(const Array& x, const Array& wq, const Array& scales, const std::optional<Array>& biases,
                               bool transpose = true, int groupSize = 64, int bits = 4,
                               QuantizationMode mode = QuantizationMode::affine);

/// Packs codes (integers in [0, 2^bits)) along the last axis into uint32
/// words, and unpacks them again; exposed for code that reads packed data
/// itself.
Array packBits(const Array& codes, int bits);
Array unpackBits(const Array& words, int bits);

}  // namespace nd
