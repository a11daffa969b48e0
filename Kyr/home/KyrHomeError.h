// The error of the stack home's operations: resolving the home, naming apps,
// reading and creating secrets, registering lanes.
//
// what() is the complete message. Errors compare equal when case and
// payloads are equal.
#pragma once

#include "Kyr/trust/StackIdentity.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kyr {

class KyrHomeError : public std::runtime_error {
 public:
  enum class Kind {
    notAbsolute,      // KYR_HOME is not an absolute path
    missing,          // a path that must exist does not
    missingSecret,    // no secret could be read even after creating one
    malformedSecret,  // a secret file does not hold 64 hex digits
    duplicateSecret,  // identities share one secret
    invalidAppName,   // a name is not an app name
    reservedName,     // the stack's own name used as an app name
    invalidOwner,     // a lane owner other than the stack or the app itself
  };

  // `value` is the trimmed KYR_HOME value.
  static KyrHomeError notAbsolute(std::string value);
  // `path` is a standardised path (or a phrase such as "nalo's lane").
  static KyrHomeError missing(std::string path);
  static KyrHomeError missingSecret(StackIdentity identity);
  static KyrHomeError malformedSecret(StackIdentity identity);
  // `identities` in the order they are to be named.
  static KyrHomeError duplicateSecret(std::vector<StackIdentity> identities);
  static KyrHomeError invalidAppName(std::string name);
  static KyrHomeError reservedName(std::string name);
  static KyrHomeError invalidOwner(std::string ownerID, std::string appName);

  Kind kind() const noexcept { return kind_; }
  // The text payload: the KYR_HOME value, the path, the name or the owner id.
  const std::string& value() const noexcept { return value_; }
  // The identities of missingSecret, malformedSecret and duplicateSecret.
  const std::vector<StackIdentity>& identities() const noexcept { return identities_; }
  // The app name of invalidOwner.
  const std::string& appName() const noexcept { return appName_; }

  friend bool operator==(const KyrHomeError& a, const KyrHomeError& b) noexcept {
    return a.kind_ == b.kind_ && a.value_ == b.value_ && a.identities_ == b.identities_ &&
           a.appName_ == b.appName_;
  }

 private:
  KyrHomeError(Kind kind, const std::string& description);

  Kind kind_;
  std::string value_;
  std::vector<StackIdentity> identities_;
  std::string appName_;
};

}  // namespace kyr
