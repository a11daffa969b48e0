// SHA-256 computed over data that arrives in chunks (a file read block by
// block). One object hashes one stream; it is not shared between threads.
#pragma once

#include "platform/crypto/Digest.h"

#include <memory>
#include <span>

struct evp_md_ctx_st;

namespace platform::crypto {

class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();

  void update(std::span<const std::uint8_t> data);
  // The digest of everything given to `update`. REQUIRES: called once, last.
  Digest256 finish();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace platform::crypto
