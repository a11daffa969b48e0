// Streamed chat turns through the real chat service. Starts `KyrServer
// quib` (an open stack) with its hosted vendor and account backend pointed
// at loopback stand-ins that answer at once, then from C concurrent
// clients streams chat turns for S seconds and reports turns/s, the time
// to the first byte of each answer's events (p50, p99) and the server's CPU
// time per turn. As the peer figure from the same run it starts `KyrServer
// lattix` and drives its /health with the same clients for the same time.
//
//   bench_quib_chat [--clients C] [--seconds S]
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/client/Client.h"
#include "http/testing/VendorStandIn.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int clients = 32;
  int seconds = 30;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--clients" && value > 0) options.clients = value;
    if (name == "--seconds" && value > 0) options.seconds = value;
  }
  return options;
}

// CPU seconds (user and system) the process has used.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Run {
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::vector<double> firstByteMilliseconds;
  double elapsedSeconds = 0;
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Runs `call` from `clients` threads until `seconds` pass; each call gives
// its time to the first byte, or nothing when it failed.
Run drive(int clients, int seconds, const std::function<std::optional<double>()>& call) {
  Run run;
  std::mutex mutex;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      std::int64_t failed = 0;
      while (Clock::now() < end) {
        if (auto firstByte = call()) {
          mine.push_back(*firstByte);
        } else {
          ++failed;
        }
      }
      std::lock_guard lock(mutex);
      run.completed += static_cast<std::int64_t>(mine.size());
      run.failed += failed;
      run.firstByteMilliseconds.insert(run.firstByteMilliseconds.end(), mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  run.elapsedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

std::optional<double> timedRequest(http::Request request, bool stream) {
  const auto start = Clock::now();
  try {
    auto response = http::Client::send(request);
    if (response.status() != 200) return std::nullopt;
    std::optional<double> firstByte;
    if (stream) {
      while (auto line = response.readLine()) {
        if (!firstByte && line->starts_with("data: ")) {
          firstByte = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        if (*line == "data: [DONE]") break;
      }
    } else {
      response.readAll();
      firstByte = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return firstByte;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  kyr::testing::TemporaryDirectory directory;

  http::testing::VendorStandIn vendor;
  vendor.answer("POST", "/v1/chat/completions",
                http::testing::ScriptedAnswer::events({
                    R"({"choices":[{"delta":{"role":"assistant","content":"Hello"}}]})",
                    R"({"choices":[{"delta":{"content":" from the"}}]})",
                    R"({"choices":[{"delta":{"content":" stand-in."},"finish_reason":"stop"}]})",
                }));
  vendor.serveEmbeddings();
  http::testing::StandInServer accounts;
  accounts.answer("GET", "/auth/v1/user", http::testing::ScriptedAnswer::json(R"({"id":"bench-user"})"));

  std::filesystem::create_directories(directory / "quib");
  lattix::e2e::ServerProcess quib(directory / "quib", {"--port", "0", "--max-streams-per-caller", "10000"},
                                  {{"QUIB_MISTRAL_BASE_URL", vendor.baseUrl()},
                                   {"MISTRAL_API_KEY", "bench"},
                                   {"SUPABASE_URL", accounts.baseUrl()},
                                   {"SUPABASE_ANON_KEY", "anon"}},
                                  lattix::e2e::Service::quib);
  const auto quibBase = quib.waitUntilServing();
  std::filesystem::create_directories(directory / "lattix");
  lattix::e2e::ServerProcess lattix(directory / "lattix", {"--port", "0", "--graph-backend", "keyword"},
                                    {{"LATTIX_MISTRAL_BASE_URL", vendor.baseUrl()}, {"MISTRAL_API_KEY", "bench"}});
  const auto lattixBase = lattix.waitUntilServing();
  if (!quibBase || !lattixBase) {
    std::fprintf(stderr, "a service did not start:\n%s%s\n", quib.errors().c_str(), lattix.errors().c_str());
    return 1;
  }
  const pid_t quibPid = quib.pid();

  const std::string body =
      R"({"messages":[{"role":"user","content":"Say hello"}],"quib":{"owner_id":"bench"},"stream":true})";
  http::Request turn;
  turn.method = "POST";
  turn.url = *quibBase + "/v1/chat/completions";
  turn.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer bench-token"}};
  turn.body = body;
  turn.timeout = std::chrono::seconds(30);

  const double cpuBefore = quibPid ? cpuSeconds(quibPid) : 0;
  const auto chat = drive(options.clients, options.seconds, [&] { return timedRequest(turn, true); });
  const double cpuUsed = quibPid ? cpuSeconds(quibPid) - cpuBefore : 0;

  http::Request health;
  health.url = *lattixBase + "/health";
  health.timeout = std::chrono::seconds(30);
  const auto peer = drive(options.clients, options.seconds, [&] { return timedRequest(health, false); });

  std::printf("quib streamed chat turns: %d clients, %.1f s\n", options.clients, chat.elapsedSeconds);
  std::printf("  turns/s            %10.1f  (%lld completed, %lld failed)\n",
              static_cast<double>(chat.completed) / chat.elapsedSeconds, static_cast<long long>(chat.completed),
              static_cast<long long>(chat.failed));
  std::printf("  first byte p50     %10.2f ms\n", percentile(chat.firstByteMilliseconds, 0.5));
  std::printf("  first byte p99     %10.2f ms\n", percentile(chat.firstByteMilliseconds, 0.99));
  std::printf("  server CPU / turn  %10.3f ms\n",
              chat.completed ? cpuUsed * 1000 / static_cast<double>(chat.completed) : 0.0);
  std::printf("lattix /health (peer, same run): %d clients, %.1f s\n", options.clients, peer.elapsedSeconds);
  std::printf("  requests/s         %10.1f  (%lld failed)\n",
              static_cast<double>(peer.completed) / peer.elapsedSeconds, static_cast<long long>(peer.failed));
  std::printf("  latency p50        %10.2f ms\n", percentile(peer.firstByteMilliseconds, 0.5));
  std::printf("  latency p99        %10.2f ms\n", percentile(peer.firstByteMilliseconds, 0.99));
  quib.terminate();
  lattix.terminate();
  return chat.completed > 0 ? 0 : 1;
}
