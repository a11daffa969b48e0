// One call as a server handler sees it: raw messages in, raw messages out.
#pragma once

#include <grpcpp/server_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/callback_common.h>

namespace tunk::wire {

// The runtime's context of a call on the server: request metadata
// (client_metadata()), response metadata (AddInitialMetadata before the first
// response, AddTrailingMetadata), deadline, peer and cancellation.
using CallContext = grpc::CallbackServerContext;

// The message streams of one server call. A handler runs on a thread of its
// own and may block in read() and write(); one thread may read while another
// writes, but reads must not overlap each other and neither may writes.
class ServerCallStream {
 public:
  virtual ~ServerCallStream() = default;

  // The next request message; false once the client has sent its last one,
  // or the call was cancelled or broke.
  virtual bool read(grpc::ByteBuffer& message) = 0;

  // Sends one response message; false when the call is over and nothing more
  // can be sent.
  virtual bool write(const grpc::ByteBuffer& message) = 0;

  virtual CallContext& context() = 0;
};

}  // namespace tunk::wire
