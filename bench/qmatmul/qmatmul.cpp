// Quantised linear layers against dense float32 and bfloat16 ones on the
// shapes of 0.5B-8B models, each called the way a model calls it: a
// bfloat16 (or float32) input through `nn::QuantizedLinear` or `nn::Linear`
// with gradients off. The quantised layers are made from the bfloat16
// weights, so their scales and biases are bfloat16, as in 4- and 8-bit
// checkpoints. Every case reports the weight bytes it reads per second
// ("weights/s") and products per second (tokens/s for the matrix-vector
// cases), so the quantised and dense figures sit side by side.
//
//   bench_qmatmul [--benchmark_filter=...]
//
// The products use every thread of the array layer's pool; set
// OMP_NUM_THREADS to measure with fewer. Where other work shares the cores,
// a product waits for its slowest thread, so figures at the full thread
// count swing by orders of magnitude; OMP_WAIT_POLICY=active (threads keep
// their cores between products) or fewer threads give steady figures.
#include <benchmark/benchmark.h>

#include "array/Autograd.h"
#include "array/Random.h"
#include "array/nn/Linear.h"

namespace {

struct Shape2 {
  std::int64_t n, k;
};
constexpr Shape2 shapes[] = {{896, 896}, {4096, 4096}, {14336, 4096}, {4096, 14336}};

void setCounters(benchmark::State& state, double weightBytes) {
  state.counters["weights/s"] =
      benchmark::Counter(weightBytes, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1024);
  state.counters["products/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

nd::nn::Linear denseLayer(const Shape2& s, nd::Dtype dtype) {
  nd::random::seed(1);
  return nd::nn::Linear(nd::random::normal({s.n, s.k}).astype(dtype), std::nullopt);
}

nd::Array input(const benchmark::State& state, const Shape2& s, nd::Dtype dtype) {
  return nd::random::normal({state.range(1), s.k}).astype(dtype);
}

void run(benchmark::State& state, const nd::nn::Linear& layer, const nd::Array& x, double weightBytes) {
  const nd::NoGradScope noGrad;
  for (auto _ : state) {
    nd::Array y = layer(x);
    benchmark::DoNotOptimize(y);
  }
  setCounters(state, weightBytes);
}

void quantized(benchmark::State& state, int bits) {
  const Shape2 s = shapes[state.range(0)];
  const nd::nn::QuantizedLinear layer(denseLayer(s, nd::Dtype::bfloat16), 64, bits, nd::QuantizationMode::affine);
  run(state, layer, input(state, s, nd::Dtype::bfloat16),
      double(layer.weight->nbytes() + layer.scales->nbytes() + layer.biases.optional()->nbytes()));
}

void dense(benchmark::State& state, nd::Dtype dtype) {
  const Shape2 s = shapes[state.range(0)];
  const nd::nn::Linear layer = denseLayer(s, dtype);
  run(state, layer, input(state, s, dtype), double(layer.weight->nbytes()));
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "rows"});
  for (int shape = 0; shape < 4; ++shape)
    for (int rows : {1, 128}) b->Args({shape, rows});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(quantized, affine4, 4)->Apply(args);
BENCHMARK_CAPTURE(quantized, affine8, 8)->Apply(args);
BENCHMARK_CAPTURE(dense, bfloat16, nd::Dtype::bfloat16)->Apply(args);
BENCHMARK_CAPTURE(dense, float32, nd::Dtype::float32)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
