#include "array/Memory.h"

#include <c10/core/CPUAllocator.h>

#include <atomic>
#include <set>

#include "array/detail/Bridge.h"

namespace nd::memory {
namespace {

std::atomic<std::size_t> active{0};
std::atomic<std::size_t> peak{0};

// Forwards to the default CPU allocator and counts what is live. Torch
// expects a CPU allocation's context to be its data pointer, so the size
// travels in a header in front of the data (one alignment unit, keeping the
// data as aligned as the base allocator made it).
constexpr std::size_t headerBytes = 64;
c10::DeleterFnPtr baseDeleter = nullptr;  // set once, before any allocation

void release(void* data) {
  void* block = static_cast<char*>(data) - headerBytes;
  active.fetch_sub(*static_cast<std::size_t*>(block));
  baseDeleter(block);
}

class CountingAllocator final : public c10::Allocator {
 public:
  explicit CountingAllocator(c10::Allocator* base) : base_(base) {}

  c10::DataPtr allocate(std::size_t bytes) const override {
    void* block = base_->raw_allocate(bytes + headerBytes);
    *static_cast<std::size_t*>(block) = bytes;
    void* data = static_cast<char*>(block) + headerBytes;
    const std::size_t now = active.fetch_add(bytes) + bytes;
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return {data, data, &release, c10::Device(c10::DeviceType::CPU)};
  }

  c10::DeleterFnPtr raw_deleter() const override { return &release; }

 private:
  c10::Allocator* base_;
};

// Installed while the library loads, before any array exists.
const bool installed = [] {
  c10::Allocator* base = c10::GetDefaultCPUAllocator();
  baseDeleter = base->raw_deleter();
  static CountingAllocator allocator(base);
  c10::SetCPUAllocator(&allocator, /*priority=*/1);
  return true;
}();

}  // namespace

std::size_t activeMemory() { return installed ? active.load() : 0; }
std::size_t peakMemory() { return peak.load(); }
void resetPeakMemory() { peak.store(active.load()); }
std::size_t cacheMemory() { return 0; }
void clearCache() {}

std::size_t bufferSize(const std::vector<Array>& arrays) {
  std::set<const void*> seen;
  std::size_t total = 0;
  for (const Array& array : arrays) {
    if (!array.valid()) continue;
    const at::Tensor tensor = detail::tensor(array);
    const c10::Storage& storage = tensor.storage();
    if (!storage || !seen.insert(storage.unsafeGetStorageImpl()).second) continue;
    total += storage.nbytes();
  }
  return total;
}

}  // namespace nd::memory
