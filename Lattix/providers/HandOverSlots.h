// A counting semaphore whose waiters are served in arrival order, with an
// optional second, bounded line for bulk work that priority work overtakes.
//
// A released slot passes straight to the longest-waiting caller of the
// priority line, else of the bulk line, so a caller arriving later can never
// overtake one that waits; only when nobody waits does the count go down.
// Waiting has no time-out. Every caller that acquired a slot releases it
// exactly once (use Held to tie the release to a scope).
//
// Thread-safety: all members may be called from any thread at once; callers
// block their own thread while they wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lattix {

class HandOverSlots {
 public:
  enum class Line { priority, bulk };

  // How many slots are taken and how many callers wait in each line.
  struct Load {
    std::size_t active = 0;
    std::size_t priorityWaiting = 0;
    std::size_t bulkWaiting = 0;
    friend bool operator==(const Load&, const Load&) = default;
  };

  // Releases its slot when it goes out of scope.
  class Held {
   public:
    explicit Held(HandOverSlots& slots) noexcept : slots_(&slots) {}
    Held(Held&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (slots_ != nullptr) slots_->release();
    }

   private:
    HandOverSlots* slots_;
  };

  // `capacity` slots (at least 1); the bulk line holds at most `bulkCapacity`
  // waiting callers, or any number when absent.
  explicit HandOverSlots(std::size_t capacity, std::optional<std::size_t> bulkCapacity = std::nullopt);
  HandOverSlots(const HandOverSlots&) = delete;
  HandOverSlots& operator=(const HandOverSlots&) = delete;

  // Returns holding a slot, after waiting in `line` when all are taken.
  // Returns false at once, holding nothing, when the caller would have to
  // wait in a bulk line that is full; the priority line has no bound.
  bool acquire(Line line = Line::bulk);
  // Gives a slot back (REQUIRES: the caller holds one).
  void release();

  Load load() const;

 private:
  struct Waiter {
    bool resumed = false;
    std::condition_variable wake;
  };

  const std::size_t capacity_;
  const std::optional<std::size_t> bulkCapacity_;
  mutable std::mutex mutex_;
  std::size_t active_ = 0;
  std::deque<std::shared_ptr<Waiter>> priorityWaiters_;
  std::deque<std::shared_ptr<Waiter>> bulkWaiters_;
};

}  // namespace lattix
