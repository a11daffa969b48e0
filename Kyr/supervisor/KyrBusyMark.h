// One busy mark: one process of an app declaring the app busy until
// `expiresAt`. The marks themselves are kept and read by KyrBusy.
//
// In JSON {"app", "expiresAt", "process", "since"}, all required, written
// with the home's coder (dates in whole seconds). Plain value.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/ProcessStamp.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

namespace kyr {

struct KyrBusyMark {
  KyrApp app;
  ProcessStamp process;              // the holder
  platform::time::Timestamp since;   // when the holder's busy spell began
  platform::time::Timestamp expiresAt;  // when the mark lapses unless renewed

  void encode(platform::json::Encoder& out) const;
  static KyrBusyMark decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrBusyMark&, const KyrBusyMark&) = default;
};

}  // namespace kyr
