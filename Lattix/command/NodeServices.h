// The memory node's four lattix.v1 operation sets (query, library, graph,
// update), built once over the process's shared objects. The gRPC server
// serves them to direct callers and the session dispatcher to the
// mothership's requests.
//
// Filings that Index accepted run after its answer, on `filings()`. Drain it
// only once no way in can accept more (the gRPC server and the registration
// clients have stopped), and before the database shuts down: then nothing
// acknowledged is lost.
//
// Thread-safety: the operation sets may be called from any thread. Must
// outlive everything it was handed to.
#pragma once

#include "Lattix/grpc/LattixGraphServiceImpl.h"
#include "Lattix/grpc/LattixLibraryServiceImpl.h"
#include "Lattix/grpc/LattixQueryServiceImpl.h"
#include "Lattix/grpc/LattixUpdateServiceImpl.h"
#include "Lattix/grpc/ServiceOperations.h"
#include "http/server/BackgroundTasks.h"

#include <memory>

namespace lattix {

class NodeServices {
 public:
  // REQUIRES: no argument is null.
  NodeServices(std::shared_ptr<Database> database, std::shared_ptr<const LaneResolver> resolver,
               std::shared_ptr<EmbeddingProviding> embeddingProvider, std::shared_ptr<GraphExtracting> graphExtractor,
               std::shared_ptr<CodeRelationQueue> codeRelations, std::shared_ptr<spdlog::logger> logger);
  NodeServices(const NodeServices&) = delete;
  NodeServices& operator=(const NodeServices&) = delete;

  LattixServiceSet operations() noexcept { return {query_, library_, graph_, update_}; }
  http::server::BackgroundTasks& filings() noexcept { return filings_; }

 private:
  const std::shared_ptr<Database> database_;
  http::server::BackgroundTasks filings_;
  LattixQueryServiceImpl query_;
  LattixLibraryServiceImpl library_;
  LattixGraphServiceImpl graph_;
  LattixUpdateServiceImpl update_;
};

}  // namespace lattix
