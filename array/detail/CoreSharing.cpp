#include "array/detail/CoreSharing.h"

#include <mutex>

// The BLAS library the layer links exports its thread setting under this name.
extern "C" void openblas_set_num_threads(int threads);

namespace nd::detail {

void shareCores() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

}  // namespace nd::detail
