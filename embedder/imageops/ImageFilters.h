// 2-D filters of single-channel float images: correlation with a kernel
// (not flipped, anchored at row kh/2 and column kw/2), Sobel gradients
// (3 × 3, unscaled) and Gaussian blur, batched ([B, H, W]) with a choice of
// border, or for one image ([H, W]) with zero borders; and the reflect-101
// index rule and padding that the warps share.
//
// Pure functions, callable from any thread; results are arrays of the input
// batch's shape. Violated limits (ranks, kernel sizes, sigma 0) are reported
// with std::invalid_argument.
#pragma once

#include <cstdint>

#include "array/Array.h"

namespace embedder::imageops {

/// zero: pad with zeros; reflect101: reflect about the edge pixel without
/// repeating it (… c b | a b c d | c b …).
enum class BorderMode2D { zero, reflect101 };

/// The reflect-101 image of i in 0 ..< n (n ≥ 1), folded in constant time.
std::int64_t reflect101Index(std::int64_t i, std::int64_t n);

/// Axis 1 grown by top + bottom and axis 2 by left + right, filled by
/// reflect-101 (rank ≥ 3).
nd::Array reflectPad101(const nd::Array& x, std::int64_t top, std::int64_t bottom, std::int64_t left,
                        std::int64_t right);

struct Gradients {
  nd::Array dx;  // positive where brightness rises to the right
  nd::Array dy;  // positive where it rises downward
};

nd::Array batchedFilter2D(const nd::Array& batch, const nd::Array& kernel, BorderMode2D border);
Gradients batchedSobelGradients(const nd::Array& batch, BorderMode2D border);
/// Kernel exp(−(dx² + dy²) / (2σ²)) over size × size offsets, normalised in
/// double precision.
nd::Array batchedGaussianBlur(const nd::Array& batch, int kernelSize, float sigma, BorderMode2D border);

nd::Array filter2D(const nd::Array& image, const nd::Array& kernel);
Gradients sobelGradients(const nd::Array& image);
/// `kernelSize` must be odd; the kernel is normalised in single precision.
nd::Array gaussianBlur(const nd::Array& image, int kernelSize, float sigma);

}  // namespace embedder::imageops
