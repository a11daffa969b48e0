// The leases of a stack home: which identities still need the shared pair of
// service processes. The supervisor stops the services only when no live
// lease of another identity is left.
//
// Leases live only as files in kyr/leases/ (see KyrLease); no lock guards
// the folder. Each lease file is replaced whole by its holder; readers skip
// names beginning with "." and tolerate files that vanish meanwhile, and
// never delete a file that was renewed after they read it. Reading
// clears away garbage: a lease file that cannot be read or decoded, and a
// plain lease whose process is gone or was replaced (another start time), is
// deleted. Immutable value; may be used from any thread and process.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrLease.h"
#include "Kyr/home/ProcessStamp.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/time/Timestamp.h"

#include <sys/types.h>
#include <vector>

namespace kyr {

class KyrLeases {
 public:
  explicit KyrLeases(KyrHome home) : home_(std::move(home)) {}

  const KyrHome& home() const noexcept { return home_; }

  // Writes the identity's plain or pinned lease for `process`, taken at
  // `now`, replacing an earlier one of that kind, and creates kyr/leases/
  // (0700) when missing. A stamp without a start time gets the one its pid
  // has now. Throws PrivateFileError or EncodeError; an earlier lease then
  // stays.
  void acquire(const StackIdentity& identity, bool pinned, const ProcessStamp& process,
               platform::time::Timestamp now) const;

  // Deletes the identity's pinned lease; or its plain lease, unless that
  // names another process (not `heldBy`) that is still running. Never fails.
  void release(const StackIdentity& identity, bool pinned, pid_t heldBy) const noexcept;

  // The leases in force, earliest acquiredAt first (ties in listing order),
  // deleting garbage and dead plain leases on the way. Empty when the folder
  // cannot be listed. Never fails.
  std::vector<KyrLease> live() const;

  // The identities of live(), each once, in order of first appearance.
  std::vector<StackIdentity> liveHolders() const;
  // The identities of the live leases of others, and `excluding` itself
  // when it holds a pinned lease; each once, in order of appearance.
  std::vector<StackIdentity> others(const StackIdentity& excluding) const;
  // Whether others(excluding) is not empty.
  bool othersAlive(const StackIdentity& excluding) const;

 private:
  KyrHome home_;
};

}  // namespace kyr
