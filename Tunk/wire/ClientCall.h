// One client call over the runtime's callback API, used as blocking streams.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "Tunk/wire/CallOptions.h"
#include "Tunk/wire/MethodDescriptor.h"

namespace tunk::wire {

// A started call whose messages are raw bytes. One thread may read while
// another writes; reads must not overlap each other, nor may writes.
// Destroying a call that has not finished cancels it and waits until the
// runtime is done with it.
class ClientCall final : private grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  // Starts a call of `method` on `stub`'s channel with `metadata` as its
  // request metadata.
  ClientCall(grpc::GenericStub& stub, const MethodDescriptor& method, const Metadata& metadata,
             const CallOptions& options);
  ~ClientCall() override;
  ClientCall(const ClientCall&) = delete;
  ClientCall& operator=(const ClientCall&) = delete;

  // Sends one request message; false once the call is over.
  bool write(const grpc::ByteBuffer& message);
  // Tells the server that no more requests follow.
  void writesDone();
  // The next response message; false at the end of the responses or when the
  // call is over.
  bool read(grpc::ByteBuffer& message);
  // Ends the call with `status` as far as this side is concerned: finish()
  // then reports it, whatever the server sends.
  void fail(grpc::Status status);
  // Waits for the end of the call and gives its status. Call once, after the
  // last read or write.
  grpc::Status finish();

  // Valid after finish().
  Metadata initialMetadata() const;
  Metadata trailingMetadata() const;

 private:
  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnWritesDoneDone(bool ok) override;
  void OnDone(const grpc::Status& status) override;

  grpc::ClientContext context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  grpc::ByteBuffer incoming_;
  grpc::ByteBuffer outgoing_;
  bool reading_ = false;
  bool readOk_ = false;
  bool writing_ = false;
  bool writeOk_ = false;
  bool held_ = true;
  bool done_ = false;
  grpc::Status status_;
  std::optional<grpc::Status> failure_;
};

}  // namespace tunk::wire
