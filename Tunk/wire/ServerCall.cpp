#include "Tunk/wire/ServerCall.h"

#include <exception>

#include "Tunk/wire/RpcError.h"

namespace tunk::wire {

grpc::ServerGenericBidiReactor* ServerCall::start(grpc::GenericCallbackServerContext& context,
                                                  const Handler& handler) {
  return new ServerCall(context, handler);  // deletes itself in OnDone
}

ServerCall::ServerCall(grpc::GenericCallbackServerContext& context, const Handler& handler)
    : context_(context), worker_([this, &handler] { run(handler); }) {}

void ServerCall::run(const Handler& handler) {
  grpc::Status status;
  try {
    status = handler(*this);
  } catch (const RpcError& error) {
    status = error.status();
  } catch (const std::exception& error) {
    status = grpc::Status(grpc::StatusCode::UNKNOWN, error.what());
  }
  // Past this point the runtime may run OnDone and delete the reactor.
  Finish(status);
}

bool ServerCall::read(grpc::ByteBuffer& message) {
  {
    std::lock_guard lock(mutex_);
    if (readsOver_) return false;
    reading_ = true;
  }
  // The reaction may run before StartRead returns, so no lock is held here.
  StartRead(&incoming_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !reading_; });
  if (!readOk_) {
    readsOver_ = true;
    return false;
  }
  message = std::move(incoming_);
  incoming_.Clear();
  return true;
}

bool ServerCall::write(const grpc::ByteBuffer& message) {
  {
    std::lock_guard lock(mutex_);
    outgoing_ = message;
    writing_ = true;
  }
  StartWrite(&outgoing_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_; });
  return writeOk_;
}

void ServerCall::OnReadDone(bool ok) {
  std::lock_guard lock(mutex_);
  readOk_ = ok;
  reading_ = false;
  changed_.notify_all();
}

void ServerCall::OnWriteDone(bool ok) {
  std::lock_guard lock(mutex_);
  writeOk_ = ok;
  writing_ = false;
  changed_.notify_all();
}

void ServerCall::OnDone() {
  // Finish is the worker's last act; should the runtime run this reaction on
  // the worker itself, the thread must not wait for itself.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
  delete this;
}

}  // namespace tunk::wire
