#include "Tunk/wire/ClientCalls.h"

namespace tunk::wire {

RawUnaryResponse performUnaryCall(grpc::GenericStub& stub, const MethodDescriptor& method,
                                  const grpc::ByteBuffer& request, const Metadata& metadata,
                                  const CallOptions& options) {
  ClientCall call(stub, method, metadata, options);
  RawUnaryResponse response;
  if (call.write(request)) call.writesDone();
  const bool answered = call.read(response.message);
  grpc::ByteBuffer extra;
  if (answered && call.read(extra)) {
    call.fail(grpc::Status(grpc::StatusCode::INTERNAL, "Too many messages."));
  }
  response.status = call.finish();
  if (response.status.ok() && !answered) {
    response.status = grpc::Status(grpc::StatusCode::INTERNAL, "Empty stream.");
  }
  response.initialMetadata = call.initialMetadata();
  response.trailingMetadata = call.trailingMetadata();
  return response;
}

}  // namespace tunk::wire
