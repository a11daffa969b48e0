// Our attention against a plain composition (keys repeated per query head,
// matmul, additive causal mask, softmax, matmul) in the same run: prefill of
// a prompt and single-token decode over a long cache, 32 query heads over 4
// key-value heads (8:1), head size 128, float32 and bfloat16.
//
//   bench_attention [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "array/Fast.h"
#include "array/Ops.h"
#include "array/Random.h"

namespace {

constexpr std::int64_t queryHeads = 32, keyValueHeads = 4, headSize = 128;

struct Inputs {
  nd::Array q, k, v;
};

Inputs make(std::int64_t queries, std::int64_t keys, nd::Dtype dtype) {
  nd::random::seed(1);
  return {nd::random::normal({1, queryHeads, queries, headSize}).astype(dtype),
          nd::random::normal({1, keyValueHeads, keys, headSize}).astype(dtype),
          nd::random::normal({1, keyValueHeads, keys, headSize}).astype(dtype)};
}

nd::Array composed(const Inputs& in, float scale, bool causal) {
  const std::int64_t repeat = queryHeads / keyValueHeads;
  const nd::Array k = nd::repeat(in.k, repeat, 1), v = nd::repeat(in.v, repeat, 1);
  nd::Array scores = nd::matmul(in.q * double(scale), nd::swapAxes(k, -1, -2));
  if (causal) {
    const std::int64_t l = in.q.dim(2), s = in.k.dim(2);
    const nd::Array keep = nd::tri(l, s, int(s - l), nd::Dtype::float32);
    scores = nd::where(keep > 0.5, scores, nd::maskFill(scores.dtype()));
  }
  return nd::matmul(nd::softmax(scores, -1, true), v);
}

void ours(benchmark::State& state, bool decode, nd::Dtype dtype) {
  const std::int64_t length = state.range(0);
  const Inputs in = make(decode ? 1 : length, length, dtype);
  const auto mask = decode ? nd::fast::MaskMode::none() : nd::fast::MaskMode::causal();
  for (auto _ : state) benchmark::DoNotOptimize(nd::fast::scaledDotProductAttention(in.q, in.k, in.v, 0.088f, mask));
  state.counters["calls/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void plain(benchmark::State& state, bool decode, nd::Dtype dtype) {
  const std::int64_t length = state.range(0);
  const Inputs in = make(decode ? 1 : length, length, dtype);
  for (auto _ : state) benchmark::DoNotOptimize(composed(in, 0.088f, !decode));
  state.counters["calls/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void lengths(benchmark::internal::Benchmark* b) {
  b->ArgNames({"positions"})->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(ours, prefill_f32, false, nd::Dtype::float32)->Apply(lengths);
BENCHMARK_CAPTURE(plain, prefill_f32, false, nd::Dtype::float32)->Apply(lengths);
BENCHMARK_CAPTURE(ours, decode_f32, true, nd::Dtype::float32)->Apply(lengths);
BENCHMARK_CAPTURE(plain, decode_f32, true, nd::Dtype::float32)->Apply(lengths);
BENCHMARK_CAPTURE(ours, prefill_bf16, false, nd::Dtype::bfloat16)->Apply(lengths);
BENCHMARK_CAPTURE(plain, prefill_bf16, false, nd::Dtype::bfloat16)->Apply(lengths);
BENCHMARK_CAPTURE(ours, decode_bf16, true, nd::Dtype::bfloat16)->Apply(lengths);
BENCHMARK_CAPTURE(plain, decode_bf16, true, nd::Dtype::bfloat16)->Apply(lengths);

}  // namespace

BENCHMARK_MAIN();
