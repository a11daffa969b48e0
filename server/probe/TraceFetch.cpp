#include "server/probe/TraceFetch.h"

#include "http/client/Url.h"
#include "server/probe/records/Decoding.h"

namespace server::probe {

std::string tracePath(const std::string& id) {
  return "v1/providers/local/orlanza/traces/" + http::percentEncodeSegment(id);
}

Trace fetchTrace(const QuibHTTP& http, const std::string& id) { return decodeTrace(http.data(tracePath(id), "GET")); }

}  // namespace server::probe
