#include "KyrIndex/KyrRecall.h"

namespace kyr {

std::optional<KyrRecord::Region> KyrRecall::Hit::region() const {
  if (!url) return std::nullopt;
  return KyrRecord::Region::fromURL(*url);
}

}  // namespace kyr
