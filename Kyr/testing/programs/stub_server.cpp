// A stand-in for the server program in tests of the supervisor: started
// with a service's command line ("quib" or "lattix", "--port P", ...), it
// answers GET /health on 127.0.0.1:P with the stack's proof for the asked
// identity (Lattix's answer also carries a ready embedder), and stops on
// SIGTERM or SIGINT.
//
// At start it writes what it was given to $KYR_HOME/stub-<pid>.json: its
// arguments, environment, working directory and open descriptors. The
// variable QUIB_STUB_MODE (for "quib") or LATTIX_STUB_MODE (for "lattix")
// changes its behaviour:
//   exit         prints a line to standard error and exits with status 3
//   ignore-term  ignores SIGTERM (only SIGKILL ends it)
//   open         answers as a service without a stack home
//   silent       never listens, waits for SIGTERM
#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackMode.h"
#include "http/server/Server.h"
#include "platform/json/Json.h"

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> openDescriptors() {
  std::vector<std::string> descriptors;
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return descriptors;
  int own = ::dirfd(folder);
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.' || std::to_string(own) == entry->d_name) continue;
    descriptors.push_back(entry->d_name);
  }
  ::closedir(folder);
  return descriptors;
}

void recordStart(int argc, char** argv, const std::string& home) {
  nlohmann::json record;
  record["pid"] = ::getpid();
  record["arguments"] = std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  record["environment"] = environment;
  char folder[4096];
  record["workingDirectory"] = ::getcwd(folder, sizeof folder) ? folder : "";
  record["descriptors"] = openDescriptors();
  std::ofstream(home + "/stub-" + std::to_string(::getpid()) + ".json") << record.dump();
}

std::string argument(int argc, char** argv, const std::string& name) {
  for (int at = 1; at + 1 < argc; ++at) {
    if (argv[at] == name) return argv[at + 1];
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string role = argv[1];
  const char* homeVariable = std::getenv("KYR_HOME");
  std::string home = homeVariable ? homeVariable : "";
  if (!home.empty()) recordStart(argc, argv, home);
  const char* modeVariable = std::getenv(role == "quib" ? "QUIB_STUB_MODE" : "LATTIX_STUB_MODE");
  std::string mode = modeVariable ? modeVariable : "";
  std::printf("stub %s starting\n", role.c_str());
  std::fflush(stdout);

  if (mode == "exit") {
    std::fprintf(stderr, "stub %s gives up at once\n", role.c_str());
    return 3;
  }
  if (mode == "ignore-term") std::signal(SIGTERM, SIG_IGN);
  if (mode == "silent") {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
  }

  kyr::StackMode stackMode =
      mode == "open" ? kyr::StackMode::open() : kyr::StackMode::lattix(kyr::KyrHome::processEnvironment());
  bool isLattix = role == "lattix";
  http::server::Router router;
  router.get("/health", [stackMode, isLattix](const http::server::Request& request, http::server::Context&) {
    auto answer = stackMode.healthAnswer(request.headers.get("X-Morvane-Nonce"), request.headers.get("X-Kyr-App"));
    nlohmann::json body = nlohmann::json::parse(platform::json::encode(answer));
    body["status"] = "ok";
    if (isLattix) body["embedder"] = {{"phase", "ready"}, {"model", "stub/embedder"}, {"index", "matches"}};
    return http::server::Response::json(body.dump());
  });
  http::server::ServerOptions options;
  options.port = static_cast<std::uint16_t>(std::stoi(argument(argc, argv, "--port")));
  options.threads = 2;
  options.backgroundThreads = 1;
  options.drainTimeout = std::chrono::milliseconds(200);
  http::server::Server server(std::move(router), options);
  server.start();
  server.stopOnSignals(mode == "ignore-term" ? std::initializer_list<int>{SIGINT}
                                             : std::initializer_list<int>{SIGTERM, SIGINT});
  server.wait();
  return 0;
}
