#include "Lattix/http/routes/BacklogRefusal.h"

#include <string>

namespace lattix {

http::server::Response backlogRefusal(const WriteBacklogFullError& full) {
  auto response = http::server::Response::error(503, full.what());
  response.headers.set("Retry-After", std::to_string(full.retryAfter().count()));
  return response;
}

}  // namespace lattix
