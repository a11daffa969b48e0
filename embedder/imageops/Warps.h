// Perspective transforms and warps of images: homographies from four point
// pairs, 3 × 3 inverses, a bilinear perspective warp with clamp-to-edge
// sampling, and bicubic warp tap tables: for a set of destination-to-source
// transforms (trials), the 16 source samples and weights of every
// destination pixel, computed once on all CPU cores and applied to whole
// batches of images by gathers.
//
// Coordinates are pixel indices (x the column, y the row). A 3 × 3 matrix is
// nine numbers in row-major order. Singular systems are no failure: the
// solvers answer the identity. Violated limits are reported with
// std::invalid_argument. Everything is callable from any thread; the
// perspective warp's coordinate grids are cached for the process under one
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "array/Array.h"

namespace embedder::imageops {

using Point = std::vector<float>;  // [x, y, ...]

std::array<double, 9> getPerspectiveTransformD(const std::vector<Point>& src, const std::vector<Point>& dst);
std::array<float, 9> getPerspectiveTransform(const std::vector<Point>& src, const std::vector<Point>& dst);
/// Gauss–Jordan elimination with partial pivoting; nothing when a pivot is
/// not above 1e-12 in size.
std::optional<std::vector<double>> gaussianElimination(std::vector<std::vector<double>> a, const std::vector<double>& b);
std::array<double, 9> invertMatrix3x3D(const std::vector<double>& m);
std::array<float, 9> invertMatrix3x3(const std::vector<float>& m);

/// image [H, W, C]; forwardMatrix maps source to destination. Each output
/// pixel samples the source bilinearly at the inverse-mapped position,
/// clamped to the edge. Output widths must stay below 65536.
nd::Array perspectiveWarp(const nd::Array& image, const std::vector<float>& forwardMatrix, std::int64_t outHeight,
                          std::int64_t outWidth);

/// Tap t = 4·j + k reads source row offset j − 1 and column offset k − 1
/// around the base sample; entry p of each tap belongs to destination pixel
/// p = (trial · height + y) · width + x.
struct WarpTapTableHost {
  std::vector<std::vector<std::int32_t>> indices;  // 16 × P
  std::vector<std::vector<float>> weights;         // 16 × P
};

struct WarpTapTable {
  std::vector<nd::Array> indices;  // 16 × [P] int32
  std::vector<nd::Array> weights;  // 16 × [P, 1] float32
  std::int64_t trials = 0;
  std::int64_t height = 0;
  std::int64_t width = 0;
};

/// The cubic-convolution weights (a = −0.75) of a fraction t in [0, 1).
std::array<double, 4> cubicWeights(double t);

/// With `quantizeLikeCV2`, source positions are rounded to 1/32 pixel in
/// fixed point first. `sourceIsTrialStacked`: trial i reads the i-th source
/// image of a stack, else all trials read one shared image.
WarpTapTableHost buildBicubicWarpTapsHost(const std::vector<std::vector<double>>& dstToSrc, std::int64_t height,
                                          std::int64_t width, bool sourceIsTrialStacked, bool quantizeLikeCV2);
WarpTapTable buildBicubicWarpTable(const std::vector<std::vector<double>>& dstToSrc, std::int64_t height,
                                   std::int64_t width, bool sourceIsTrialStacked, bool quantizeLikeCV2);
/// source [N, S, C] → [N, P, C].
nd::Array applyWarpTable(const nd::Array& source, const WarpTapTable& table);

}  // namespace embedder::imageops
