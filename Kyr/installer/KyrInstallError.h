// The installer's own failures, each with its fixed sentence.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kyr {

class KyrInstallError : public std::runtime_error {
 public:
  enum class Kind { modified, copyFailed, notBuilt, untrustedRecord, localBuildBehind, notInstalled };

  // "the installed KyrServer no longer matches install.json"; `file` names
  // the installed file that differs (the program or its kernel library).
  static KyrInstallError modified(std::string expected, std::string found, std::string file = "KyrServer");
  // "couldn't install the Morvane Intelligence Index: <message>"
  static KyrInstallError copyFailed(std::string message);
  // "no KyrServer is built at <path>"
  static KyrInstallError notBuilt(std::string path);
  // "<path> must be a regular file of yours, mode 0600, to vouch for your build"
  static KyrInstallError untrustedRecord(std::string path);
  // "Your Kyr build is on contract <installed>; <app> needs contract
  // <needed>. Run kyr update, or kyr uninstall to let <app> install its own."
  static KyrInstallError localBuildBehind(std::int64_t installed, std::int64_t needed, std::string app);
  // "the Morvane Intelligence Index is not installed in ~/.dov"
  static KyrInstallError notInstalled();

  Kind kind() const noexcept { return kind_; }
  // modified: the recorded and the found digest.
  const std::string& expected() const noexcept { return first_; }
  const std::string& found() const noexcept { return second_; }
  // copyFailed: the message; notBuilt, untrustedRecord: the path.
  const std::string& text() const noexcept { return first_; }

 private:
  KyrInstallError(Kind kind, const std::string& description, std::string first, std::string second = {})
      : std::runtime_error(description), kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string first_;
  std::string second_;
};

}  // namespace kyr
