// Admission of the database's writes, and the barrier its shutdown stands
// on. Every write holds a Pass while it runs; close() refuses every later
// pass and returns once each pass handed out has been given back, so that
// afterwards no write runs and none can start.
//
// Thread-safe. A Pass must not outlive its gate.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lattix {

class WriteGate {
 public:
  // One admitted write; gives its place back when destroyed.
  class Pass {
   public:
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    friend class WriteGate;
    explicit Pass(WriteGate& gate) : gate_(&gate) {}
    WriteGate* gate_;
  };

  WriteGate() = default;
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  // Admits one write. Throws DatabaseClosedError once close() has begun.
  Pass enter();
  // Refuses every later write and waits for the admitted ones to end.
  // Idempotent; a second call waits as the first does.
  void close();
  bool isClosed() const;

 private:
  void leave();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::size_t admitted_ = 0;
  bool closed_ = false;
};

}  // namespace lattix
