#include "array/Backend.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "array/Ops.h"

namespace nd {

bool backendAvailable() noexcept {
  const char* forced = std::getenv("KYR_ARRAY_BACKEND_UNAVAILABLE");
  if (forced && std::string_view(forced) == "1") return false;
  try {
    const Array product =
        matmul(fromVector(std::vector<float>{1, 2}, {1, 2}), fromVector(std::vector<float>{3, 4}, {2, 1}));
    return product.item<float>() == 11.0f;
  } catch (...) {
    return false;
  }
}

std::size_t recommendedWorkingSetSize() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) : 0;
}

}  // namespace nd
