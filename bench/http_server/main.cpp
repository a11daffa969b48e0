// Measures the HTTP server layer: wrk drives GET /health over many
// keep-alive connections on loopback, first against our server (router,
// middleware chain, JSON answer), then against a minimal Beast echo server
// in the same run, and prints requests/s and latency percentiles of both.

#include "EchoServer.h"
#include "WrkRun.h"

#include "http/server/Server.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace {

void printRow(const char* name, const bench::WrkResult& result) {
  std::printf("%-44s %12.0f %9.3f %9.3f %8ld\n", name, result.requestsPerSecond, result.p50Milliseconds,
              result.p99Milliseconds, result.failedResponses);
}

}  // namespace

int main(int argc, char** argv) {
  bench::WrkSettings wrk;
  std::size_t serverThreads = http::server::ServerOptions{}.threads;
  CLI::App app{"HTTP server benchmark: /health on our server beside a minimal Beast echo server, driven by wrk."};
  app.add_option("--seconds", wrk.seconds, "Length of each wrk run.")->check(CLI::Range(1, 60));
  app.add_option("--connections", wrk.connections, "Keep-alive connections wrk holds open.")->check(CLI::Range(1, 10000));
  app.add_option("--threads", wrk.threads, "wrk threads.")->check(CLI::Range(1, 256));
  app.add_option("--server-threads", serverThreads, "Threads of each server.")->check(CLI::Range(1, 256));
  CLI11_PARSE(app, argc, argv);

  http::server::Router router;
  // The middleware a service puts in front of every route, here doing no more than passing on.
  router.use([](const http::server::Request& request, http::server::Context& context, const http::server::Next& next) {
    return next(request, context);
  });
  router.get("/health", [](const http::server::Request&, http::server::Context&) {
    return http::server::Response::json(R"({"status":"healthy"})");
  });
  http::server::ServerOptions options;
  options.serverName = "Lattix";
  options.threads = serverThreads;
  http::server::Server server(std::move(router), options);
  server.start();
  bench::EchoServer echo(serverThreads);

  std::printf("GET /health on 127.0.0.1, wrk with %d threads and %d keep-alive connections, %d s per server\n",
              wrk.threads, wrk.connections, wrk.seconds);
  std::printf("%-44s %12s %9s %9s %8s\n", "server", "requests/s", "p50 ms", "p99 ms", "errors");

  std::string report;
  const auto ours = bench::runWrk("http://127.0.0.1:" + std::to_string(server.port()) + "/health", wrk, report);
  if (!ours) {
    std::fprintf(stderr, "wrk gave no figures for our server:\n%s\n", report.c_str());
    return 1;
  }
  const std::string oursName = "http::server (" + std::to_string(serverThreads) + " threads)";
  printRow(oursName.c_str(), *ours);

  const auto peer = bench::runWrk("http://127.0.0.1:" + std::to_string(echo.port()) + "/health", wrk, report);
  if (!peer) {
    std::fprintf(stderr, "wrk gave no figures for the echo server:\n%s\n", report.c_str());
    return 1;
  }
  const std::string peerName = "Beast echo (" + std::to_string(serverThreads) + " threads)";
  printRow(peerName.c_str(), *peer);

  std::printf("ours / echo: %.2fx the requests/s, %.2fx the p99 latency\n",
              ours->requestsPerSecond / peer->requestsPerSecond, ours->p99Milliseconds / peer->p99Milliseconds);
  server.stop();
  server.wait();
  return 0;
}
