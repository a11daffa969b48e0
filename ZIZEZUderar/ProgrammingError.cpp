#include "ZIZEZUderar/ProgrammingError.h"

#include <cstdio>
#include <cstdlib>

namespace zizezuderar {

void stopOnProgrammingError(std::string_view message) {
  std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zizezuderar
