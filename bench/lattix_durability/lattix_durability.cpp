// What the memory node keeps of what it acknowledged, on the real program
// (KyrServer lattix on loopback, the hosted embedder's client pointed at a
// loopback stand-in, keyword graph extraction):
//   1. kill run: K rounds on one data directory; each round files from two
//      HTTP and two gRPC clients, SIGKILLs the node at a random point, starts
//      it again and counts the acknowledged documents it lists;
//   2. drain: with 4 and with 32 filers (half HTTP, half gRPC) filing for T
//      seconds, SIGTERM and the time until the process has exited, then
//      acknowledged against listed after a restart; the peer row runs the
//      same load with a backlog of ten million documents, as good as none
//      (a drain that outlasts 90 s is ended with SIGKILL, and what it had
//      acknowledged is still counted after the restart).
//
//   bench_lattix_durability [--kills K] [--seed S] [--max-filing-ms M]
//                           [--drain-seconds T] [--peer 0|1]
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/FilingLoad.h"
#include "Lattix/testing/ServerProcess.h"
#include "Tunk/wire/LattixQuery.h"

#include <grpcpp/create_channel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lattix;
using Clock = std::chrono::steady_clock;

struct Options {
  int kills = 10;
  std::uint64_t seed = 1;
  int maxFilingMilliseconds = 3000;
  int drainSeconds = 10;
  bool peer = true;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const auto value = std::strtoll(argv[i + 1], nullptr, 10);
    if (name == "--kills") options.kills = static_cast<int>(value);
    else if (name == "--seed") options.seed = static_cast<std::uint64_t>(value);
    else if (name == "--max-filing-ms") options.maxFilingMilliseconds = static_cast<int>(std::max<long long>(value, 1));
    else if (name == "--drain-seconds") options.drainSeconds = static_cast<int>(value);
    else if (name == "--peer") options.peer = value != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return options;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// How long a drain may take before the node is killed instead.
constexpr auto drainLimit = std::chrono::seconds(90);

// One running node on `directory`'s data, ready for Index.
struct Node {
  std::unique_ptr<e2e::ServerProcess> process;
  std::string base;
  std::shared_ptr<grpc::Channel> channel;
};

Node start(const kyr::testing::TemporaryDirectory& directory, const http::testing::StandInServer& vendor,
           std::vector<std::string> extra = {}) {
  const int grpcPort = e2e::freeLoopbackPort();
  std::vector<std::string> arguments{"--port", "0", "--graph-backend", "keyword", "--data-dir",
                                     (directory.path() / "db").string(), "--grpc-port", std::to_string(grpcPort)};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Node node;
  node.process = std::make_unique<e2e::ServerProcess>(
      directory.path(), arguments,
      std::map<std::string, std::string>{{"LATTIX_MISTRAL_BASE_URL", vendor.baseUrl()}, {"MISTRAL_API_KEY", "k"}});
  node.base = node.process->waitUntilServing().value_or("");
  if (node.base.empty()) {
    std::fprintf(stderr, "the node did not start: %s\n", node.process->errors().c_str());
    std::exit(1);
  }
  node.channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(grpcPort), grpc::InsecureChannelCredentials());
  const tunk::wire::LattixQuery::Client query(node.channel);
  // A restart replays what the last process left in its journal first.
  const auto deadline = Clock::now() + std::chrono::minutes(15);
  while (!query.index({v1::LattixIndexRequest(), {}}, tunk::wire::CallOptions::withTimeout(std::chrono::seconds(5)))
              .status.ok()) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "the node never became ready for Index\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return node;
}

void killRun(const Options& options, const http::testing::StandInServer& vendor) {
  kyr::testing::TemporaryDirectory directory;
  std::mt19937_64 random(options.seed);
  std::vector<e2e::FiledDocument> acknowledged;
  std::size_t lostTotal = 0;
  std::printf("kill run: %d SIGKILLs under 2 HTTP + 2 gRPC filers, seed %llu\n", options.kills,
              static_cast<unsigned long long>(options.seed));
  for (int round = 0; round < options.kills; ++round) {
    auto node = start(directory, vendor);
    const auto filing = std::chrono::milliseconds(100 + random() % static_cast<std::uint64_t>(options.maxFilingMilliseconds));
    {
      e2e::FilingLoad load(node.base, node.channel, 2, 2, "kill round " + std::to_string(round));
      std::this_thread::sleep_for(filing);
      node.process.reset();  // SIGKILL
      load.stop();
      for (auto& document : load.acknowledged()) acknowledged.push_back(std::move(document));
    }
    auto restarted = start(directory, vendor);
    const auto lost = e2e::unlisted(restarted.channel, acknowledged).size();
    lostTotal += lost;
    std::printf("  round %2d: killed after %5lld ms; %7zu acknowledged so far, %7zu found, %zu lost\n", round,
                static_cast<long long>(filing.count()), acknowledged.size(), acknowledged.size() - lost, lost);
    const bool warned = restarted.process->output().find("missing a table index") != std::string::npos;
    if (warned) std::printf("  round %2d: the restart dropped registry documents missing a table index\n", round);
    restarted.process->terminate();
  }
  std::printf("kill run: %zu acknowledged, %zu lost in all rounds\n\n", acknowledged.size(), lostTotal);
}

void drain(const Options& options, const http::testing::StandInServer& vendor, int filers, const char* system,
           std::vector<std::string> extra) {
  kyr::testing::TemporaryDirectory directory;
  auto node = start(directory, vendor, extra);
  e2e::FilingLoad load(node.base, node.channel, filers / 2, filers - filers / 2, "drain");
  std::this_thread::sleep_for(std::chrono::seconds(options.drainSeconds));
  const auto signalled = Clock::now();
  auto status = node.process->terminate();
  while (!status && Clock::now() - signalled < drainLimit) status = node.process->waitForExit();
  const double exitSeconds = seconds(Clock::now() - signalled);
  if (!status) node.process.reset();  // SIGKILL: what it acknowledged is in its journal
  load.stop();
  const auto acknowledged = load.acknowledged();
  auto restarted = start(directory, vendor, extra);
  const auto lost = e2e::unlisted(restarted.channel, acknowledged).size();
  restarted.process->terminate();
  const std::string exit = status ? "SIGTERM exit in " + std::to_string(exitSeconds) + " s"
                                  : "no exit within " + std::to_string(exitSeconds) + " s, SIGKILLed";
  std::printf("%-9s %2d filers, %ds: %s; %zu acknowledged, %zu lost after restart\n", system, filers,
              options.drainSeconds, exit.c_str(), acknowledged.size(), lost);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto options = parse(argc, argv);
  http::testing::StandInServer vendor;
  vendor.answer("POST", "/v1/embeddings", e2e::distinctEmbeddings);
  if (options.kills > 0) killRun(options, vendor);
  if (options.drainSeconds > 0) {
    for (const int filers : {4, 32}) {
      drain(options, vendor, filers, "bounded", {});
      if (options.peer) drain(options, vendor, filers, "unbounded", {"--write-backlog", "10000000"});
    }
  }
  return 0;
}
