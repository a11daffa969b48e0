// The requirement that the server program must meet before it is installed
// into the stack home or started from there.
//
// A signed program carries a detached signature beside it: "<program>.sig",
// an ECDSA P-256 signature (X9.62 DER, as `openssl dgst -sha256 -sign`
// writes it) of the program file's SHA-256. The policy `developerID` names
// the maker's signing identity: the compressed P-256 public key that must
// have made that signature, as 66 hexadecimal digits. The build generates
// that key pair for each build tree, signs KyrServer with it and compiles the
// public key in as `teamID()` (cmake/SignProgram.cmake).
//
// `unchecked` performs no check; it exists for development and is never the
// default. Policies are immutable values; checks may run on several threads
// at once and read the files afresh every time (nothing is cached).
#pragma once

#include "Kyr/trust/SignatureError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kyr {

class SignaturePolicy {
 public:
  // The maker's signing identity compiled into this build: the public key
  // that signed this build's KyrServer, or empty when the build set none (then
  // the standard policy refuses every program as unreadable).
  static std::string_view teamID() noexcept;
  // `developerID` with teamID(): what installers and launchers check.
  static SignaturePolicy standard();

  // The program must be signed by the key `teamID` (66 hexadecimal digits of
  // a compressed P-256 public key).
  static SignaturePolicy developerID(std::string teamID);
  // No check at all.
  static SignaturePolicy unchecked();

  bool isUnchecked() const noexcept { return !teamID_; }
  // The required signer of `developerID`; nothing for `unchecked`.
  const std::optional<std::string>& requiredTeamID() const noexcept { return teamID_; }

  // The requirement as text: "signed with P-256 key " and the key between
  // double quotes; nothing for `unchecked`.
  std::optional<std::string> requirement() const;

  // Returns when the program at `program` meets the policy; throws
  // SignatureError otherwise:
  //   - the program cannot be opened or read: unreadable, with its path and
  //     the system's error number;
  //   - the required key is not a P-256 public key: unreadable, with the
  //     requirement text and EINVAL;
  //   - no "<program>.sig" (rejected, ENOENT), a signature file that cannot
  //     be read (unreadable, its error number), or a signature that is not
  //     the required key's over the program's bytes (rejected, EKEYREJECTED).
  // `unchecked` returns at once, whatever the path.
  void check(const std::filesystem::path& program) const;

  // As check(program), but hashes the bytes read through `programFd` (from
  // offset 0, without moving the descriptor's offset), so a caller that then
  // copies or executes that descriptor uses exactly the bytes checked.
  // `program` names the file for the signature beside it and for messages.
  void check(int programFd, const std::filesystem::path& program) const;

  friend bool operator==(const SignaturePolicy&, const SignaturePolicy&) = default;

 private:
  explicit SignaturePolicy(std::optional<std::string> teamID) : teamID_(std::move(teamID)) {}

  std::optional<std::string> teamID_;
};

}  // namespace kyr
