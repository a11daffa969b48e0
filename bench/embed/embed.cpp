// A random-weight encoder of BERT-base's shape (hidden 768, 12 layers of 12
// heads, feed-forward 3072) embedding texts of 128 tokens at batch sizes 1
// and 32, beside the machine's dense matrix-product throughput measured in
// the same run. For each batch size it prints texts per second, the
// encoder's achieved product throughput (its linear layers and attention
// products, counted as 2 flops per multiply-add) and the fraction of the
// dense figure that this reaches.
//
//   bench_embed [--texts N]   (default 1000 texts per batch size)
//
// The products use every thread of the array layer's pool; set
// OMP_NUM_THREADS to measure with fewer. On a machine shared with other work
// the figures swing; compare runs made under the same load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "array/Autograd.h"
#include "array/Ops.h"
#include "array/Random.h"
#include "embedding_models/Bert/BertModel.h"
#include "platform/json/Json.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kLength = 128;
constexpr double kHidden = 768, kIntermediate = 3072, kLayers = 12;

// Flops of the encoder's products for one text of kLength tokens.
double encoderFlopsPerText() {
  const double linear = kLength * (4 * kHidden * kHidden + 2 * kHidden * kIntermediate);
  const double attention = 2 * kLength * kLength * kHidden;
  return 2 * kLayers * (linear + attention);
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The dense product throughput of the encoder's largest product shape at
// batch 32 (4096 rows × 768 → 3072), in flops per second.
double denseThroughput() {
  const nd::Array a = nd::random::normal({32 * kLength, 768});
  const nd::Array b = nd::random::normal({768, 3072});
  nd::eval({nd::matmul(a, b)});
  const int repeats = 20;
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) nd::eval({nd::matmul(a, b)});
  return repeats * 2.0 * 32 * kLength * 768 * 3072 / seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t texts = 1000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--texts") == 0) texts = std::atoll(argv[i + 1]);

  nd::random::seed(7);
  const auto configuration = platform::json::decode<embedding_models::BertConfiguration>(
      R"({"model_type": "bert", "vocab_size": 30522, "max_position_embeddings": 512, "hidden_size": 768,
          "num_attention_heads": 12, "num_hidden_layers": 12, "intermediate_size": 3072})");
  embedding_models::BertModel model(configuration);
  const nd::NoGradScope noGrad;

  const double dense = denseThroughput();
  std::printf("dense matrix product (4096x768 @ 768x3072): %.1f GFLOP/s\n", dense / 1e9);
  std::printf("%-6s %10s %12s %14s %10s\n", "batch", "texts", "texts/s", "GFLOP/s", "of dense");
  for (const std::int64_t batch : {std::int64_t{1}, std::int64_t{32}}) {
    const nd::Array ids = nd::random::randint(0, 30522, {batch, kLength}, nd::Dtype::int64);
    const nd::Array mask = nd::ones({batch, kLength}, nd::Dtype::bool_);
    nd::eval({model(ids, std::nullopt, nd::zerosLike(ids), mask).textEmbeds});  // warm up
    const std::int64_t rounds = std::max<std::int64_t>(1, texts / batch);
    const auto start = Clock::now();
    for (std::int64_t r = 0; r < rounds; ++r) nd::eval({model(ids, std::nullopt, nd::zerosLike(ids), mask).textEmbeds});
    const double elapsed = seconds(start);
    const double rate = static_cast<double>(rounds * batch) / elapsed;
    const double achieved = rate * encoderFlopsPerText();
    std::printf("%-6lld %10lld %12.2f %14.1f %9.0f%%\n", static_cast<long long>(batch),
                static_cast<long long>(rounds * batch), rate, achieved / 1e9, 100 * achieved / dense);
  }
  return 0;
}
