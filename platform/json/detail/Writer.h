// Turns an encoded tree into JSON text under the given options.
#pragma once

#include "platform/json/Options.h"
#include "platform/json/detail/Node.h"

#include <string>

namespace platform::json::detail {

// Throws EncodeError for a number that is not finite when the options
// refuse them. Ill-formed UTF-8 in a string is written as U+FFFD.
std::string write(const Node& root, const WriteOptions& options);

}  // namespace platform::json::detail
