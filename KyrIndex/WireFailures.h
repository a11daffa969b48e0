// How the index instance reports a failed or refused call to Lattix.
#pragma once

#include "KyrIndex/KyrInstanceError.h"
#include "Tunk/wire/RpcError.h"

#include <string>

namespace kyr {

// Runs a call of the wire: a call that Lattix could not take (status
// unavailable) becomes notReady with the call's message; any other status
// becomes refused with the status code's name and the message; other errors
// pass unchanged.
template <class Call>
auto translatingWireFailures(Call&& call) {
  try {
    return call();
  } catch (const tunk::wire::RpcError& error) {
    if (error.code() == grpc::StatusCode::UNAVAILABLE) throw KyrInstanceError::notReady(error.what());
    throw KyrInstanceError::refused(std::string(tunk::wire::statusCodeName(error.code())), error.what());
  }
}

// `response` when Lattix accepted the request; a response whose success flag
// is false is a refusal, never taken for a success.
template <class Response>
const Response& accepted(const Response& response, const std::string& operation) {
  if (!response.success()) {
    throw KyrInstanceError::refused("UNKNOWN", "Lattix did not accept the " + operation + " request");
  }
  return response;
}

}  // namespace kyr
