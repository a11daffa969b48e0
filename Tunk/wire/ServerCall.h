// The reactor that runs one server call's handler on a thread of its own.
#pragma once

#include <grpcpp/generic/async_generic_service.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Tunk/wire/ServerCallStream.h"

namespace tunk::wire {

// Runs a blocking handler over the runtime's callback API. The handler gets
// the call's streams; the status it returns ends the call. A thrown RpcError
// ends the call with its status, any other exception with UNKNOWN and its
// message. The reactor deletes itself when the runtime is done with the call,
// after the handler's thread has ended.
class ServerCall final : public grpc::ServerGenericBidiReactor, private ServerCallStream {
 public:
  using Handler = std::function<grpc::Status(ServerCallStream&)>;

  // Starts `handler` at once. `handler` must outlive the call.
  static grpc::ServerGenericBidiReactor* start(grpc::GenericCallbackServerContext& context,
                                               const Handler& handler);

  ServerCall(const ServerCall&) = delete;
  ServerCall& operator=(const ServerCall&) = delete;

 private:
  ServerCall(grpc::GenericCallbackServerContext& context, const Handler& handler);
  ~ServerCall() override = default;

  void run(const Handler& handler);

  bool read(grpc::ByteBuffer& message) override;
  bool write(const grpc::ByteBuffer& message) override;
  CallContext& context() override { return context_; }

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnDone() override;

  grpc::GenericCallbackServerContext& context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  grpc::ByteBuffer incoming_;
  grpc::ByteBuffer outgoing_;
  bool reading_ = false;
  bool readOk_ = false;
  bool readsOver_ = false;
  bool writing_ = false;
  bool writeOk_ = false;
  std::thread worker_;
};

}  // namespace tunk::wire
