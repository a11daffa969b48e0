// Puts the server program (with its detached signature and, when the
// payload has one, its GPU kernel library) into the stack's program folder
// kyr/bin, records what it installed in kyr/install.json, and checks both
// before anybody launches the program.
//
// Several apps share one home and so one installed server. A payload whose
// program is byte-identical to the installed one changes nothing; an app's
// payload replaces a different program from a bundle when that program's
// contract is older or the same app installed it, never a developer's local
// build; the stack itself (a local install is one) always replaces a
// different program. An installed program or kernel library that no longer
// matches its record counts as damaged and is installed again.
//
// Every change happens under the exclusive lock of kyr/.install.lock: the
// files are staged beside their targets first, then renamed into place, and
// the record is written last, so a reader sees the old or the new record
// with the files it names. Readers take no lock. A value type; each call
// opens the lock file anew, so calls from several threads and processes
// are serialised. Every operation blocks on the file system.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrInstallRecord.h"
#include "Kyr/installer/KyrInstallError.h"
#include "Kyr/installer/KyrInstallPayload.h"
#include "Kyr/trust/SignaturePolicy.h"
#include "platform/time/Timestamp.h"

#include <functional>
#include <optional>
#include <string>

namespace kyr {

// The result of an install call; every case carries the record in force.
struct KyrInstallOutcome {
  enum class Kind { installed, alreadyCurrent, keptExisting };
  Kind kind = Kind::keptExisting;
  KyrInstallRecord record;
  // For `installed`: the record it replaced, if any.
  std::optional<KyrInstallRecord> replaced;

  friend bool operator==(const KyrInstallOutcome&, const KyrInstallOutcome&) = default;
};

class KyrInstaller {
 public:
  enum class Decision { install, current, keep };

  KyrInstaller(KyrHome home, SignaturePolicy policy) : home_(std::move(home)), policy_(std::move(policy)) {}

  const KyrHome& home() const noexcept { return home_; }
  const SignaturePolicy& policy() const noexcept { return policy_; }

  // The record when a program is installed and install.json reads; never
  // fails.
  std::optional<KyrInstallRecord> installedRecord() const;
  bool isInstalled() const { return installedRecord().has_value(); }

  // What an install of a payload with `contract` and digest `sha` by `by`
  // does to the `existing` install.
  static Decision decision(std::int64_t contract, const std::string& sha, const StackIdentity& by,
                           const std::optional<KyrInstallRecord>& existing);

  // Installs `payload` when the rules say so. A program from a bundle must
  // pass `policy` (else the installer's) first. Throws KyrInstallError,
  // SignatureError, PrivateFileError and kyr.env's WriteError.
  KyrInstallOutcome installIfNeeded(const KyrInstallPayload& payload, const StackIdentity& by,
                                    const std::optional<SignaturePolicy>& policy, platform::time::Timestamp now) const;

  // Installs the build of a source checkout as the stack itself, unchecked.
  // Throws notBuilt when the configuration's program is not built.
  KyrInstallOutcome installLocal(const std::filesystem::path& checkout, const std::string& configuration,
                                 platform::time::Timestamp now) const;

  // Removes the program, its signature, the kernel library and the record,
  // under the install lock. Throws the first failed removal.
  void uninstall() const;

  // Returns when the installed program (and kernel library) match the
  // record and the program may be launched by `identity`; throws
  // KyrInstallError, SignatureError or PrivateFileError otherwise.
  void verifyInstalled(const StackIdentity& identity) const;

  // Why `identity` cannot use the installed local build, or nothing. Reads
  // only the record.
  std::optional<std::string> installProblem(const StackIdentity& identity) const;

  // Runs the checkout's Scripts/build-servers.sh with bash, handing every
  // output line (standard error merged) to `line`; true when it exits with
  // status 0. Failures are reported as lines beginning with "error: ".
  // Blocks until the script ends.
  static bool build(const std::filesystem::path& checkout, const std::string& configuration,
                    const std::function<void(const std::string&)>& line);

  // Copies `source` over `target` with `mode` through a staged file and one
  // rename. Throws copyFailed; no staged file stays behind.
  static void place(const std::filesystem::path& source, const std::filesystem::path& target, std::uint16_t mode);

 private:
  KyrInstallOutcome installLocked(const KyrInstallPayload& payload, const StackIdentity& by,
                                  const SignaturePolicy& policy, platform::time::Timestamp now) const;
  void verifyLocalRecord() const;
  void writeEnvironmentIfMissing(const std::map<std::string, std::string>& settings) const;
  bool isDamaged(const KyrInstallRecord& record) const;

  KyrHome home_;
  SignaturePolicy policy_;
};

}  // namespace kyr
