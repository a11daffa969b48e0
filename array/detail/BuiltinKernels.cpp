#include "array/detail/BuiltinKernels.h"

#include <ATen/Parallel.h>

#include <cmath>

#include "array/Ops.h"
#include "array/detail/Bridge.h"

namespace nd::fast::detail {
namespace {

// Cubic convolution weight with a = -0.5.
float cubicWeight(float x) {
  constexpr float a = -0.5f;
  const float d = std::fabs(x);
  if (d <= 1.0f) return (a + 2.0f) * d * d * d - (a + 3.0f) * d * d + 1.0f;
  if (d < 2.0f) return a * d * d * d - 5.0f * a * d * d + 8.0f * a * d - 4.0f * a;
  return 0.0f;
}

}  // namespace

std::vector<Array> bicubicInterpolationKernel(const KernelSource&, const std::vector<Array>& inputs,
                                              const KernelLaunch&) {
  const at::Tensor input = nd::detail::computeTensor(inputs.at(0)).to(at::kFloat).contiguous();
  const auto dims = inputs.at(1).toVector<int>();
  const auto params = inputs.at(2).toVector<float>();
  if (dims.size() < 6 || params.size() < 7) throw KernelError("bicubic_interpolation_antialias: short dims or params");
  const std::int64_t batch = dims[0], channels = dims[1], inH = dims[2], inW = dims[3], outH = dims[4], outW = dims[5];
  if (input.numel() < batch * channels * inH * inW) throw KernelError("bicubic_interpolation_antialias: short input");
  const bool alignCorners = params[2] > 0.5f, antialias = params[3] > 0.5f;
  const float filterY = params[4], filterX = params[5], support = params[6];
  const float supportY = antialias ? support * filterY : support;
  const float supportX = antialias ? support * filterX : support;

  at::Tensor output = at::zeros({batch, channels, outH, outW}, at::kFloat);
  const float* in = input.data_ptr<float>();
  float* out = output.data_ptr<float>();
  const std::int64_t planes = batch * channels;
  at::parallel_for(0, planes * outH, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t line = begin; line < end; ++line) {
      const std::int64_t plane = line / outH, yOut = line % outH;
      for (std::int64_t xOut = 0; xOut < outW; ++xOut) {
        float xIn, yIn;
        if (alignCorners && outW > 1 && outH > 1) {
          xIn = float(xOut) * float(inW - 1) / float(outW - 1);
          yIn = float(yOut) * float(inH - 1) / float(outH - 1);
        } else {
          xIn = ((float(xOut) + 0.5f) / float(outW)) * float(inW) - 0.5f;
          yIn = ((float(yOut) + 0.5f) / float(outH)) * float(inH) - 0.5f;
        }
        const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t(std::floor(yIn - supportY)) + 1);
        const std::int64_t y1 = std::min<std::int64_t>(inH, std::int64_t(std::floor(yIn + supportY)) + 1);
        const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t(std::floor(xIn - supportX)) + 1);
        const std::int64_t x1 = std::min<std::int64_t>(inW, std::int64_t(std::floor(xIn + supportX)) + 1);
        float sum = 0.0f, weightSum = 0.0f;
        for (std::int64_t y = y0; y < y1; ++y) {
          const float wy = antialias ? cubicWeight((float(y) - yIn) / filterY) : cubicWeight(float(y) - yIn);
          for (std::int64_t x = x0; x < x1; ++x) {
            const float wx = antialias ? cubicWeight((float(x) - xIn) / filterX) : cubicWeight(float(x) - xIn);
            sum += in[(plane * inH + y) * inW + x] * wy * wx;
            weightSum += wy * wx;
          }
        }
        out[(plane * outH + yOut) * outW + xOut] = weightSum > 1e-8f ? sum / weightSum : sum;
      }
    }
  });
  return {nd::detail::wrap(output)};
}

std::vector<Array> pairwiseRotationKernel(const KernelSource&, const std::vector<Array>& inputs, const KernelLaunch&) {
  const Array& x = inputs.at(0);
  const at::Tensor values = nd::detail::computeTensor(x).to(at::kFloat).contiguous();
  const at::Tensor pairs = nd::detail::computeTensor(inputs.at(1)).to(at::kInt).contiguous();
  const at::Tensor cosines = nd::detail::computeTensor(inputs.at(2)).to(at::kFloat).contiguous();
  const at::Tensor sines = nd::detail::computeTensor(inputs.at(3)).to(at::kFloat).contiguous();
  const at::Tensor scales = nd::detail::computeTensor(inputs.at(4)).to(at::kFloat).contiguous();
  const auto params = inputs.at(5).toVector<int>();
  if (params.size() < 4) throw KernelError("pairwise_rotation: params needs four values");
  const std::int64_t rows = params[0], hidden = params[1], groupSize = params[3];
  if (groupSize <= 0 || hidden <= 0 || rows < 0 || hidden % groupSize != 0 || values.numel() < rows * hidden)
    throw KernelError("pairwise_rotation: hidden size, group size and input do not agree");
  const std::int64_t halfHidden = hidden / 2, halfGroup = groupSize / 2;
  // The number of passes is what the coefficient arrays hold.
  const std::int64_t passes = cosines.numel() / halfHidden;
  if (pairs.numel() < passes * halfHidden || sines.numel() < passes * halfHidden || scales.numel() < hidden)
    throw KernelError(
        "pairwise_rotation: packed_pairs, sin_theta or channel_scales is shorter than its pass count needs");
  // Channel indices come from checkpoint data: each must lie in its group.
  const std::int32_t* pairWords = pairs.data_ptr<std::int32_t>();
  for (std::int64_t p = 0; p < passes * halfHidden; ++p) {
    const std::int32_t i = pairWords[p] & 0xFFFF, j = pairWords[p] >> 16;
    if (i >= groupSize || j < 0 || j >= groupSize)
      throw KernelError("pairwise_rotation: pair " + std::to_string(p) + " names a channel outside its group");
  }
  const std::int32_t* pairData = pairs.data_ptr<std::int32_t>();
  const float* cosData = cosines.data_ptr<float>();
  const float* sinData = sines.data_ptr<float>();
  const float* scaleData = scales.data_ptr<float>();

  at::Tensor out = values.reshape({-1}).slice(0, 0, rows * hidden).clone();
  float* data = out.data_ptr<float>();
  const std::int64_t groups = hidden / groupSize;
  at::parallel_for(0, rows * groups, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t item = begin; item < end; ++item) {
      const std::int64_t row = item / groups, group = item % groups;
      float* channels = data + row * hidden + group * groupSize;
      for (std::int64_t c = 0; c < groupSize; ++c) channels[c] *= scaleData[group * groupSize + c];
      for (std::int64_t pass = 0; pass < passes; ++pass)
        for (std::int64_t p = 0; p < halfGroup; ++p) {
          const std::int64_t index = pass * halfHidden + group * halfGroup + p;
          const std::int32_t pair = pairData[index];
          const std::int32_t i = pair & 0xFFFF, j = pair >> 16;
          const float c = cosData[index], s = sinData[index];
          const float a = channels[i], b = channels[j];
          channels[i] = a * c + b * s;
          channels[j] = b * c - a * s;
        }
    }
  });
  return {nd::detail::wrap(out.reshape(values.sizes())).astype(x.dtype())};
}

}  // namespace nd::fast::detail
