#include "Lattix/providers/vendor/NetworkError.h"

namespace lattix {
namespace {

const char* descriptionOf(NetworkError::Kind kind) {
  switch (kind) {
    case NetworkError::Kind::invalidRequestUrl: return "Invalid request URL.";
    case NetworkError::Kind::invalidResponse: return "Invalid response data.";
    case NetworkError::Kind::unauthorized: return "Insufficient rights to perform the request.";
    case NetworkError::Kind::noMockDataAvailable: return "No mock data available.";
    case NetworkError::Kind::missingKey: return "No vendor key is set.";
    case NetworkError::Kind::backend: break;
  }
  return "The vendor refused the request.";
}

}  // namespace

NetworkError::NetworkError(Kind kind, std::optional<int> status)
    : std::runtime_error(descriptionOf(kind)), kind_(kind), status_(status) {}

}  // namespace lattix
