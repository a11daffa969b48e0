// The options of the `lattix` command, as parsed.
#pragma once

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
  int writeBacklog = 1000;             // documents accepted, not yet filed
  int backlogWaitMilliseconds = 2000;  // a filing's wait for room in a full backlog
};

}  // namespace lattix
