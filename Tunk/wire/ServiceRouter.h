// Routes the calls a gRPC server receives to the handlers of the services it
// hosts, by method path.
#pragma once

#include <grpcpp/generic/async_generic_service.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tunk/wire/MethodDescriptor.h"
#include "Tunk/wire/ProtobufCodec.h"
#include "Tunk/wire/RpcError.h"
#include "Tunk/wire/ServerCall.h"
#include "Tunk/wire/ServerStreams.h"

namespace tunk::wire {

// The router of one gRPC server. Services register their methods with it
// (each service's registerMethods), and the server serves it as its generic
// service:
//
//   ServiceRouter router;
//   queryService.registerMethods(router);
//   grpc::ServerBuilder builder;
//   builder.RegisterCallbackGenericService(&router);
//
// The router, not the runtime's stock handling, sees every message of a call,
// so malformed calls end with the stack's statuses: a unary call without a
// request ends INTERNAL "Empty stream.", one with a second request INTERNAL
// "Too many messages.", and bytes that do not decode INVALID_ARGUMENT "Can't
// deserialize to message of type T."; a path no service registered ends
// UNIMPLEMENTED. Each call's handler runs on a thread of its own and may
// block.
//
// Thread-safety: register every method before the server starts; afterwards
// the router is only read. It must outlive the server.
class ServiceRouter final : public grpc::CallbackGenericService {
 public:
  using Handler = ServerCall::Handler;

  ServiceRouter() = default;
  ServiceRouter(const ServiceRouter&) = delete;
  ServiceRouter& operator=(const ServiceRouter&) = delete;

  // Routes `method`'s path to `handler`. Throws std::logic_error when the
  // path is routed already.
  void add(const MethodDescriptor& method, Handler handler);

  // A unary method: `operation` receives the one decoded request (its
  // metadata is in the context) and returns the response.
  template <class Request, class Response>
  void addUnary(const TypedMethod<Request, Response>& method,
                std::function<Response(const Request&, CallContext&)> operation) {
    add(method.descriptor, [operation = std::move(operation)](ServerCallStream& call) {
      Request request = readOnlyRequest<Request>(call);
      ResponseWriter<Response>(call).write(operation(request, call.context()));
      return grpc::Status::OK;
    });
  }

  // A server-streaming method: one request in, any number of responses out.
  template <class Request, class Response>
  void addServerStreaming(
      const TypedMethod<Request, Response>& method,
      std::function<void(const Request&, ResponseWriter<Response>&, CallContext&)> operation) {
    add(method.descriptor, [operation = std::move(operation)](ServerCallStream& call) {
      Request request = readOnlyRequest<Request>(call);
      ResponseWriter<Response> responses(call);
      operation(request, responses, call.context());
      return grpc::Status::OK;
    });
  }

  // A bidirectional-streaming method: the operation reads and writes until
  // the exchange is over.
  template <class Request, class Response>
  void addBidirectionalStreaming(
      const TypedMethod<Request, Response>& method,
      std::function<void(RequestReader<Request>&, ResponseWriter<Response>&, CallContext&)> operation) {
    add(method.descriptor, [operation = std::move(operation)](ServerCallStream& call) {
      RequestReader<Request> requests(call);
      ResponseWriter<Response> responses(call);
      operation(requests, responses, call.context());
      return grpc::Status::OK;
    });
  }

  // The routed methods, in the order they were added.
  const std::vector<MethodDescriptor>& methods() const { return methods_; }

 private:
  // The single request of a call whose client sends exactly one. Every
  // message is decoded as it arrives, so a malformed one fails the call
  // before the count does.
  template <class Request>
  static Request readOnlyRequest(ServerCallStream& call) {
    RequestReader<Request> requests(call);
    std::optional<Request> request = requests.read();
    if (!request) throw RpcError(grpc::StatusCode::INTERNAL, "Empty stream.");
    if (requests.read()) throw RpcError(grpc::StatusCode::INTERNAL, "Too many messages.");
    return std::move(*request);
  }

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override;

  std::map<std::string, Handler, std::less<>> handlers_;
  std::vector<MethodDescriptor> methods_;
};

}  // namespace tunk::wire
