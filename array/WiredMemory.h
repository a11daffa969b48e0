// Wired-memory tickets: admission of work that needs its memory kept
// resident while it runs.
//
// A ticket states a size in bytes and the policy it runs under. Before a
// ticket's work starts, the manager asks the policy whether one more ticket
// of that size may start, given the manager's baseline and the sizes of the
// active tickets of the same policy; the work waits until it may. While
// tickets are active the manager holds the wired limit their policies ask
// for (the largest of each active policy's `limit`). On this CPU backend no
// page is pinned: the limit is a figure the manager reports, and admission
// is what bounds how much such work runs at once.
//
// A policy is any value with
//   std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const;
// and optionally
//   bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes, std::int64_t newSize) const;
// (admitting everything when absent) and `operator==`: equal values of the
// same type are one policy, whose tickets are counted together.
//
// Thread-safety: the manager is safe to use from any thread; tickets and
// policies are immutable values.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nd {

class WiredMemoryPolicy {
 public:
  template <class Policy>
  WiredMemoryPolicy(Policy policy) : self_(std::make_shared<const Model<Policy>>(std::move(policy))) {}

  std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes) const {
    return self_->limit(baseline, activeSizes);
  }
  bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& activeSizes, std::int64_t newSize) const {
    return self_->canAdmit(baseline, activeSizes, newSize);
  }
  bool operator==(const WiredMemoryPolicy& other) const { return self_->equals(*other.self_); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual std::int64_t limit(std::int64_t, const std::vector<std::int64_t>&) const = 0;
    virtual bool canAdmit(std::int64_t, const std::vector<std::int64_t>&, std::int64_t) const = 0;
    virtual bool equals(const Concept& other) const = 0;
  };
  template <class Policy>
  struct Model final : Concept {
    explicit Model(Policy value) : policy(std::move(value)) {}
    std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& sizes) const override {
      return policy.limit(baseline, sizes);
    }
    bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& sizes, std::int64_t newSize) const override {
      if constexpr (requires { policy.canAdmit(baseline, sizes, newSize); }) {
        return policy.canAdmit(baseline, sizes, newSize);
      } else {
        return true;
      }
    }
    bool equals(const Concept& other) const override {
      const auto* same = dynamic_cast<const Model*>(&other);
      return same && same->policy == policy;
    }
    Policy policy;
  };
  std::shared_ptr<const Concept> self_;
};

/// A ticket its policy refuses even with none of its tickets active: it
/// could never start.
class WiredMemoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WiredMemoryManager {
 public:
  /// The process's manager.
  static WiredMemoryManager& shared();

  /// The memory counted as resident before any ticket (0 at start).
  void setBaseline(std::int64_t bytes);
  std::int64_t baseline() const;
  /// The limit the active tickets' policies ask for; none without tickets.
  std::optional<std::int64_t> currentLimit() const;
  std::size_t activeTicketCount() const;

  /// Waits until the policy admits a ticket of `size`, then counts it active
  /// until the returned admission ends. Throws WiredMemoryError when the
  /// policy refuses it with none of its tickets active.
  class Admission;
  Admission admit(std::int64_t size, const WiredMemoryPolicy& policy);

 private:
  struct Active {
    std::uint64_t id;
    std::int64_t size;
    WiredMemoryPolicy policy;
  };
  std::vector<std::int64_t> activeSizes(const WiredMemoryPolicy& policy) const;
  void recomputeLimit();
  void release(std::uint64_t id);

  mutable std::mutex lock_;
  std::condition_variable released_;
  std::int64_t baseline_ = 0;
  std::optional<std::int64_t> limit_;
  std::vector<Active> active_;
  std::uint64_t nextId_ = 1;
};

class WiredMemoryManager::Admission {
 public:
  Admission(Admission&& other) noexcept : manager_(std::exchange(other.manager_, nullptr)), id_(other.id_) {}
  Admission& operator=(Admission&&) = delete;
  ~Admission() {
    if (manager_) manager_->release(id_);
  }

 private:
  friend class WiredMemoryManager;
  Admission(WiredMemoryManager* manager, std::uint64_t id) : manager_(manager), id_(id) {}
  WiredMemoryManager* manager_;
  std::uint64_t id_;
};

class WiredMemoryTicket {
 public:
  /// A negative size counts as 0.
  WiredMemoryTicket(std::int64_t size, WiredMemoryPolicy policy,
                    WiredMemoryManager& manager = WiredMemoryManager::shared());

  std::int64_t size() const noexcept { return size_; }
  const WiredMemoryPolicy& policy() const noexcept { return policy_; }

  /// Runs `body` once the ticket is admitted and keeps it active until
  /// `body` returns or throws; returns what `body` returns.
  template <class Body>
  decltype(auto) withWiredLimit(Body&& body) const {
    const WiredMemoryManager::Admission admission = manager_->admit(size_, policy_);
    return std::forward<Body>(body)();
  }

 private:
  std::int64_t size_;
  WiredMemoryPolicy policy_;
  WiredMemoryManager* manager_;
};

}  // namespace nd
