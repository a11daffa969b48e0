// One retrieved passage as a chat turn hands it to on-device generation and
// steering: its partition and document ids, text, distance score and
// optional dates. Retrieval builds them (retrievedPartitions in
// Quib/core/QuibRequest.h); the provider router passes them on. A value.
#pragma once

#include "platform/time/Timestamp.h"

#include <optional>
#include <string>

namespace quib {

struct RetrievedPartition {
  std::string id;
  std::string documentId;
  std::string text;
  float score = 0;
  std::optional<platform::time::Timestamp> createdAt;
  std::optional<platform::time::Timestamp> modifiedAt;

  friend bool operator==(const RetrievedPartition&, const RetrievedPartition&) = default;
};

}  // namespace quib
