// A value shared between copies until one of them is written.
//
// Copying a CopyOnWrite costs one reference count; the first write through
// mutable_() of a copy whose storage is shared duplicates the storage, so
// snapshots handed to readers never change under them. A single instance is
// not thread-safe; distinct instances sharing storage may be used from
// different threads at once (the shared storage is never written).
#pragma once

#include <memory>

namespace lattix {

template <class T>
class CopyOnWrite {
 public:
  CopyOnWrite() : value_(std::make_shared<const T>()) {}
  explicit CopyOnWrite(T value) : value_(std::make_shared<const T>(std::move(value))) {}

  const T& get() const noexcept { return *value_; }
  const T* operator->() const noexcept { return value_.get(); }
  const T& operator*() const noexcept { return *value_; }

  // The value for writing: this instance's own storage from now on.
  T& mutable_() {
    if (value_.use_count() != 1) value_ = std::make_shared<const T>(*value_);
    return const_cast<T&>(*value_);
  }

 private:
  // Held as const so that storage reachable from another copy is never
  // written; mutable_() casts only when this instance is the sole owner.
  std::shared_ptr<const T> value_;
};

}  // namespace lattix
