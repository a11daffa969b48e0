// The document store's refusals of a write as the gRPC status the caller
// sees: a full write backlog is RESOURCE_EXHAUSTED (send again shortly).
// Other errors pass unchanged.
#pragma once

#include "Lattix/store/queue/WriteBacklogFullError.h"
#include "Tunk/wire/RpcError.h"

#include <utility>

namespace lattix {

// Runs `write` and returns its result, rethrowing a full backlog as
// tunk::wire::RpcError.
template <class Write>
decltype(auto) withStoreRefusals(Write&& write) {
  try {
    return std::forward<Write>(write)();
  } catch (const WriteBacklogFullError& full) {
    throw tunk::wire::RpcError(grpc::StatusCode::RESOURCE_EXHAUSTED, full.what());
  }
}

}  // namespace lattix
