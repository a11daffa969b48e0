#include "embedder/imageops/Warps.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "array/Ops.h"
#include "embedder/imageops/ImageFilters.h"

namespace embedder::imageops {

using nd::Array;

namespace {
constexpr std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

std::optional<std::vector<double>> gaussianElimination(std::vector<std::vector<double>> a, const std::vector<double>& b) {
  const std::size_t n = b.size();
  if (a.size() != n) throw std::invalid_argument("gaussianElimination needs as many rows as right-hand sides");
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() < n) throw std::invalid_argument("gaussianElimination needs a square system");
    a[i].resize(n);
    a[i].push_back(b[i]);
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    if (!(std::abs(a[c][c]) > 1e-12)) return std::nullopt;
    const double divisor = a[c][c];
    for (std::size_t k = c; k <= n; ++k) a[c][k] /= divisor;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == c) continue;
      const double f = a[j][c];
      for (std::size_t k = c; k <= n; ++k) a[j][k] -= f * a[c][k];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = a[i][n];
  return x;
}

std::array<double, 9> getPerspectiveTransformD(const std::vector<Point>& src, const std::vector<Point>& dst) {
  if (src.size() < 4 || dst.size() < 4) throw std::invalid_argument("a perspective transform needs four point pairs");
  std::vector<std::vector<double>> a;
  std::vector<double> b;
  for (int i = 0; i < 4; ++i) {
    if (src[i].size() < 2 || dst[i].size() < 2) throw std::invalid_argument("a point needs two coordinates");
    const double x = src[i][0], y = src[i][1], u = dst[i][0], v = dst[i][1];
    a.push_back({x, y, 1, 0, 0, 0, -u * x, -u * y});
    b.push_back(u);
    a.push_back({0, 0, 0, x, y, 1, -v * x, -v * y});
    b.push_back(v);
  }
  const auto solution = gaussianElimination(a, b);
  if (!solution) return identity;
  std::array<double, 9> m{};
  for (int i = 0; i < 8; ++i) m[i] = (*solution)[i];
  m[8] = 1;
  return m;
}

std::array<float, 9> getPerspectiveTransform(const std::vector<Point>& src, const std::vector<Point>& dst) {
  const auto m = getPerspectiveTransformD(src, dst);
  std::array<float, 9> out{};
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i]);
  return out;
}

std::array<double, 9> invertMatrix3x3D(const std::vector<double>& m) {
  if (m.size() < 9) throw std::invalid_argument("a 3 x 3 matrix needs nine elements");
  const double det = m[2] * (m[3] * m[7] - m[4] * m[6]) + (m[0] * (m[4] * m[8] - m[5] * m[7]) -
                                                         m[1] * (m[3] * m[8] - m[5] * m[6]));
  if (!(std::abs(det) > 1e-12)) return identity;
  const double s = 1 / det;
  return {(m[4] * m[8] - m[5] * m[7]) * s, (m[2] * m[7] - m[1] * m[8]) * s, (m[1] * m[5] - m[2] * m[4]) * s,
          (m[5] * m[6] - m[3] * m[8]) * s, (m[0] * m[8] - m[2] * m[6]) * s, (m[2] * m[3] - m[0] * m[5]) * s,
          (m[3] * m[7] - m[4] * m[6]) * s, (m[1] * m[6] - m[0] * m[7]) * s, (m[0] * m[4] - m[1] * m[3]) * s};
}

std::array<float, 9> invertMatrix3x3(const std::vector<float>& m) {
  const auto inverse = invertMatrix3x3D(std::vector<double>(m.begin(), m.end()));
  std::array<float, 9> out{};
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(inverse[i]);
  return out;
}

namespace {

// Rows (x, y, 1) of every output pixel in row-major order, made once per
// size and kept for the process.
Array coordGrid(std::int64_t outHeight, std::int64_t outWidth) {
  static std::mutex lock;
  static std::map<std::int64_t, Array> cache;
  std::lock_guard guard(lock);
  const std::int64_t key = outHeight * 65536 + outWidth;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  const Array xs = nd::broadcastTo(nd::reshape(nd::arange(0, static_cast<double>(outWidth), 1, nd::Dtype::float32),
                                               {1, outWidth}),
                                   {outHeight, outWidth});
  const Array ys = nd::broadcastTo(nd::reshape(nd::arange(0, static_cast<double>(outHeight), 1, nd::Dtype::float32),
                                               {outHeight, 1}),
                                   {outHeight, outWidth});
  Array grid = nd::stack({nd::flatten(xs), nd::flatten(ys), nd::ones({outHeight * outWidth})}, 1);
  nd::eval({grid});
  cache.emplace(key, grid);
  return grid;
}

}  // namespace

Array perspectiveWarp(const Array& image, const std::vector<float>& forwardMatrix, std::int64_t outHeight,
                      std::int64_t outWidth) {
  if (image.ndim() != 3) throw std::invalid_argument("perspectiveWarp needs an image of shape [H, W, C]");
  if (outWidth >= 65536 || outWidth < 1 || outHeight < 1)
    throw std::invalid_argument("perspectiveWarp needs an output width between 1 and 65535");
  const std::int64_t h = image.dim(0), w = image.dim(1), c = image.dim(2);
  if (h * w > std::numeric_limits<std::int32_t>::max()) throw std::invalid_argument("the image is too large");
  const auto inverse = invertMatrix3x3(forwardMatrix);
  const Array inv = nd::fromVector(std::vector<float>(inverse.begin(), inverse.end()), {3, 3});
  const Array mapped = nd::matmul(coordGrid(outHeight, outWidth), nd::transpose(inv));
  const Array xh = nd::sliceAxis(mapped, 1, 0, 1), yh = nd::sliceAxis(mapped, 1, 1, 2), wh = nd::sliceAxis(mapped, 1, 2, 3);
  const Array magnitude = nd::maximum(nd::abs(wh), nd::scalar(1e-8, nd::Dtype::float32));
  const Array divisor = nd::where(nd::less(wh + 1e-8, nd::scalar(0.0, nd::Dtype::float32)), -magnitude, magnitude);
  const Array xs = xh / divisor, ys = yh / divisor;
  const Array xf = nd::floor(xs), yf = nd::floor(ys);
  const Array fx = xs - xf, fy = ys - yf;
  const Array x0 = nd::clip(xf.astype(nd::Dtype::int32), std::optional<double>(0.0), std::optional<double>(w - 1));
  const Array x1 = nd::clip(xf.astype(nd::Dtype::int32) + 1, std::optional<double>(0.0), std::optional<double>(w - 1));
  const Array y0 = nd::clip(yf.astype(nd::Dtype::int32), std::optional<double>(0.0), std::optional<double>(h - 1));
  const Array y1 = nd::clip(yf.astype(nd::Dtype::int32) + 1, std::optional<double>(0.0), std::optional<double>(h - 1));
  const Array pixels = nd::reshape(image, {h * w, c});
  const auto at = [&](const Array& y, const Array& x) {
    return nd::take(pixels, nd::squeeze(y * static_cast<int>(w) + x, 1), 0).astype(nd::Dtype::float32);
  };
  const Array a = at(y0, x0), b = at(y0, x1), cc = at(y1, x0), e = at(y1, x1);
  const Array result = a * (1.0 - fx) * (1.0 - fy) + b * fx * (1.0 - fy) + cc * (1.0 - fx) * fy + e * fx * fy;
  return nd::reshape(result, {outHeight, outWidth, c});
}

std::array<double, 4> cubicWeights(double t) {
  const double w0 = (t + 1) * ((t + 1) * (3.75 - 0.75 * (t + 1)) - 6) + 3;
  const double w1 = t * (t * (1.25 * t - 2.25)) + 1;
  const double u = 1 - t;
  const double w2 = u * (u * (1.25 * u - 2.25)) + 1;
  return {w0, w1, w2, ((1 - w0) - w1) - w2};
}

namespace {

std::int64_t toInteger(double value) {
  if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
    throw std::invalid_argument("a warp maps a pixel outside the representable range");
  return static_cast<std::int64_t>(value);
}

// Floor position and fraction of one mapped coordinate.
std::pair<std::int64_t, double> sourcePosition(double coordinate, double wh, bool quantize) {
  if (quantize) {
    const double w = wh != 0 ? 32.0 / wh : 0.0;
    const std::int64_t q = toInteger(std::nearbyint(coordinate * w));
    return {q >> 5, static_cast<double>(q & 31) / 32.0};
  }
  const double w = wh != 0 ? 1.0 / wh : 0.0;
  const double u = coordinate * w;
  toInteger(u);
  const double floor = std::floor(u);
  return {toInteger(floor), u - floor};
}

}  // namespace

WarpTapTableHost buildBicubicWarpTapsHost(const std::vector<std::vector<double>>& dstToSrc, std::int64_t height,
                                          std::int64_t width, bool sourceIsTrialStacked, bool quantizeLikeCV2) {
  if (height < 1 || width < 1) throw std::invalid_argument("a warp table needs a positive size");
  for (const auto& m : dstToSrc)
    if (m.size() < 9) throw std::invalid_argument("a 3 x 3 matrix needs nine elements");
  const auto trials = static_cast<std::int64_t>(dstToSrc.size());
  const std::int64_t pixels = trials * height * width;
  if (trials * height * width > std::numeric_limits<std::int32_t>::max())
    throw std::invalid_argument("a warp table's indices must fit 32 bits");
  std::vector<std::int32_t> indices(static_cast<std::size_t>(16 * pixels));
  std::vector<float> weights(static_cast<std::size_t>(16 * pixels));

  const auto work = [&](std::int64_t item) {
    const std::int64_t trial = item / height, y = item % height;
    const auto& m = dstToSrc[static_cast<std::size_t>(trial)];
    const std::int64_t base = sourceIsTrialStacked ? trial * height * width : 0;
    for (std::int64_t x = 0; x < width; ++x) {
      const double dx = static_cast<double>(x), dy = static_cast<double>(y);
      const double X = m[2] + (m[1] * dy + m[0] * dx);
      const double Y = m[5] + (m[4] * dy + m[3] * dx);
      const double Wh = m[8] + (m[7] * dy + m[6] * dx);
      const auto [sx, fx] = sourcePosition(X, Wh, quantizeLikeCV2);
      const auto [sy, fy] = sourcePosition(Y, Wh, quantizeLikeCV2);
      const auto cx = cubicWeights(fx), cy = cubicWeights(fy);
      const std::int64_t p = (trial * height + y) * width + x;
      for (int j = 0; j < 4; ++j) {
        const std::int64_t row = reflect101Index(sy - 1 + j, height);
        for (int k = 0; k < 4; ++k) {
          const std::int64_t column = reflect101Index(sx - 1 + k, width);
          const std::int64_t t = 4 * j + k;
          indices[static_cast<std::size_t>(t * pixels + p)] = static_cast<std::int32_t>(base + row * width + column);
          weights[static_cast<std::size_t>(t * pixels + p)] = static_cast<float>(cy[j] * cx[k]);
        }
      }
    }
  };
  // One work item per trial and destination row, spread over the cores; an
  // item that fails stops its thread and the error is raised once all end.
  const std::int64_t items = trials * height;
  const auto threads = std::max<std::int64_t>(1, std::min<std::int64_t>(items, std::thread::hardware_concurrency()));
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
  {
    std::vector<std::jthread> workers;
    for (std::int64_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        try {
          for (std::int64_t item = t; item < items; item += threads) work(item);
        } catch (...) {
          errors[static_cast<std::size_t>(t)] = std::current_exception();
        }
      });
    }
  }
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);

  WarpTapTableHost table;
  for (std::int64_t t = 0; t < 16; ++t) {
    table.indices.emplace_back(indices.begin() + t * pixels, indices.begin() + (t + 1) * pixels);
    table.weights.emplace_back(weights.begin() + t * pixels, weights.begin() + (t + 1) * pixels);
  }
  return table;
}

WarpTapTable buildBicubicWarpTable(const std::vector<std::vector<double>>& dstToSrc, std::int64_t height,
                                   std::int64_t width, bool sourceIsTrialStacked, bool quantizeLikeCV2) {
  const WarpTapTableHost host = buildBicubicWarpTapsHost(dstToSrc, height, width, sourceIsTrialStacked, quantizeLikeCV2);
  WarpTapTable table;
  table.trials = static_cast<std::int64_t>(dstToSrc.size());
  table.height = height;
  table.width = width;
  std::vector<Array> all;
  for (std::size_t t = 0; t < host.indices.size(); ++t) {
    const auto count = static_cast<std::int64_t>(host.indices[t].size());
    table.indices.push_back(nd::fromVector(host.indices[t], {count}));
    table.weights.push_back(nd::fromVector(host.weights[t], {count, 1}));
    all.push_back(table.indices.back());
    all.push_back(table.weights.back());
  }
  nd::eval(all);
  return table;
}

Array applyWarpTable(const Array& source, const WarpTapTable& table) {
  if (source.ndim() != 3) throw std::invalid_argument("a warp source must be [N, S, C]");
  if (table.indices.empty() || table.weights.size() < table.indices.size())
    throw std::invalid_argument("a warp table needs a weight for every tap");
  Array out = nd::take(source, table.indices[0], 1) * table.weights[0];
  for (std::size_t t = 1; t < table.indices.size(); ++t)
    out = out + nd::take(source, table.indices[t], 1) * table.weights[t];
  return out;
}

}  // namespace embedder::imageops
