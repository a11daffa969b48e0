// Quantised matrix products against dense float32 and bfloat16 products on
// the shapes of 0.5B-8B models. Every case reports the weight bytes it reads
// per second ("weights/s") and products per second (tokens/s for the
// matrix-vector cases), so the quantised and dense figures sit side by side.
//
//   bench_qmatmul [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "array/Ops.h"
#include "array/Quantization.h"
#include "array/Random.h"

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

void quantized(benchmark::State& state, int bits) {
  const Shape2 s = shapes[state.range(0)];
  const std::int64_t m = state.range(1);
  nd::random::seed(1);
  const nd::Array w = nd::random::normal({s.n, s.k});
  const nd::QuantizedArrays q = nd::quantize(w, 64, bits);
  const nd::Array x = nd::random::normal({m, s.k}).astype(nd::Dtype::bfloat16);
  for (auto _ : state) {
    nd::Array y = nd::quantizedMatmul(x, q.wq, q.scales, q.biases, true, 64, bits);
    benchmark::DoNotOptimize(y);
  }
  setCounters(state, double(q.wq.nbytes() + q.scales.nbytes() + q.biases->nbytes()));
}

void dense(benchmark::State& state, nd::Dtype dtype) {
  const Shape2 s = shapes[state.range(0)];
  const std::int64_t m = state.range(1);
  nd::random::seed(1);
  const nd::Array w = nd::random::normal({s.n, s.k}).astype(dtype);
  const nd::Array wt = nd::transpose(w);
  const nd::Array x = nd::random::normal({m, s.k}).astype(dtype);
  for (auto _ : state) {
    nd::Array y = nd::matmul(x, wt);
    benchmark::DoNotOptimize(y);
  }
  setCounters(state, double(w.nbytes()));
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
