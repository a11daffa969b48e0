// The memory node's query service over loopback gRPC. Starts a node on a
// temporary data directory (an open stack; the hosted embedder's client
// points at a loopback stand-in of the vendor, which the supplied vectors
// leave idle; each document names one entity, so filing embeds nothing),
// then, from C concurrent clients, each on a channel of its own:
//   1. files N documents through Index, B per call, every partition with a
//      vector the caller supplies: calls/s, documents/s answered, call
//      latency, and documents/s until the store has applied every filing;
//   2. runs Q Search calls with supplied query vectors: searches/s, latency;
//   3. runs the same searches in process on C threads, without gRPC, as the
//      peer figure that shows what the transport costs.
// A phase stops issuing calls, and the wait for filings ends, once
// --max-seconds have passed; it reports what it completed. A run still going
// after four times that and a minute is ended.
//
//   bench_lattix_grpc [--docs N] [--partitions P] [--batch B] [--searches Q]
//                     [--clients C] [--max-seconds S] [--seed S]
#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/grpc/LattixQueryServiceImpl.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/files/FilePersistence.h"
#include "Tunk/wire/LattixQuery.h"
#include "http/testing/StandInServer.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace lattix;

constexpr std::size_t kDim = 1024;  // the hosted embedder's width, which Index checks
constexpr std::size_t kClusters = 64;

struct Options {
  std::size_t documents = 10'000;
  std::size_t partitions = 2;
  std::size_t batch = 10;
  std::size_t searches = 10'000;
  std::size_t clients = 32;
  double maxSeconds = 60;
  std::uint64_t seed = 1;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    const auto count = std::strtoull(value, nullptr, 10);
    if (name == "--docs") options.documents = count;
    else if (name == "--partitions") options.partitions = std::max<std::size_t>(count, 1);
    else if (name == "--batch") options.batch = std::max<std::size_t>(count, 1);
    else if (name == "--searches") options.searches = count;
    else if (name == "--clients") options.clients = std::max<std::size_t>(count, 1);
    else if (name == "--max-seconds") options.maxSeconds = std::strtod(value, nullptr);
    else if (name == "--seed") options.seed = count;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return options;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The machine's limit beside the figures: its cores and how busy others
// keep them (the load averages of /proc/loadavg), at the start and the end.
void machineLine(const char* when) {
  std::string load = "unknown";
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    char text[128] = {};
    if (std::fgets(text, sizeof text, file)) {
      load = text;
      load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
    }
    std::fclose(file);
  }
  std::printf("%-10s %u cores, load average %s (%s)\n", "machine", std::thread::hardware_concurrency(), load.c_str(),
              when);
}

// Clustered vectors, made on demand from (seed, document, partition) so that
// no copy of the corpus is held: each document lives near one centre.
class Corpus {
 public:
  explicit Corpus(std::uint64_t seed) : seed_(seed), centres_(kClusters * kDim) {
    std::mt19937_64 engine(seed);
    std::normal_distribution<float> unit;
    for (auto& x : centres_) x = unit(engine);
  }

  std::size_t cluster(std::size_t document) const { return (document * 2654435761u) % kClusters; }

  std::vector<float> vector(std::size_t document, std::size_t partition, float spread = 0.5f) const {
    std::mt19937_64 engine(seed_ ^ (document * 1'000'003u + partition + 1));
    std::normal_distribution<float> noise(0.0f, spread);
    const float* centre = centres_.data() + cluster(document) * kDim;
    std::vector<float> values(kDim);
    for (std::size_t j = 0; j < kDim; ++j) values[j] = centre[j] + noise(engine);
    return values;
  }

 private:
  std::uint64_t seed_;
  std::vector<float> centres_;
};

v1::LattixIndexRequest indexRequest(const Corpus& corpus, const Options& o, std::size_t call) {
  v1::LattixIndexRequest request;
  request.set_owner_id("bench");
  const std::size_t first = call * o.batch;
  for (std::size_t doc = first; doc < std::min(first + o.batch, o.documents); ++doc) {
    auto* item = request.add_items();
    item->set_document_id("doc-" + std::to_string(doc));
    auto* entity = item->add_entities();
    entity->set_name("topic " + std::to_string(corpus.cluster(doc)));
    for (std::size_t p = 0; p < o.partitions; ++p) {
      item->add_texts("document " + std::to_string(doc) + " part " + std::to_string(p));
      const auto values = corpus.vector(doc, p);
      *item->add_partitions()->mutable_embedding() = {values.begin(), values.end()};
    }
  }
  return request;
}

v1::LattixSearchRequest searchRequest(const Corpus& corpus, const Options& o, std::size_t query) {
  v1::LattixSearchRequest request;
  request.set_owner_id("bench");
  const auto values = corpus.vector(query % std::max<std::size_t>(o.documents, 1), o.partitions, 0.7f);
  *request.mutable_query_embedding() = {values.begin(), values.end()};
  request.set_top_k(10);
  return request;
}

// What one phase measured: calls completed, wall time, per-call latency.
struct Run {
  std::size_t calls = 0;
  std::size_t failures = 0;
  double wall = 0;
  std::vector<double> latencies;  // milliseconds, sorted

  double percentile(double p) const {
    if (latencies.empty()) return 0;
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1) + 0.5);
    return latencies[std::min(rank, latencies.size() - 1)];
  }
};

// The first failure of a phase, to show beside its count.
class FirstFailure {
 public:
  void note(const grpc::Status& status) {
    std::lock_guard lock(mutex_);
    if (text_.empty()) text_ = std::to_string(status.error_code()) + " " + status.error_message();
  }
  void print(const char* system) const {
    if (!text_.empty()) std::printf("%-10s first failure: %s\n", system, text_.c_str());
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Runs call(worker, i) for i in [0, count) on `workers` threads until done
// or `maxSeconds` have passed; `call` answers whether the call succeeded.
template <class Call>
Run runCalls(std::size_t count, std::size_t workers, double maxSeconds, Call&& call) {
  Run run;
  std::mutex merge;
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(maxSeconds));
  std::vector<std::thread> pool;
  for (std::size_t worker = 0; worker < workers; ++worker) {
    pool.emplace_back([&, worker] {
      std::vector<double> mine;
      std::size_t failed = 0;
      for (std::size_t i = next++; i < count && Clock::now() < deadline; i = next++) {
        const auto began = Clock::now();
        if (!call(worker, i)) ++failed;
        mine.push_back(seconds(Clock::now() - began) * 1000.0);
      }
      std::lock_guard lock(merge);
      run.latencies.insert(run.latencies.end(), mine.begin(), mine.end());
      run.failures += failed;
    });
  }
  for (auto& thread : pool) thread.join();
  run.wall = seconds(Clock::now() - start);
  run.calls = run.latencies.size();
  std::sort(run.latencies.begin(), run.latencies.end());
  return run;
}

void line(const char* system, const char* figure, double value, const char* unit) {
  std::printf("%-10s %-36s %12.2f %s\n", system, figure, value, unit);
}

void report(const char* system, const char* what, const Run& run) {
  line(system, (std::string(what) + " calls/s").c_str(), static_cast<double>(run.calls) / run.wall, "");
  line(system, (std::string(what) + " latency p50").c_str(), run.percentile(0.50), "ms");
  line(system, (std::string(what) + " latency p99").c_str(), run.percentile(0.99), "ms");
  if (run.failures > 0) {
    line(system, (std::string(what) + " failed calls").c_str(), static_cast<double>(run.failures), "");
  }
}

// The node's other three services, which this benchmark never calls.
struct Unused final : LibraryOperations, GraphOperations, UpdateOperations {
  v1::LattixLibraryResponse library(const v1::LattixLibraryRequest&, const LaneCaller&) override { return {}; }
  v1::LattixDocumentsResponse documents(const v1::LattixDocumentsRequest&, const LaneCaller&) override { return {}; }
  v1::LattixExportCorpusResponse exportCorpus(const v1::LattixExportCorpusRequest&, const LaneCaller&) override {
    return {};
  }
  v1::LattixGraphQueryResponse query(const v1::LattixGraphQueryRequest&, const LaneCaller&) override { return {}; }
  v1::LattixUpdateGroupResponse updateGroup(const v1::LattixUpdateGroupRequest&, const LaneCaller&) override {
    return {};
  }
  v1::LattixUpdateDocumentResponse updateDocument(const v1::LattixUpdateDocumentRequest&, const LaneCaller&) override {
    return {};
  }
  v1::LattixStatsResponse stats(const v1::LattixStatsRequest&, const LaneCaller&) override { return {}; }
  v1::LattixRemoveGroupsResponse removeGroups(const v1::LattixRemoveGroupsRequest&, const LaneCaller&) override {
    return {};
  }
};

// Waits until the store's registry holds `count` documents or `deadline`
// passes; the number it holds.
std::size_t waitUntilFiled(Database& database, std::size_t count, Clock::time_point deadline) {
  for (;;) {
    const auto registry = database.registry();
    const std::size_t held = registry ? registry->documentOwners->size() : 0;
    if (held >= count || Clock::now() >= deadline) return held;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The whole run, in the child process, on the data directory `root`.
void runBenchmark(const Options& o, const std::filesystem::path& root) {
  FilePersistence::configure(root.string());
  auto quiet = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  http::testing::StandInServer vendor;
  // Every vector is supplied: a call to the vendor would be a fault, and
  // fails the call that made it.
  vendor.answer("POST", "/v1/embeddings",
                http::testing::ScriptedAnswer::json(R"({"message":"not used by this benchmark"})", 503));
  kyr::ProviderKeyStore keys(std::optional<kyr::KyrHome>{});
  auto embedder = std::make_shared<EmbeddingModelProvider>(
      quiet, NetworkService(quiet, NetworkService::BaseEndpoint::global, vendor.baseUrl(), keys));

  std::FILE* events = std::tmpfile();
  Database database(std::nullopt, DatabaseConfig{}, events);
  // The store's lines (the per-search timing line among them) are built as
  // in service, but go nowhere.
  database.logger().base()->sinks() = {std::make_shared<spdlog::sinks::null_sink_mt>()};
  database.waitUntilInitialized();
  database.reconcileEmbedder(std::string(EmbeddingModelProvider::vectorSpaceLabel), "mistral-embed", std::nullopt);

  const auto stack = kyr::StackMode::open();
  auto resolver = std::make_shared<const LaneResolver>(stack, nullptr);
  auto codeRelations = std::make_shared<CodeRelationQueue>([](const BatchPutItem&, const DatabaseRequest&) {}, 1,
                                                           [] { return false; }, quiet);
  http::server::BackgroundTasks filings(2, quiet);
  LattixQueryServiceImpl service(database, resolver, embedder, nullptr, codeRelations, filings);
  Unused unused;
  LattixGrpcServer server;
  server.start({service, unused, unused, unused}, "127.0.0.1", 0, stack, LattixLogger(quiet, events));
  const auto port = server.waitUntilListening();
  if (!port) std::_Exit(1);
  std::vector<std::unique_ptr<tunk::wire::LattixQuery::Client>> clients;
  for (std::size_t c = 0; c < o.clients; ++c) {
    grpc::ChannelArguments arguments;
    arguments.SetInt("grpc.channel_id", static_cast<int>(c));  // a connection of its own per client
    clients.push_back(std::make_unique<tunk::wire::LattixQuery::Client>(grpc::CreateCustomChannel(
        "127.0.0.1:" + std::to_string(*port), grpc::InsecureChannelCredentials(), arguments)));
  }

  const Corpus corpus(o.seed);
  machineLine("start");
  std::printf("%zu documents x %zu partitions of %zu floats, %zu per Index call; %zu searches; %zu clients\n",
              o.documents, o.partitions, kDim, o.batch, o.searches, o.clients);

  const std::size_t indexCalls = (o.documents + o.batch - 1) / o.batch;
  std::atomic<std::size_t> accepted{0};
  FirstFailure indexFailure;
  const auto filingStart = Clock::now();
  const Run index = runCalls(indexCalls, o.clients, o.maxSeconds, [&](std::size_t client, std::size_t call) {
    const auto answer = clients[client]->index({indexRequest(corpus, o, call), {}});
    if (answer.status.ok()) accepted += static_cast<std::size_t>(answer.message.indexed_count());
    else indexFailure.note(answer.status);
    return answer.status.ok();
  });
  report("grpc", "Index", index);
  indexFailure.print("grpc");
  line("grpc", "Index documents/s answered", static_cast<double>(accepted) / index.wall, "");
  const auto filingDeadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.maxSeconds));
  const std::size_t filed = waitUntilFiled(database, accepted, filingDeadline);
  const double filing = seconds(Clock::now() - filingStart);
  line("grpc", "Index documents/s filed in the store", static_cast<double>(filed) / filing, "");
  if (filed < accepted) {
    std::printf("%-10s %zu of %zu accepted documents were filed within the time limit\n", "grpc", filed,
                accepted.load());
  }
  std::fflush(stdout);

  FirstFailure searchFailure;
  const Run search = runCalls(o.searches, o.clients, o.maxSeconds, [&](std::size_t client, std::size_t query) {
    const auto answer = clients[client]->search({searchRequest(corpus, o, query), {}});
    if (!answer.status.ok()) searchFailure.note(answer.status);
    return answer.status.ok();
  });
  report("grpc", "Search", search);
  searchFailure.print("grpc");

  const auto caller = LaneCaller::lane(kyr::LaneID::unscoped());
  const Run direct = runCalls(o.searches, o.clients, o.maxSeconds, [&](std::size_t, std::size_t query) {
    service.search(searchRequest(corpus, o, query), caller);
    return true;
  });
  report("in-proc", "Search", direct);
  if (vendor.requestCount() > 0) std::printf("unexpected embedder calls: %zu\n", vendor.requestCount());
  machineLine("end");
  std::fflush(stdout);
  // The data directory is thrown away: the store's shutdown flush, which
  // writes all of it out once more, would only add time.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-lattix-grpc-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path root = pattern;

  // The node runs in a child, so that the data directory is removed only
  // once nothing writes into it, and a run that overstays its bound can be
  // ended.
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) runBenchmark(o, root);

  const auto bound = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(4 * o.maxSeconds + 60));
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > bound) {
      std::fprintf(stderr, "the run overstayed its bound and was ended\n");
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
