// Decoding speed of a Llama-shaped model of about 0.5B parameters with
// random weights, in bfloat16 and in 4-bit affine form (group 64, scales
// and activations in bfloat16 as quantised from a bfloat16 checkpoint, and
// in float32 as quantised from float32 weights): prefill
// tokens per second over a 512-token prompt, single-stream decode tokens
// per second (median step of 64 after the prompt), and the machine's read
// bandwidth measured in the same run with the fraction of it that decoding
// reaches (bytes of weights and cache read per token ÷ time per token).
// Targets: 4-bit decoding at 16 threads reaches at least 70% of the
// measured bandwidth, and prefill runs at least 20× faster per token than
// decoding. The load average is printed with the figures.
//
//   bench_decode [--threads N] [--quick]   (--quick: 128-token prompt, 16 steps)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TextLM/dense/DenseArchitectures.h"
#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Array.h"
#include "array/Autograd.h"
#include "array/Ops.h"
#include "array/Random.h"
#include "array/nn/Module.h"
#include "bench/common/ReadBandwidth.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Hidden 896, 24 blocks, 14 query and 2 key-value heads of 64, feed-forward
// 4864, a tied 151936-token vocabulary: about 0.49B parameters.
constexpr const char* kConfiguration = R"({
  "model_type": "llama", "hidden_size": 896, "num_hidden_layers": 24, "intermediate_size": 4864,
  "num_attention_heads": 14, "num_key_value_heads": 2, "rms_norm_eps": 1e-6, "vocab_size": 151936,
  "rope_theta": 1000000.0
})";

std::size_t parameterBytes(const nd::nn::Module& model) {
  std::size_t bytes = 0;
  for (const auto& [key, value] : model.parameters().flattened()) bytes += value.nbytes();
  return bytes;
}

std::size_t cacheBytes(const zizezuderar::KVCacheArray& caches) {
  std::size_t bytes = 0;
  for (const auto& cache : caches) {
    for (const nd::Array& array : cache->state()) bytes += array.nbytes();
  }
  return bytes;
}

struct Figures {
  double prefillTokensPerSecond;
  double decodeTokensPerSecond;
  double bytesPerToken;
};

Figures run(zizezuderar::LanguageModel& model, std::int64_t promptLength, int steps) {
  const nd::Array prompt = nd::random::randint(0, 151936, {1, promptLength});
  zizezuderar::KVCacheArray cache = model.newCache(nullptr);
  const auto prefillStart = Clock::now();
  nd::Array logits = model(prompt, &cache);
  nd::eval({logits});
  const double prefill = seconds(prefillStart);

  std::vector<double> times;
  nd::Array token = nd::argmax(logits.index({nd::Slice(), nd::Slice(-1, std::nullopt)}), -1);
  for (int step = 0; step < steps; ++step) {
    const auto start = Clock::now();
    logits = model(token, &cache);
    token = nd::argmax(logits, -1);
    nd::eval({token});
    times.push_back(seconds(start));
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double bytes = double(parameterBytes(model)) + double(cacheBytes(cache));
  return {double(promptLength) / prefill, 1.0 / median, bytes / median};
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 16;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
  }
  omp_set_num_threads(threads);
  const std::int64_t promptLength = quick ? 128 : 512;
  const int steps = quick ? 16 : 64;

  const double bandwidth = bench::readBandwidth(std::max<std::size_t>(4 * bench::lastLevelCache(), std::size_t(512) << 20));
  std::printf("threads %d, load average %.1f, measured read bandwidth %.1f GB/s\n", threads, loadAverage(),
              bandwidth / 1e9);

  nd::NoGradScope noGrad;
  // The same random weights each time: float32 as built, or bfloat16 as
  // checkpoints store them.
  const auto build = [](bool bfloat16) {
    nd::random::seed(3);
    const auto model = textlm::dense::denseArchitectures().at("llama")(kConfiguration);
    if (bfloat16) {
      std::vector<std::pair<std::string, nd::Array>> narrowed;
      for (const auto& [key, value] : model->parameters().flattened()) {
        narrowed.emplace_back(key, value.astype(nd::Dtype::bfloat16));
      }
      model->update(nd::nn::ParameterTree::unflattened(narrowed));
    }
    return model;
  };

  std::printf("%-22s %10s %14s %14s %12s %10s %16s\n", "weights", "params MB", "prefill tok/s", "decode tok/s",
              "read GB/s", "of bw", "prefill/decode");
  const auto report = [&](const char* name, zizezuderar::LanguageModel& model) {
    const Figures f = run(model, promptLength, steps);
    std::printf("%-22s %10.0f %14.1f %14.2f %12.1f %9.0f%% %15.1fx\n", name, double(parameterBytes(model)) / 1e6,
                f.prefillTokensPerSecond, f.decodeTokensPerSecond, f.bytesPerToken / 1e9,
                100 * f.bytesPerToken / bandwidth, f.prefillTokensPerSecond / f.decodeTokensPerSecond);
  };
  {
    const auto model = build(true);
    report("bf16", *model);
    nd::nn::quantize(*model, 64, 4);
    report("4-bit, bf16 scales", *model);
  }
  {
    const auto model = build(false);
    nd::nn::quantize(*model, 64, 4);
    report("4-bit, float32 scales", *model);
  }
  return 0;
}
