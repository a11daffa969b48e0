#include "ZIZEZUderar/cacheplan/KVCachePlan.h"

namespace zizezuderar {

KVCachePlan::KVCachePlan(std::optional<KVCacheConfiguration> configuration,
                         std::optional<KVCacheRequestSource> requestSource)
    : configuration_(std::move(configuration)) {
  if (configuration_) requestSource_ = requestSource.value_or(KVCacheRequestSource::typed);
}

}  // namespace zizezuderar
