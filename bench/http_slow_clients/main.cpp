// Slow clients against an HTTP server: opens many connections that each
// send half a request's head and then nothing, and measures how long the
// server takes to close them all, while a fresh client asks GET /health
// every quarter second and times the answer. Runs against our server with
// its default options, then against the minimal Beast echo server (which
// has no time-outs), or against a running server given by --port.

#include "EchoServer.h"

#include "http/client/Client.h"
#include "http/server/Server.h"

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Figures {
  std::size_t closed = 0;       // half-sent connections the server closed
  std::size_t refused = 0;      // connections that could not be opened
  double allClosedSeconds = 0;  // until the last was closed, or the give-up time
  double worstFreshMilliseconds = 0;
  int freshFailures = 0;
};

// One half-sent request: connect, write the head's beginning, then read
// until the server closes.
class HalfSent {
 public:
  HalfSent(asio::io_context& io, std::atomic<std::size_t>& ended, std::atomic<std::size_t>& refused)
      : socket_(io), ended_(ended), refused_(refused) {}

  void start(const tcp::endpoint& server) {
    socket_.async_connect(server, [this](boost::system::error_code ec) {
      if (ec) {
        ++refused_;
        return;
      }
      asio::async_write(socket_, asio::buffer(head_), [this](boost::system::error_code ec, std::size_t) {
        if (ec) {
          ++ended_;
          return;
        }
        readUntilClosed();
      });
    });
  }

 private:
  void readUntilClosed() {
    socket_.async_read_some(asio::buffer(sink_), [this](boost::system::error_code ec, std::size_t) {
      if (ec) {
        ++ended_;
        return;
      }
      readUntilClosed();
    });
  }

  static constexpr std::string_view head_ = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow";
  tcp::socket socket_;
  std::array<char, 512> sink_{};
  std::atomic<std::size_t>& ended_;
  std::atomic<std::size_t>& refused_;
};

Figures measure(std::uint16_t port, std::size_t count, double giveUpSeconds) {
  asio::io_context io;
  std::atomic<std::size_t> ended{0};
  std::atomic<std::size_t> refused{0};
  std::vector<std::unique_ptr<HalfSent>> clients;
  const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<HalfSent>(io, ended, refused));
    clients.back()->start(server);
  }
  std::thread network([&io] { io.run(); });

  Figures figures;
  const auto giveUp = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(giveUpSeconds));
  while (ended + refused < count && Clock::now() < giveUp) {
    http::Request request;
    request.method = "GET";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    request.timeout = std::chrono::seconds(10);
    const auto asked = Clock::now();
    try {
      auto response = http::Client::send(request);
      response.readAll();
      if (response.status() != 200) ++figures.freshFailures;
    } catch (const std::exception&) {
      ++figures.freshFailures;
    }
    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    figures.worstFreshMilliseconds = std::max(figures.worstFreshMilliseconds, waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  figures.allClosedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.closed = ended;
  figures.refused = refused;
  io.stop();
  network.join();
  return figures;
}

void printRow(const std::string& name, const Figures& figures) {
  std::printf("%-36s %8zu %8zu %14.1f %14.1f %8d\n", name.c_str(), figures.closed, figures.refused,
              figures.allClosedSeconds, figures.worstFreshMilliseconds, figures.freshFailures);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 3000;
  double giveUpSeconds = 90;
  int port = 0;
  CLI::App app{"Half-sent requests against an HTTP server: how long until all are closed, and a fresh client's wait."};
  app.add_option("--connections", count, "Half-sent requests held open.")->check(CLI::Range(1, 20000));
  app.add_option("--give-up", giveUpSeconds, "Seconds after which the run stops waiting.")->check(CLI::Range(1, 600));
  app.add_option("--port", port, "Measure the server already running on 127.0.0.1 at this port instead.")
      ->check(CLI::Range(1, 65535));
  CLI11_PARSE(app, argc, argv);

  std::printf("%zu half-sent requests on 127.0.0.1, a fresh GET /health every 250 ms, giving up after %.0f s\n", count,
              giveUpSeconds);
  std::printf("%-36s %8s %8s %14s %14s %8s\n", "server", "closed", "refused", "all closed (s)", "worst fresh ms",
              "failed");
  if (port != 0) {
    printRow("127.0.0.1:" + std::to_string(port), measure(static_cast<std::uint16_t>(port), count, giveUpSeconds));
    return 0;
  }
  http::server::Router router;
  router.get("/health", [](const http::server::Request&, http::server::Context&) {
    return http::server::Response::json(R"({"status":"healthy"})");
  });
  const http::server::ServerOptions defaults;
  {
    http::server::Server server(std::move(router), defaults);
    server.start();
    printRow("http::server (defaults)", measure(server.port(), count, giveUpSeconds));
  }
  bench::EchoServer echo(defaults.threads);
  printRow("Beast echo (no time-outs)", measure(echo.port(), count, giveUpSeconds));
  return 0;
}
