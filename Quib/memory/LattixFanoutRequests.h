// The lattix.v1 requests that the fan-out sends, built from the service
// core's own values. Pure functions; a request is built from an empty
// message, so every field not named stays empty.
#pragma once

#include "Quib/core/BatchPutItem.h"
#include "Quib/core/QuibRequest.h"
#include "proto/lattix/v1/query.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib::LattixFanoutRequests {

// The search of every node of the scope; nothing without a lane. The scope
// is "personal" only when the request asks for it; group ids are those of
// `groups` then that of `group`; entities are the request's entities when
// present, else its tags. `topK` is clamped to the 32-bit range.
std::optional<lattix::v1::LattixSearchRequest> search(const std::string& queryText, const QuibRequest& request,
                                                      std::int64_t topK, const std::optional<std::string>& lane);

// The index request of one batch; nothing without a lane. The scope is
// "global" only when the request asks for it.
std::optional<lattix::v1::LattixIndexRequest> index(const std::vector<BatchPutItem>& items,
                                                    const QuibRequest& request, const std::optional<std::string>& lane);

// `value` as a signed 32-bit wire value, clamped to that range.
std::int32_t wireInt32(std::int64_t value);

}  // namespace quib::LattixFanoutRequests
