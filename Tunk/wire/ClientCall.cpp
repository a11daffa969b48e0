#include "Tunk/wire/ClientCall.h"

#include <map>

namespace tunk::wire {
namespace {

Metadata copyMetadata(const std::multimap<grpc::string_ref, grpc::string_ref>& entries) {
  Metadata metadata;
  metadata.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    metadata.emplace_back(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
  }
  return metadata;
}

}  // namespace

ClientCall::ClientCall(grpc::GenericStub& stub, const MethodDescriptor& method, const Metadata& metadata,
                       const CallOptions& options) {
  for (const auto& [key, value] : metadata) context_.AddMetadata(key, value);
  if (options.deadline) context_.set_deadline(*options.deadline);
  stub.PrepareBidiStreamingCall(&context_, method.path(), grpc::StubOptions(), this);
  // The hold keeps the call open for operations started from our threads
  // until finish() (or the destructor) gives it up.
  AddHold();
  StartCall();
}

ClientCall::~ClientCall() {
  bool held;
  {
    std::lock_guard lock(mutex_);
    held = held_;
    held_ = false;
  }
  if (held) {
    context_.TryCancel();
    RemoveHold();
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
}

bool ClientCall::write(const grpc::ByteBuffer& message) {
  {
    std::lock_guard lock(mutex_);
    if (done_ || failure_) return false;
    outgoing_ = message;
    writing_ = true;
  }
  StartWrite(&outgoing_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_; });
  return writeOk_;
}

void ClientCall::writesDone() {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    writing_ = true;
  }
  StartWritesDone();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_; });
}

bool ClientCall::read(grpc::ByteBuffer& message) {
  {
    std::lock_guard lock(mutex_);
    if (done_ || failure_) return false;
    reading_ = true;
  }
  StartRead(&incoming_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !reading_; });
  if (!readOk_) return false;
  message = std::move(incoming_);
  incoming_.Clear();
  return true;
}

void ClientCall::fail(grpc::Status status) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    failure_ = std::move(status);
  }
  context_.TryCancel();
}

grpc::Status ClientCall::finish() {
  bool held;
  {
    std::lock_guard lock(mutex_);
    held = held_;
    held_ = false;
  }
  if (held) RemoveHold();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  return failure_ ? *failure_ : status_;
}

Metadata ClientCall::initialMetadata() const { return copyMetadata(context_.GetServerInitialMetadata()); }

Metadata ClientCall::trailingMetadata() const { return copyMetadata(context_.GetServerTrailingMetadata()); }

void ClientCall::OnReadDone(bool ok) {
  std::lock_guard lock(mutex_);
  readOk_ = ok;
  reading_ = false;
  changed_.notify_all();
}

void ClientCall::OnWriteDone(bool ok) {
  std::lock_guard lock(mutex_);
  writeOk_ = ok;
  writing_ = false;
  changed_.notify_all();
}

void ClientCall::OnWritesDoneDone(bool) {
  std::lock_guard lock(mutex_);
  writing_ = false;
  changed_.notify_all();
}

void ClientCall::OnDone(const grpc::Status& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
  done_ = true;
  changed_.notify_all();
}

}  // namespace tunk::wire
