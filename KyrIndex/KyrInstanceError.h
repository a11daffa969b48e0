// The one error of the index instance, with the text shown to users.
#pragma once

#include <stdexcept>
#include <string>

namespace kyr {

class KyrInstanceError : public std::runtime_error {
 public:
  enum class Kind { notReady, refused, notJoined };

  // "the index isn't ready yet: <detail>"
  static KyrInstanceError notReady(std::string detail);
  // "the index refused the call (<code>): <message>"
  static KyrInstanceError refused(std::string code, std::string message);
  // "join the index first: try await kyr.join()"
  static KyrInstanceError notJoined();

  Kind kind() const noexcept { return kind_; }
  // The detail of notReady, the code of refused.
  const std::string& detail() const noexcept { return detail_; }
  // The message of refused.
  const std::string& message() const noexcept { return message_; }

  friend bool operator==(const KyrInstanceError& a, const KyrInstanceError& b) noexcept {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.message_ == b.message_;
  }

 private:
  KyrInstanceError(Kind kind, const std::string& text, std::string detail, std::string message);

  Kind kind_;
  std::string detail_;
  std::string message_;
};

}  // namespace kyr
