// Typed views of a server call's message streams.
#pragma once

#include <mutex>
#include <optional>

#include "Tunk/wire/ProtobufCodec.h"
#include "Tunk/wire/ServerCallStream.h"

namespace tunk::wire {

// The request messages of a streaming call, decoded as they are read. Used by
// one thread at a time.
template <class M>
class RequestReader {
 public:
  explicit RequestReader(ServerCallStream& call) : call_(call) {}

  // The next request; none once the client has sent its last one or the call
  // is over. Throws RpcError (INVALID_ARGUMENT) for bytes that do not decode;
  // the handler lets it end the call.
  std::optional<M> read() {
    grpc::ByteBuffer bytes;
    if (!call_.read(bytes)) return std::nullopt;
    return decodeMessage<M>(bytes);
  }

 private:
  ServerCallStream& call_;
};

// The response messages of a streaming call. Safe to use from several threads
// at once: writes are sent one after another, each whole.
template <class M>
class ResponseWriter {
 public:
  explicit ResponseWriter(ServerCallStream& call) : call_(call) {}
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

  // Sends `message`; false when the call is over. Throws RpcError when the
  // message cannot be encoded (nothing is sent then).
  bool write(const M& message) {
    grpc::ByteBuffer bytes = encodeMessage(message);
    std::lock_guard lock(mutex_);
    return call_.write(bytes);
  }

 private:
  ServerCallStream& call_;
  std::mutex mutex_;
};

}  // namespace tunk::wire
