// The options of the `lattix` command, as parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lattix {

struct LattixOptions {
  std::string host = "127.0.0.1";
  int port = 8081;
  bool noGraphExtraction = false;
  std::string graphBackend = "mlx";
  std::string graphMistralModel = "mistral-tiny";
  bool useMLX = false;
  std::string mlxModel;    // the catalogue's embedding model, pinned
  std::string graphModel;  // the catalogue's small general model, pinned
  int grpcPort = 9090;
  std::string mothershipHost;
  int mothershipGrpcPort = 9091;
  std::string fleetHost;
  int fleetGrpcPort = 9092;
  std::optional<std::string> nodeId;
  std::optional<std::string> dataDir;
  int writeBacklog = 500;              // documents accepted, not yet filed
  int backlogWaitMilliseconds = 2000;  // a filing's wait for room in a full backlog
  int partitionCacheMegabytes = 256;   // partition records searches keep in memory
  // HTTP clients: seconds to send a request's head, seconds of grace for a
  // body and the bytes a second it must average after them, seconds a
  // kept-alive connection may stay idle, and open connections at most.
  double headerTimeout = 10;
  double bodyTimeout = 30;
  std::uint64_t minBodyRate = 16 * 1024;
  double idleTimeout = 60;
  std::size_t maxConnections = 1024;
};

}  // namespace lattix
