// Attention decode steps against the machine's read bandwidth, and prefill
// against a plain composition (keys repeated per query head, matmul, causal
// mask, softmax, matmul). 32 query heads over 4 key-value heads (8:1), head
// size 128.
//
// First the read bandwidth: every thread of the array layer's pool sums its
// share of a buffer several times the last-level cache, best of a few runs.
// Then one decode step (one query row) over caches of 4k to 32k positions,
// bfloat16 and float16 as stored and a 4-bit quantised cache (group 64):
// "cold" cycles through enough copies of the cache to exceed the last-level
// cache twice over, so every step reads its cache from memory as a real
// decode does; "hot" repeats one copy. Each figure is the median step, with
// the cache bytes read per second and their fraction of the measured
// bandwidth. Every output is checked against attention over the cache
// widened (or dequantised) to float32 before anything is printed; a
// mismatch stops the program with status 1.
//
// The machine may be shared: the load average is printed with the figures.
//
//   bench_attention [--quick]   (--quick: 4k and 8k positions only)
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "array/Fast.h"
#include "bench/common/ReadBandwidth.h"
#include "array/Ops.h"
#include "array/Quantization.h"
#include "array/Random.h"

namespace {

constexpr std::int64_t queryHeads = 32, keyValueHeads = 4, headSize = 128;
constexpr int quantBits = 4, quantGroup = 64;
constexpr float scale = 0.088f;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

double maxDifference(const nd::Array& a, const nd::Array& b) {
  return nd::max(nd::abs(a.astype(nd::Dtype::float32) - b.astype(nd::Dtype::float32))).item<float>();
}

void mismatch(const std::string& what, double difference) {
  std::printf("MISMATCH %s: largest difference %.3g from the reference\n", what.c_str(), difference);
  std::exit(1);
}

// One kind of cache: how to make a copy, its size, and one decode step.
struct Cache {
  nd::Array k, v;                // as stored (float caches)
  nd::QuantizedArrays qk, qv;    // quantised caches
  bool quantised = false;
};

std::size_t cacheBytes(const Cache& c) {
  if (!c.quantised) return c.k.nbytes() + c.v.nbytes();
  return c.qk.wq.nbytes() + c.qk.scales.nbytes() + c.qk.biases->nbytes() + c.qv.wq.nbytes() + c.qv.scales.nbytes() +
         c.qv.biases->nbytes();
}

nd::Array decodeStep(const nd::Array& q, const Cache& c) {
  if (!c.quantised) return nd::fast::scaledDotProductAttention(q, c.k, c.v, scale, nd::fast::MaskMode::none());
  // Query heads grouped under their key-value head, as the model layer does.
  const nd::Array grouped = (q * double(scale)).reshape({1, keyValueHeads, queryHeads / keyValueHeads, 1, headSize});
  const auto withGroupAxis = [](const nd::QuantizedArrays& t) {
    return nd::QuantizedArrays{t.wq.expandDims(-3), t.scales.expandDims(-3), t.biases->expandDims(-3)};
  };
  const nd::QuantizedArrays k = withGroupAxis(c.qk), v = withGroupAxis(c.qv);
  const nd::Array scores = nd::quantizedMatmul(grouped, k.wq, k.scales, k.biases, true, quantGroup, quantBits);
  const nd::Array weights = nd::softmax(scores, -1, true);
  return nd::quantizedMatmul(weights, v.wq, v.scales, v.biases, false, quantGroup, quantBits)
      .reshape({1, queryHeads, 1, headSize});
}

// Attention over the cache in float32 by the plain composition.
nd::Array reference(const nd::Array& q, const Cache& c) {
  const auto widened = [&](const nd::Array& a, const nd::QuantizedArrays& t) {
    return c.quantised ? nd::dequantize(t.wq, t.scales, t.biases, quantGroup, quantBits, nd::QuantizationMode::affine,
                                        std::nullopt, nd::Dtype::float32)
                       : a.astype(nd::Dtype::float32);
  };
  const std::int64_t repeat = queryHeads / keyValueHeads;
  const nd::Array k = nd::repeat(widened(c.k, c.qk), repeat, 1), v = nd::repeat(widened(c.v, c.qv), repeat, 1);
  const nd::Array scores = nd::matmul(q.astype(nd::Dtype::float32) * double(scale), nd::swapAxes(k, -1, -2));
  return nd::matmul(nd::softmax(scores, -1, true), v);
}

Cache makeCache(std::int64_t positions, const std::string& kind) {
  const nd::Array k = nd::random::normal({1, keyValueHeads, positions, headSize});
  const nd::Array v = nd::random::normal({1, keyValueHeads, positions, headSize});
  Cache c;
  if (kind == "q4") {
    c.quantised = true;
    c.qk = nd::quantize(k, quantGroup, quantBits);
    c.qv = nd::quantize(v, quantGroup, quantBits);
  } else {
    const nd::Dtype dtype = kind == "bf16" ? nd::Dtype::bfloat16 : nd::Dtype::float16;
    c.k = k.astype(dtype);
    c.v = v.astype(dtype);
  }
  return c;
}

// A copy in its own memory.
Cache copyOf(const Cache& c) {
  const auto fresh = [](const nd::Array& a) { return nd::copy(a); };
  if (!c.quantised) return Cache{fresh(c.k), fresh(c.v), {}, {}, false};
  const auto freshTriple = [&](const nd::QuantizedArrays& t) {
    return nd::QuantizedArrays{fresh(t.wq), fresh(t.scales), fresh(*t.biases)};
  };
  return Cache{{}, {}, freshTriple(c.qk), freshTriple(c.qv), true};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  nd::random::seed(1);
  (void)nd::max(nd::matmul(nd::ones({2, 2}), nd::ones({2, 2}))).item<float>();  // sets up the pool
  const std::size_t llc = bench::lastLevelCache(), cycled = 2 * llc;
  const double bandwidth = bench::readBandwidth(std::max<std::size_t>(cycled, std::size_t(256) << 20));
  std::printf("threads %d, last-level cache %.0f MB, load average %.1f\n", omp_get_max_threads(), double(llc) / 1e6,
              loadAverage());
  std::printf("measured read bandwidth: %.1f GB/s\n\n", bandwidth / 1e9);
  std::printf("decode step, %lld query heads over %lld key-value heads, head size %lld\n", (long long)queryHeads,
              (long long)keyValueHeads, (long long)headSize);
  std::printf("%-6s %9s %10s %7s %10s %9s %7s %10s %9s %7s\n", "cache", "positions", "MB", "copies", "cold ms",
              "GB/s", "of bw", "hot ms", "GB/s", "of bw");

  std::vector<std::int64_t> lengths{4096, 8192, 16384, 32768};
  if (quick) lengths.resize(2);
  for (const std::string kind : {"bf16", "f16", "q4"})
    for (const std::int64_t positions : lengths) {
      const Cache first = makeCache(positions, kind);
      const nd::Array q = nd::random::normal({1, queryHeads, 1, headSize});
      const nd::Array expected = reference(q, first);
      const std::size_t bytes = cacheBytes(first);
      const std::size_t copies = std::max<std::size_t>(2, (cycled + bytes - 1) / bytes);
      std::vector<Cache> caches{first};
      for (std::size_t i = 1; i < copies; ++i) caches.push_back(copyOf(first));

      std::vector<double> cold, hot;
      std::vector<nd::Array> outputs;
      for (int round = 0; round < 3; ++round)
        for (const Cache& c : caches) {
          const auto start = Clock::now();
          outputs.push_back(decodeStep(q, c));
          cold.push_back(seconds(start));
        }
      for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        outputs.push_back(decodeStep(q, first));
        hot.push_back(seconds(start));
      }
      const double tolerance = 2e-3;
      for (const nd::Array& out : outputs) {
        const double difference = maxDifference(out, expected);
        if (!(difference <= tolerance)) mismatch(kind + " decode over " + std::to_string(positions), difference);
      }
      const double coldTime = median(cold), hotTime = median(hot);
      std::printf("%-6s %9lld %10.1f %7zu %10.3f %9.1f %6.0f%% %10.3f %9.1f %6.0f%%\n", kind.c_str(),
                  (long long)positions, double(bytes) / 1e6, copies, coldTime * 1e3, double(bytes) / coldTime / 1e9,
                  100 * double(bytes) / coldTime / bandwidth, hotTime * 1e3, double(bytes) / hotTime / 1e9,
                  100 * double(bytes) / hotTime / bandwidth);
    }

  std::printf("\nprefill, causal, bfloat16: ours against the plain composition\n%9s %10s %10s\n", "positions",
              "ours ms", "plain ms");
  for (const std::int64_t length : {512, 2048}) {
    const nd::Array q = nd::random::normal({1, queryHeads, length, headSize}).astype(nd::Dtype::bfloat16);
    const nd::Array k = nd::random::normal({1, keyValueHeads, length, headSize}).astype(nd::Dtype::bfloat16);
    const nd::Array v = nd::random::normal({1, keyValueHeads, length, headSize}).astype(nd::Dtype::bfloat16);
    const auto plain = [&] {
      const std::int64_t repeat = queryHeads / keyValueHeads;
      const nd::Array kr = nd::repeat(k, repeat, 1), vr = nd::repeat(v, repeat, 1);
      nd::Array scores = nd::matmul(q * double(scale), nd::swapAxes(kr, -1, -2));
      const nd::Array keep = nd::tri(length, length, 0, nd::Dtype::float32);
      scores = nd::where(keep > 0.5, scores, nd::maskFill(scores.dtype()));
      return nd::matmul(nd::softmax(scores, -1, true), vr);
    };
    std::vector<double> ours, composed;
    nd::Array got, want;
    for (int i = 0; i < 3; ++i) {
      auto start = Clock::now();
      got = nd::fast::scaledDotProductAttention(q, k, v, scale, nd::fast::MaskMode::causal());
      ours.push_back(seconds(start));
      start = Clock::now();
      want = plain();
      composed.push_back(seconds(start));
    }
    const double difference = maxDifference(got, want);
    if (!(difference <= 5e-2)) mismatch("prefill over " + std::to_string(length), difference);
    std::printf("%9lld %10.2f %10.2f\n", (long long)length, median(ours) * 1e3, median(composed) * 1e3);
  }
  std::printf("\nload average at the end %.1f\n", loadAverage());
  return 0;
}
