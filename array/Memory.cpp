#include "array/Memory.h"

#include <atomic>
#include <memory>

#include <c10/core/CPUAllocator.h>

#include "array/detail/Bridge.h"

namespace nd::memory {
namespace {

std::atomic<std::size_t> active{0};
std::atomic<std::size_t> peak{0};

// Forwards to the default CPU allocator and counts what is live.
class CountingAllocator final : public c10::Allocator {
 public:
  explicit CountingAllocator(c10::Allocator* base) : base_(base) {}

  c10::DataPtr allocate(std::size_t bytes) const override {
    c10::DataPtr inner = base_->allocate(bytes);
    void* data = inner.get();
    auto context = std::make_unique<Allocation>(Allocation{std::move(inner), bytes});
    const std::size_t now = active.fetch_add(bytes) + bytes;
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return {data, context.release(), &release, c10::Device(c10::DeviceType::CPU)};
  }

  c10::DeleterFnPtr raw_deleter() const override { return nullptr; }

 private:
  struct Allocation {
    c10::DataPtr inner;
    std::size_t bytes;
  };
  static void release(void* context) {
    std::unique_ptr<Allocation> allocation(static_cast<Allocation*>(context));
    active.fetch_sub(allocation->bytes);
  }
  c10::Allocator* base_;
};

// Installed while the library loads, before any array exists.
const bool installed = [] {
  static CountingAllocator allocator(c10::GetDefaultCPUAllocator());
  c10::SetCPUAllocator(&allocator, /*priority=*/1);
  return true;
}();

}  // namespace

std::size_t activeMemory() { return installed ? active.load() : 0; }
std::size_t peakMemory() { return peak.load(); }
void resetPeakMemory() { peak.store(active.load()); }
std::size_t cacheMemory() { return 0; }
void clearCache() {}

}  // namespace nd::memory
