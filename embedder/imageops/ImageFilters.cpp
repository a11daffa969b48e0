#include "embedder/imageops/ImageFilters.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "array/Ops.h"

namespace embedder::imageops {

using nd::Array;

std::int64_t reflect101Index(std::int64_t i, std::int64_t n) {
  if (n < 1) throw std::invalid_argument("reflect101Index needs a size of at least 1");
  if (n == 1) return 0;
  const std::int64_t period = 2 * (n - 1);
  std::int64_t folded = i % period;
  if (folded < 0) folded += period;
  return folded < n ? folded : period - folded;
}

namespace {

Array reflectIndices(std::int64_t size, std::int64_t before, std::int64_t after) {
  std::vector<std::int32_t> indices(static_cast<std::size_t>(size + before + after));
  for (std::size_t j = 0; j < indices.size(); ++j)
    indices[j] = static_cast<std::int32_t>(reflect101Index(static_cast<std::int64_t>(j) - before, size));
  return nd::fromVector(indices, {static_cast<std::int64_t>(indices.size())});
}

const Array& sobelX() {
  static const Array kernel = nd::fromVector(std::vector<float>{-1, 0, 1, -2, 0, 2, -1, 0, 1}, {3, 3});
  return kernel;
}
const Array& sobelY() {
  static const Array kernel = nd::fromVector(std::vector<float>{-1, -2, -1, 0, 0, 0, 1, 2, 1}, {3, 3});
  return kernel;
}

void checkKernel(const Array& kernel) {
  if (kernel.ndim() != 2 || kernel.dim(0) < 1 || kernel.dim(1) < 1)
    throw std::invalid_argument("a filter kernel must be a non-empty [kh, kw] array");
}

void checkSigma(float sigma) {
  if (sigma == 0 || std::isnan(sigma)) throw std::invalid_argument("a Gaussian blur needs a sigma other than 0");
}

}  // namespace

Array reflectPad101(const Array& x, std::int64_t top, std::int64_t bottom, std::int64_t left, std::int64_t right) {
  if (x.ndim() < 3) throw std::invalid_argument("reflectPad101 needs an array of at least three dimensions");
  if (top < 0 || bottom < 0 || left < 0 || right < 0) throw std::invalid_argument("pad widths must not be negative");
  Array out = x;
  if (top || bottom) out = nd::take(out, reflectIndices(x.dim(1), top, bottom), 1);
  if (left || right) out = nd::take(out, reflectIndices(x.dim(2), left, right), 2);
  return out;
}

Array batchedFilter2D(const Array& batch, const Array& kernel, BorderMode2D border) {
  if (batch.ndim() != 3) throw std::invalid_argument("a batch of images must be [B, H, W]");
  checkKernel(kernel);
  const std::int64_t kh = kernel.dim(0), kw = kernel.dim(1);
  const std::int64_t top = kh / 2, left = kw / 2, bottom = kh - top - 1, right = kw - left - 1;
  const std::int64_t b = batch.dim(0), h = batch.dim(1), w = batch.dim(2);
  Array images = nd::reshape(batch.astype(nd::Dtype::float32), {b, h, w, 1});
  images = border == BorderMode2D::reflect101
               ? reflectPad101(images, top, bottom, left, right)
               : nd::pad(images, {{0, 0}, {top, bottom}, {left, right}, {0, 0}}, 0.0);
  const Array weights = nd::reshape(kernel.astype(nd::Dtype::float32), {1, kh, kw, 1});
  return nd::reshape(nd::conv2d(images, weights), {b, h, w});
}

Gradients batchedSobelGradients(const Array& batch, BorderMode2D border) {
  return {batchedFilter2D(batch, sobelX(), border), batchedFilter2D(batch, sobelY(), border)};
}

Array batchedGaussianBlur(const Array& batch, int kernelSize, float sigma, BorderMode2D border) {
  if (kernelSize < 1) throw std::invalid_argument("a Gaussian blur needs a kernel size of at least 1");
  checkSigma(sigma);
  const int half = kernelSize / 2;
  const double s = sigma;
  std::vector<double> g(static_cast<std::size_t>(kernelSize * kernelSize));
  double total = 0;
  for (int j = 0; j < kernelSize; ++j) {
    for (int k = 0; k < kernelSize; ++k) {
      const double dy = j - half, dx = k - half;
      total += g[j * kernelSize + k] = std::exp(-(dy * dy + dx * dx) / ((s + s) * s));
    }
  }
  std::vector<float> kernel(g.size());
  for (std::size_t i = 0; i < g.size(); ++i) kernel[i] = static_cast<float>(g[i] / total);
  return batchedFilter2D(batch, nd::fromVector(kernel, {kernelSize, kernelSize}), border);
}

Array filter2D(const Array& image, const Array& kernel) {
  if (image.ndim() != 2) throw std::invalid_argument("an image must be [H, W]");
  checkKernel(kernel);
  const std::int64_t kh = kernel.dim(0), kw = kernel.dim(1), h = image.dim(0), w = image.dim(1);
  const Array weights = nd::reshape(kernel.astype(nd::Dtype::float32), {1, kh, kw, 1});
  const Array out = nd::conv2d(nd::reshape(image.astype(nd::Dtype::float32), {1, h, w, 1}), weights, {1, 1},
                               {static_cast<int>(kh / 2), static_cast<int>(kw / 2)});
  return nd::reshape(nd::sliceAxis(nd::sliceAxis(out, 1, 0, h), 2, 0, w), {h, w});
}

Gradients sobelGradients(const Array& image) { return {filter2D(image, sobelX()), filter2D(image, sobelY())}; }

Array gaussianBlur(const Array& image, int kernelSize, float sigma) {
  if (kernelSize < 1 || kernelSize % 2 == 0)
    throw std::invalid_argument("gaussianBlur needs an odd kernel size");
  checkSigma(sigma);
  const int half = kernelSize / 2;
  std::vector<float> kernel(static_cast<std::size_t>(kernelSize * kernelSize));
  float total = 0;
  for (int j = 0; j < kernelSize; ++j) {
    for (int k = 0; k < kernelSize; ++k) {
      const float dy = static_cast<float>(j - half), dx = static_cast<float>(k - half);
      total += kernel[j * kernelSize + k] = std::exp(-(dy * dy + dx * dx) / (sigma * (sigma + sigma)));
    }
  }
  const float reciprocal = 1.0f / total;
  for (float& value : kernel) value *= reciprocal;
  return filter2D(image, nd::fromVector(kernel, {kernelSize, kernelSize}));
}

}  // namespace embedder::imageops
