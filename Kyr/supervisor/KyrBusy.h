// The busy marks of a stack home: which apps of the stack are busy now.
//
// A process of an app holds a mark (kyr/busy/<app>-<pid>.json) for a
// limited time, renews it before it lapses and releases it when done. A
// mark counts while it has not lapsed and its process still runs (the same
// process: a recorded start time must match the pid's). The memory
// service's graph extraction holds back while any app is busy.
//
// No lock guards the folder: each process writes only its own file, always
// replaced whole (0600 files in a 0700 folder), and readers skip names
// beginning with "." (temporary files) and names not ending in ".json".
// Reading clears away every mark that does not count (unreadable, lapsed,
// dead process); removal failures are ignored. Immutable value; may be used
// from any thread and process.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/ProcessStamp.h"
#include "Kyr/supervisor/KyrBusyMark.h"
#include "platform/time/Timestamp.h"

#include <vector>

namespace kyr {

class KyrBusy {
 public:
  // The default lifetime of a mark, in seconds.
  static constexpr double lifetime = 600;

  explicit KyrBusy(KyrHome home) : home_(std::move(home)) {}

  const KyrHome& home() const noexcept { return home_; }

  // Writes or renews `process`'s mark of `app`, lapsing `lifetime` seconds
  // after `now`. A renewal before the old mark lapsed, by the same process
  // (same pid and start time), keeps the spell's `since`; otherwise the
  // spell starts at `now`. Creates kyr/busy/ (0700) when missing. Throws
  // PrivateFileError or EncodeError; an earlier mark then stays whole.
  void hold(const KyrApp& app, double lifetime, const ProcessStamp& process, platform::time::Timestamp now) const;

  // Removes `process`'s mark of `app`. Never fails; nothing when there is
  // none.
  void release(const KyrApp& app, const ProcessStamp& process) const noexcept;

  // The marks that count at `now`, earliest `since` first (ties in listing
  // order), deleting every other mark met. Empty when the folder cannot be
  // listed. Never fails.
  std::vector<KyrBusyMark> live(platform::time::Timestamp now) const;

  // The apps of live(now), each once, in the order of its earliest mark.
  // Deletes what live(now) deletes. Never fails.
  std::vector<KyrApp> apps(platform::time::Timestamp now) const;

 private:
  KyrHome home_;
};

}  // namespace kyr
