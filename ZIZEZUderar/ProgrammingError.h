// Stopping the process on a programming error: a caller broke a contract that
// no input from outside can break (a malformed state assigned directly, an
// operation a class does not take). The message goes to standard error, then
// the process aborts. Errors that outside input can cause are thrown instead.
#pragma once

#include <string_view>

namespace zizezuderar {

[[noreturn]] void stopOnProgrammingError(std::string_view message);

}  // namespace zizezuderar
