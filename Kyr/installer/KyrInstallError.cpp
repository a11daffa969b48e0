#include "Kyr/installer/KyrInstallError.h"

namespace kyr {

KyrInstallError KyrInstallError::modified(std::string expected, std::string found, std::string file) {
  return KyrInstallError(Kind::modified, "the installed " + file + " no longer matches install.json",
                         std::move(expected), std::move(found));
}

KyrInstallError KyrInstallError::copyFailed(std::string message) {
  return KyrInstallError(Kind::copyFailed, "couldn't install the Morvane Intelligence Index: " + message, message);
}

KyrInstallError KyrInstallError::notBuilt(std::string path) {
  return KyrInstallError(Kind::notBuilt, "no KyrServer is built at " + path, path);
}

KyrInstallError KyrInstallError::untrustedRecord(std::string path) {
  return KyrInstallError(Kind::untrustedRecord,
                         path + " must be a regular file of yours, mode 0600, to vouch for your build", path);
}

KyrInstallError KyrInstallError::localBuildBehind(std::int64_t installed, std::int64_t needed, std::string app) {
  std::string sentence = "Your Kyr build is on contract " + std::to_string(installed) + "; " + app +
                         " needs contract " + std::to_string(needed) + ". Run kyr update, or kyr uninstall to let " +
                         app + " install its own.";
  return KyrInstallError(Kind::localBuildBehind, sentence, app);
}

KyrInstallError KyrInstallError::notInstalled() {
  return KyrInstallError(Kind::notInstalled, "the Morvane Intelligence Index is not installed in ~/.dov", {});
}

}  // namespace kyr
