#include "Lattix/index/RandomSource.h"

#include "platform/crypto/SecureRandom.h"

namespace lattix {

RandomSource::RandomSource()
    : engine_((static_cast<std::uint64_t>(platform::crypto::secureRandomUInt32()) << 32) |
              platform::crypto::secureRandomUInt32()) {}

}  // namespace lattix
