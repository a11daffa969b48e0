// Builds a partition table of N documents × P partitions of clustered
// synthetic vectors, trains each document's product quantiser as filing
// does, and prints one line per figure: training time, index bytes per
// vector, search latency and queries per second on one thread and on all
// cores, the time per vector scanned (and how much of it goes to the
// distance tables) and recall@10 against exact search. With FAISS, the same
// figures for its product quantiser (same number of sub-vectors) over the
// same vectors follow, then notes on what differs between the two.
//
// Single-thread figures are the best of --repeat runs: the machine may be
// shared, and the best run is the one least disturbed.
//
//   bench_lattix_search [--docs N] [--partitions P] [--dim D] [--queries Q]
//                       [--clusters C] [--faiss-bits B] [--faiss 0|1]
//                       [--repeat R] [--seed S]
//
// FAISS trains with OpenMP; OPENBLAS_NUM_THREADS=1 keeps its BLAS from
// starting threads of its own on top (training then takes seconds, not
// minutes).
#include "Lattix/index/PartitionIndex.h"

#ifdef LATTIX_BENCH_WITH_FAISS
#include <faiss/IndexPQ.h>
#include <omp.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::size_t documents = 1000;
  std::size_t partitions = 100;
  std::size_t dim = 1024;
  std::size_t queries = 200;
  std::size_t clusters = 64;
  int faissBits = 8;
  bool faiss = true;
  std::size_t repeat = 3;
  std::uint64_t seed = 1;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const auto value = std::strtoull(argv[i + 1], nullptr, 10);
    if (name == "--docs") options.documents = value;
    else if (name == "--partitions") options.partitions = value;
    else if (name == "--dim") options.dim = value;
    else if (name == "--queries") options.queries = value;
    else if (name == "--clusters") options.clusters = value;
    else if (name == "--faiss-bits") options.faissBits = static_cast<int>(value);
    else if (name == "--faiss") options.faiss = value != 0;
    else if (name == "--repeat") options.repeat = std::max<std::size_t>(1, value);
    else if (name == "--seed") options.seed = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return options;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Vectors around `clusters` centres; each document draws its partitions
// from a few neighbouring centres, as chunks of one text would, and every
// partition lies at its own offset from its centre.
std::vector<float> makeVectors(const Options& o, std::mt19937_64& engine) {
  std::normal_distribution<float> unit;
  std::vector<float> centres(o.clusters * o.dim);
  for (auto& x : centres) x = unit(engine);
  std::vector<float> data(o.documents * o.partitions * o.dim);
  std::uniform_int_distribution<std::size_t> pick(0, o.clusters - 1);
  std::normal_distribution<float> noise(0.0f, 0.5f);
  for (std::size_t doc = 0; doc < o.documents; ++doc) {
    const std::size_t home = pick(engine);
    for (std::size_t p = 0; p < o.partitions; ++p) {
      const std::size_t centre = (home + p % 4) % o.clusters;
      float* v = data.data() + (doc * o.partitions + p) * o.dim;
      for (std::size_t j = 0; j < o.dim; ++j) v[j] = centres[centre * o.dim + j] + noise(engine);
    }
  }
  return data;
}

std::vector<std::size_t> exactTop(const std::vector<float>& data, std::size_t count, std::size_t dim,
                                  const float* query, std::size_t k) {
  std::vector<std::pair<float, std::size_t>> all(count);
  for (std::size_t i = 0; i < count; ++i) {
    float sum = 0;
    const float* v = data.data() + i * dim;
    for (std::size_t j = 0; j < dim; ++j) sum += (v[j] - query[j]) * (v[j] - query[j]);
    all[i] = {sum, i};
  }
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
  std::vector<std::size_t> top;
  for (std::size_t i = 0; i < k; ++i) top.push_back(all[i].second);
  return top;
}

double recall(const std::vector<std::vector<std::size_t>>& found, const std::vector<std::vector<std::size_t>>& truth) {
  std::size_t hits = 0, total = 0;
  for (std::size_t q = 0; q < truth.size(); ++q) {
    const std::set<std::size_t> expected(truth[q].begin(), truth[q].end());
    for (const auto id : found[q]) hits += expected.count(id);
    total += truth[q].size();
  }
  return total ? static_cast<double>(hits) / static_cast<double>(total) : 0;
}

void line(const char* system, const char* figure, double value, const char* unit) {
  std::printf("%-8s %-34s %14.4f %s\n", system, figure, value, unit);
}

// Runs `work(q)` for every query on `threads` threads; returns wall seconds.
template <class Work>
double timeQueries(std::size_t queries, unsigned threads, Work&& work) {
  const auto start = Clock::now();
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t q = next++; q < queries; q = next++) work(q);
    });
  }
  for (auto& thread : pool) thread.join();
  return seconds(Clock::now() - start);
}

// The fastest of `repeat` single-thread runs over all queries.
template <class Work>
double bestSingleThread(std::size_t repeat, std::size_t queries, Work&& work) {
  double best = timeQueries(queries, 1, work);
  for (std::size_t r = 1; r < repeat; ++r) best = std::min(best, timeQueries(queries, 1, work));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const auto o = parse(argc, argv);
  const std::size_t total = o.documents * o.partitions;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::size_t k = 10;
  std::printf("lattix_search: %zu documents x %zu partitions = %zu vectors of %zu dims, %zu queries, %u cores\n",
              o.documents, o.partitions, total, o.dim, o.queries, cores);

  std::mt19937_64 engine(o.seed);
  const auto data = makeVectors(o, engine);
  std::vector<float> queries(o.queries * o.dim);
  {
    std::uniform_int_distribution<std::size_t> pick(0, total - 1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (std::size_t q = 0; q < o.queries; ++q) {
      const float* source = data.data() + pick(engine) * o.dim;
      for (std::size_t j = 0; j < o.dim; ++j) queries[q * o.dim + j] = source[j] + noise(engine);
    }
  }
  std::vector<std::vector<std::size_t>> truth(o.queries);
  timeQueries(o.queries, cores, [&](std::size_t q) {
    truth[q] = exactTop(data, total, o.dim, queries.data() + q * o.dim, k);
  });

  // Ours: one trained index per document.
  std::vector<lattix::PartitionIndex> indexes(o.documents);
  const auto trainStart = Clock::now();
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < cores; ++t) {
      pool.emplace_back([&] {
        lattix::RandomSource random(o.seed + 1000 * (next.load() + 1));
        for (std::size_t doc = next++; doc < o.documents; doc = next++) {
          std::vector<lattix::Partition> partitions(o.partitions);
          for (std::size_t p = 0; p < o.partitions; ++p) {
            partitions[p].id = std::to_string(doc * o.partitions + p);
            partitions[p].documentId = std::to_string(doc);
            const float* v = data.data() + (doc * o.partitions + p) * o.dim;
            partitions[p].embedding.assign(v, v + o.dim);
          }
          indexes[doc].train(partitions, {}, random);
        }
      });
    }
    for (auto& thread : pool) thread.join();
  }
  const double trainSeconds = seconds(Clock::now() - trainStart);
  std::size_t codeBytes = 0;
  std::size_t codebookBytes = 0;
  for (const auto& index : indexes) {
    codeBytes += index.codeBytes();
    const auto& pq = index.pq();
    for (std::size_t m = 0; m < pq.positionCount(); ++m) codebookBytes += pq.centroidCount(m) * pq.subvectorLength() * sizeof(float);
  }
  const auto perVector = [&](double secondsPerRun) {
    return 1e9 * secondsPerRun / static_cast<double>(o.queries * total);
  };

  std::vector<std::vector<std::size_t>> found(o.queries);
  const auto searchOne = [&](std::size_t q) {
    std::vector<std::pair<float, std::size_t>> hits;
    hits.reserve(k * indexes.size());
    const std::span<const float> query(queries.data() + q * o.dim, o.dim);
    for (const auto& index : indexes) {
      for (const auto& [partition, distance] : index.searchWithScores(query, k, {})) {
        hits.emplace_back(distance, std::stoull(partition.id));
      }
    }
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(std::min(k, hits.size())), hits.end());
    found[q].clear();
    for (std::size_t i = 0; i < std::min(k, hits.size()); ++i) found[q].push_back(hits[i].second);
  };
  // The same search asking one hit per document: the difference to k hits
  // is what building the hits' partitions costs.
  std::atomic<std::size_t> hitSink{0};
  const auto searchOneHitEach = [&](std::size_t q) {
    const std::span<const float> query(queries.data() + q * o.dim, o.dim);
    std::size_t hits = 0;
    for (const auto& index : indexes) hits += index.searchWithScores(query, 1, {}).size();
    hitSink += hits;
  };
  // The distance tables alone: each document's own codebooks against the
  // query, into one reused table as the scan builds them.
  std::atomic<float> tableSink{0};
  const auto tablesOne = [&](std::size_t q) {
    lattix::DistanceTable table;
    const std::span<const float> query(queries.data() + q * o.dim, o.dim);
    for (const auto& index : indexes) index.pq().buildDistanceTable(query, table);
    tableSink = table.values.front();
  };
  const double oneHitEach = bestSingleThread(o.repeat, o.queries, searchOneHitEach);
  const double tables = bestSingleThread(o.repeat, o.queries, tablesOne);
  const double parallel = timeQueries(o.queries, cores, searchOne);
  const double single = bestSingleThread(o.repeat, o.queries, searchOne);

  line("lattix", "training time (all documents)", trainSeconds, "s");
  line("lattix", "index bytes per vector", static_cast<double>(codeBytes + codebookBytes) / static_cast<double>(total), "B");
  line("lattix", "  of which codebooks", static_cast<double>(codebookBytes) / static_cast<double>(total), "B");
  line("lattix", "search latency, 1 thread", 1000.0 * single / static_cast<double>(o.queries), "ms");
  line("lattix", "QPS, 1 thread", static_cast<double>(o.queries) / single, "q/s");
  line("lattix", "QPS, all cores", static_cast<double>(o.queries) / parallel, "q/s");
  line("lattix", "scan time per vector, 1 thread", perVector(single), "ns");
  line("lattix", "  of which distance tables", perVector(tables), "ns");
  line("lattix", "  of which code sums and top-k", perVector(oneHitEach - tables), "ns");
  line("lattix", "  of which hits as partitions", perVector(single - oneHitEach), "ns");
  line("lattix", "recall@10", recall(found, truth), "");

#ifdef LATTIX_BENCH_WITH_FAISS
  if (!o.faiss) return 0;
  faiss::IndexPQ pq(static_cast<faiss::Index::idx_t>(o.dim), 16, static_cast<std::size_t>(o.faissBits));
  omp_set_num_threads(static_cast<int>(std::getenv("BENCH_FAISS_TRAIN_THREADS") ? std::atoi(std::getenv("BENCH_FAISS_TRAIN_THREADS")) : cores));
  const auto faissTrainStart = Clock::now();
  pq.train(static_cast<faiss::Index::idx_t>(total), data.data());
  pq.add(static_cast<faiss::Index::idx_t>(total), data.data());
  const double faissTrain = seconds(Clock::now() - faissTrainStart);
  std::vector<std::vector<std::size_t>> faissFound(o.queries);
  const auto faissOne = [&](std::size_t q) {
    std::vector<float> distances(k);
    std::vector<faiss::Index::idx_t> labels(k);
    omp_set_num_threads(1);  // per thread: each query on its own thread
    pq.search(1, queries.data() + q * o.dim, static_cast<faiss::Index::idx_t>(k), distances.data(), labels.data());
    faissFound[q].assign(labels.begin(), labels.end());
  };
  std::vector<float> faissTable(pq.pq.M * pq.pq.ksub);
  const auto faissTableOne = [&](std::size_t q) { pq.pq.compute_distance_table(queries.data() + q * o.dim, faissTable.data()); };
  // Both systems in the same harness: one query per call, on one thread or
  // on one thread per core.
  const double faissSingle = bestSingleThread(o.repeat, o.queries, faissOne);
  const double faissTables = bestSingleThread(o.repeat, o.queries, faissTableOne);
  const double faissParallel = timeQueries(o.queries, cores, faissOne);
  const double faissCodebookBytes = 16.0 * static_cast<double>(pq.pq.ksub * pq.pq.dsub) * sizeof(float);
  line("faiss", "training time (one quantiser)", faissTrain, "s");
  line("faiss", "index bytes per vector",
       static_cast<double>(pq.pq.code_size) + faissCodebookBytes / static_cast<double>(total), "B");
  line("faiss", "  of which codebooks", faissCodebookBytes / static_cast<double>(total), "B");
  line("faiss", "search latency, 1 thread", 1000.0 * faissSingle / static_cast<double>(o.queries), "ms");
  line("faiss", "QPS, 1 thread", static_cast<double>(o.queries) / faissSingle, "q/s");
  line("faiss", "QPS, all cores", static_cast<double>(o.queries) / faissParallel, "q/s");
  line("faiss", "scan time per vector, 1 thread", perVector(faissSingle), "ns");
  line("faiss", "  of which distance tables", perVector(faissTables), "ns");
  line("faiss", "  of which code sums and top-k", perVector(faissSingle - faissTables), "ns");
  line("faiss", "recall@10", recall(faissFound, truth), "");

  std::printf("\nnotes\n");
  std::printf("  codes: faiss %zu bytes per vector (%d bits x 16, one codebook for all vectors); ours 32 bytes\n"
              "  (16 bits x 16) with a codebook per document, as each document is filed on its own.\n",
              pq.pq.code_size, o.faissBits);
  std::printf("  tables: faiss builds one %zu x 16 table per query; ours one per document, from codebooks sized\n"
              "  by the document (about N/39 centroids for N partitions), so every query reads every\n"
              "  document's codebooks: %.1f bytes and about %.1f multiply-adds per vector scanned.\n",
              pq.pq.ksub, static_cast<double>(codebookBytes) / static_cast<double>(total),
              static_cast<double>(codebookBytes) / sizeof(float) / static_cast<double>(total));
  std::printf("  hits: faiss returns labels; ours returns each document's %zu best as partitions (codes and\n"
              "  ids copied), %zu per query here, which the harness then ranks (\"hits as partitions\" is\n"
              "  the time over asking one hit per document).\n",
              k, k * o.documents);
  std::printf("  memory: a query reads %.1f bytes per vector here (codes and codebooks), faiss %zu; once\n"
              "  that outgrows the caches the code sums wait on memory (compare a run with --docs 20).\n",
              static_cast<double>(codeBytes + codebookBytes) / static_cast<double>(total), pq.pq.code_size);
#endif
  return 0;
}
