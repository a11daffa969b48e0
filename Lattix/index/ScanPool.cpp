#include "Lattix/index/ScanPool.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

namespace lattix {
namespace {

boost::asio::thread_pool& pool() {
  static boost::asio::thread_pool workers(std::max(1u, std::thread::hardware_concurrency()));
  return workers;
}

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  // Workers take the next index from a shared counter, so uneven documents
  // balance themselves; the caller's thread works too.
  const std::size_t workers = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
  };
  std::latch done(static_cast<std::ptrdiff_t>(workers - 1));
  for (std::size_t w = 1; w < workers; ++w) {
    boost::asio::post(pool(), [&] {
      drain();
      done.count_down();
    });
  }
  drain();
  done.wait();
}

}  // namespace lattix
