// KVCacheError: the error of cache operations and of reading stored caches.
// Its description is its message, word for word.
#pragma once

#include <stdexcept>
#include <string>

namespace zizezuderar {

class KVCacheError : public std::runtime_error {
 public:
  explicit KVCacheError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace zizezuderar
