#include "Lattix/store/queue/WriteGate.h"

#include "Lattix/store/queue/DatabaseClosedError.h"

namespace lattix {

WriteGate::Pass::~Pass() {
  if (gate_ != nullptr) gate_->leave();
}

WriteGate::Pass WriteGate::enter() {
  std::lock_guard guard(lock_);
  if (closed_) throw DatabaseClosedError();
  ++admitted_;
  return Pass(*this);
}

void WriteGate::close() {
  std::unique_lock guard(lock_);
  closed_ = true;
  changed_.wait(guard, [&] { return admitted_ == 0; });
}

bool WriteGate::isClosed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

void WriteGate::leave() {
  std::lock_guard guard(lock_);
  if (--admitted_ == 0) changed_.notify_all();
}

}  // namespace lattix
