// The memory node's gRPC server: lattix.v1.LattixQuery, LattixLibrary,
// LattixGraph and LattixUpdate on one plaintext HTTP/2 port, behind the
// stack-secret gate on a shared stack.
//
// Transport: requests up to 100 MiB (104,857,600 bytes), HTTP/2 frames up to
// 1 MiB, a 16 MiB flow-control window, identity and gzip compression; every
// other setting is the runtime's default. A port that another server holds
// is a failure, never a port to share.
//
// start() returns at once; serving runs on a thread of its own until
// shutdown() or the server's destruction. When serving cannot start (the
// port is taken, the address cannot be bound) the failure is logged and the
// failure handler runs, which by default ends the process with status 1.
//
// Thread-safety: start(), waitUntilListening() and shutdown() may be called
// from any thread; start() only once. The services handed to start() must
// outlive the server.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/grpc/ServiceOperations.h"
#include "Lattix/logging/LattixLogger.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lattix {

class LattixGrpcServer {
 public:
  static constexpr int maxRequestBytes = 104'857'600;
  static constexpr int maxFrameBytes = 1'048'576;
  static constexpr int targetWindowBytes = 16'777'216;

  // Runs once serving has failed, after the failure is logged.
  using FailureHandler = std::function<void()>;

  // Flushes what was logged and ends the process with status 1.
  [[noreturn]] static void endProcess();

  explicit LattixGrpcServer(FailureHandler onFailure = endProcess);
  ~LattixGrpcServer();
  LattixGrpcServer(const LattixGrpcServer&) = delete;
  LattixGrpcServer& operator=(const LattixGrpcServer&) = delete;

  // Starts serving `services` on `host`:`grpcPort` in the background and
  // returns without waiting for the port. On a shared stack every call must
  // come from a loopback peer and present a known stack secret; on an open
  // stack every caller is served. Logs "gRPC server listening on
  // <host>:<port>" through `logger` before binding; a failure to serve logs
  // "gRPC server on <host>:<port> failed: <reason>" at error level.
  void start(LattixServiceSet services, const std::string& host, int grpcPort, const kyr::StackMode& stack,
             LattixLogger logger);

  // Blocks until the port is bound and returns it (the chosen one when
  // started with port 0), or nothing when serving failed (once the failure
  // handler has returned) or was never started.
  std::optional<int> waitUntilListening();

  // Stops accepting calls; calls still open at `deadline` are cancelled.
  // Returns once serving has ended. Does nothing when not serving.
  void shutdown(std::chrono::system_clock::time_point deadline);

 private:
  struct Serving;

  void serve(const std::string& host, int grpcPort, const LattixLogger& logger);

  FailureHandler onFailure_;
  std::mutex mutex_;
  std::unique_ptr<Serving> serving_;
  bool stopping_ = false;
  std::promise<std::optional<int>> listening_;
  std::shared_future<std::optional<int>> listeningPort_ = listening_.get_future().share();
  std::thread worker_;
};

}  // namespace lattix
