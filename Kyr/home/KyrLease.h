// One lease: an identity's announcement that it needs the shared service
// processes. A plain lease (kyr/leases/<identity>.json) holds while its
// process runs; a pinned lease (<identity>.pinned.json) until released.
//
// In JSON {"acquiredAt", "identity", "pinned", "process"}, all required,
// written with the home's coder (0600 files in a 0700 folder); keys it does
// not know are ignored. The `pinned` field, not the file name, says which
// kind a lease is. The lease rules themselves live in KyrLeases. Plain value.
#pragma once

#include "Kyr/home/ProcessStamp.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

namespace kyr {

struct KyrLease {
  StackIdentity identity;
  ProcessStamp process;
  bool pinned = false;
  platform::time::Timestamp acquiredAt;

  void encode(platform::json::Encoder& out) const;
  static KyrLease decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrLease&, const KyrLease&) = default;
};

}  // namespace kyr
