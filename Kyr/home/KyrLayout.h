// The layout record, layout.json: created once when a home is provisioned
// and never rewritten; its presence marks a provisioned home.
//
//   {
//     "createdAt" : "2026-01-31T09:15:00Z",
//     "createdBy" : "nalo",
//     "version" : 1
//   }
//
// Written with KyrHome::encoder(), mode 0600. All three members are required
// when reading; a createdBy that names no identity makes the record
// unreadable.
#pragma once

#include "Kyr/trust/StackIdentity.h"
#include "platform/time/Timestamp.h"

#include <cstdint>

namespace kyr {

struct KyrLayout {
  std::int64_t version = 0;              // KyrContract::layoutVersion for a new home
  StackIdentity createdBy = StackIdentity::stack();  // who provisioned the home
  platform::time::Timestamp createdAt;  // when, whole seconds

  void encode(platform::json::Encoder& out) const;
  static KyrLayout decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrLayout&, const KyrLayout&) = default;
};

}  // namespace kyr
