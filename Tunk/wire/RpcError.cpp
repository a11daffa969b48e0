#include "Tunk/wire/RpcError.h"

#include <utility>

namespace tunk::wire {

RpcError::RpcError(grpc::Status status)
    : std::runtime_error(status.error_message()), status_(std::move(status)) {}

RpcError::RpcError(grpc::StatusCode code, const std::string& message)
    : RpcError(grpc::Status(code, message)) {}

}  // namespace tunk::wire
