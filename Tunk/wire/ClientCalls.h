// Typed client calls: requests, responses and streams of schema messages.
#pragma once

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/channel.h>

#include <memory>
#include <mutex>
#include <optional>

#include "Tunk/wire/CallOptions.h"
#include "Tunk/wire/ClientCall.h"
#include "Tunk/wire/MethodDescriptor.h"
#include "Tunk/wire/ProtobufCodec.h"
#include "Tunk/wire/RpcError.h"

namespace tunk::wire {

// A unary request: the message and its request metadata.
template <class M>
struct ClientRequest {
  M message;
  Metadata metadata;
};

// The outcome of a unary call. `message` is the answer when `status` is OK,
// and a default message otherwise.
template <class M>
struct UnaryResponse {
  grpc::Status status;
  M message;
  Metadata initialMetadata;
  Metadata trailingMetadata;

  // The answer; throws RpcError with the call's status, code and message
  // unchanged, when the call did not succeed.
  const M& value() const& {
    if (!status.ok()) throw RpcError(status);
    return message;
  }
  M value() && {
    if (!status.ok()) throw RpcError(status);
    return std::move(message);
  }
};

// The raw outcome of a unary call, before the answer is decoded.
struct RawUnaryResponse {
  grpc::Status status;
  grpc::ByteBuffer message;
  Metadata initialMetadata;
  Metadata trailingMetadata;
};

// Performs one unary call of `method` with the encoded `request`. A call that
// ends OK without an answer fails INTERNAL "Empty stream.", one with a second
// answer INTERNAL "Too many messages.".
RawUnaryResponse performUnaryCall(grpc::GenericStub& stub, const MethodDescriptor& method,
                                  const grpc::ByteBuffer& request, const Metadata& metadata,
                                  const CallOptions& options);

// A streaming call from the client's side: requests of type Out are sent,
// responses of type In are read. write() and writesDone() may be called from
// several threads (they are sent one after another); read() from one thread
// at a time. Destroying a stream before finish() cancels the call.
template <class Out, class In>
class ClientStream {
 public:
  ClientStream(grpc::GenericStub& stub, const MethodDescriptor& method, const Metadata& metadata,
               const CallOptions& options)
      : call_(stub, method, metadata, options) {}

  // Sends `message`; false once the call is over. Throws RpcError when the
  // message cannot be encoded (nothing is sent then).
  bool write(const Out& message) {
    grpc::ByteBuffer bytes = encodeMessage(message);
    std::lock_guard lock(writing_);
    return call_.write(bytes);
  }

  // Tells the server that no more requests follow.
  void writesDone() {
    std::lock_guard lock(writing_);
    call_.writesDone();
  }

  // The next response; none at the end of the responses or when the call is
  // over. A response that does not decode cancels the call, and finish() then
  // reports INVALID_ARGUMENT "Can't deserialize to message of type T.".
  std::optional<In> read() {
    grpc::ByteBuffer bytes;
    if (!call_.read(bytes)) return std::nullopt;
    try {
      return decodeMessage<In>(bytes);
    } catch (const RpcError& error) {
      call_.fail(error.status());
      return std::nullopt;
    }
  }

  // Waits for the end of the call and gives its status. Call once, after the
  // last read or write.
  grpc::Status finish() { return call_.finish(); }

  // The server's metadata; valid after finish().
  Metadata initialMetadata() const { return call_.initialMetadata(); }
  Metadata trailingMetadata() const { return call_.trailingMetadata(); }

 private:
  ClientCall call_;
  std::mutex writing_;
};

// The responses of a server-streaming call whose single request is sent.
template <class In>
class ResponseStream {
 public:
  template <class Out>
  ResponseStream(grpc::GenericStub& stub, const MethodDescriptor& method, const Out& request,
                 const Metadata& metadata, const CallOptions& options)
      : call_(stub, method, metadata, options) {
    call_.write(request);
    call_.writesDone();
  }

  // As ClientStream::read and ClientStream::finish.
  std::optional<In> read() { return call_.read(); }
  grpc::Status finish() { return call_.finish(); }

 private:
  ClientStream<google::protobuf::Message, In> call_;
};

// Calls the methods of services on one channel. Holds the channel and nothing
// else: whoever made the channel opens, keeps and closes its connection. Safe
// to use from several threads at once.
class ServiceClient {
 public:
  explicit ServiceClient(std::shared_ptr<grpc::ChannelInterface> channel) : stub_(std::move(channel)) {}

  // One unary call; never throws for a failed call, which is reported in the
  // response's status instead.
  template <class Request, class Response>
  UnaryResponse<Response> unary(const TypedMethod<Request, Response>& method,
                                const ClientRequest<Request>& request, const CallOptions& options) const {
    UnaryResponse<Response> response;
    grpc::ByteBuffer bytes;
    try {
      bytes = encodeMessage(request.message);
    } catch (const RpcError& error) {
      response.status = error.status();
      return response;
    }
    RawUnaryResponse raw = performUnaryCall(stub_, method.descriptor, bytes, request.metadata, options);
    response.status = std::move(raw.status);
    response.initialMetadata = std::move(raw.initialMetadata);
    response.trailingMetadata = std::move(raw.trailingMetadata);
    if (response.status.ok()) {
      try {
        decodeMessage(raw.message, response.message);
      } catch (const RpcError& error) {
        response.status = error.status();
      }
    }
    return response;
  }

  // One unary call; returns the answer or throws RpcError with the call's
  // status.
  template <class Request, class Response>
  Response unary(const TypedMethod<Request, Response>& method, const Request& message,
                 const Metadata& metadata, const CallOptions& options) const {
    return unary(method, ClientRequest<Request>{message, metadata}, options).value();
  }

  template <class Request, class Response>
  std::unique_ptr<ClientStream<Request, Response>> stream(const TypedMethod<Request, Response>& method,
                                                          const Metadata& metadata,
                                                          const CallOptions& options) const {
    return std::make_unique<ClientStream<Request, Response>>(stub_, method.descriptor, metadata, options);
  }

  template <class Request, class Response>
  std::unique_ptr<ResponseStream<Response>> serverStream(const TypedMethod<Request, Response>& method,
                                                         const Request& request, const Metadata& metadata,
                                                         const CallOptions& options) const {
    return std::make_unique<ResponseStream<Response>>(stub_, method.descriptor, request, metadata, options);
  }

 private:
  // The generic stub only hands out calls; it may serve several at once.
  mutable grpc::GenericStub stub_;
};

}  // namespace tunk::wire
