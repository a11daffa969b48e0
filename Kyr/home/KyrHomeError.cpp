#include "Kyr/home/KyrHomeError.h"

namespace kyr {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

KyrHomeError::KyrHomeError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind_(kind) {}

KyrHomeError KyrHomeError::notAbsolute(std::string value) {
  KyrHomeError error(Kind::notAbsolute, "KYR_HOME must be an absolute path, got " + quoted(value));
  error.value_ = std::move(value);
  return error;
}

KyrHomeError KyrHomeError::missing(std::string path) {
  KyrHomeError error(Kind::missing, path + " does not exist \u2014 a Dov app provisions it on first launch");
  error.value_ = std::move(path);
  return error;
}

KyrHomeError KyrHomeError::missingSecret(StackIdentity identity) {
  KyrHomeError error(Kind::missingSecret, "no secret for " + identity.rawValue() + " in KYR_HOME/secrets");
  error.identities_.push_back(std::move(identity));
  return error;
}

KyrHomeError KyrHomeError::malformedSecret(StackIdentity identity) {
  KyrHomeError error(Kind::malformedSecret, "secrets/" + identity.rawValue() + " is not 64 hex characters");
  error.identities_.push_back(std::move(identity));
  return error;
}

KyrHomeError KyrHomeError::duplicateSecret(std::vector<StackIdentity> identities) {
  std::string names;
  for (const auto& identity : identities) {
    if (!names.empty()) names += ", ";
    names += identity.rawValue();
  }
  KyrHomeError error(Kind::duplicateSecret, "identities share one secret: " + names);
  error.identities_ = std::move(identities);
  return error;
}

KyrHomeError KyrHomeError::invalidAppName(std::string name) {
  KyrHomeError error(Kind::invalidAppName,
                     quoted(name) + " is not an app name: 2 to 32 of a-z and 0-9, starting with a letter");
  error.value_ = std::move(name);
  return error;
}

KyrHomeError KyrHomeError::reservedName(std::string name) {
  KyrHomeError error(Kind::reservedName, quoted(name) + " is the stack's own name, never an app's");
  error.value_ = std::move(name);
  return error;
}

KyrHomeError KyrHomeError::invalidOwner(std::string ownerID, std::string appName) {
  KyrHomeError error(Kind::invalidOwner, quoted(ownerID) + " can't own " + appName +
                                             "'s lane: kyr-local or local-" + appName);
  error.value_ = std::move(ownerID);
  error.appName_ = std::move(appName);
  return error;
}

}  // namespace kyr
