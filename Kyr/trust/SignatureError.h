// A failed check of a program file's signature (SignaturePolicy).
//
// Both cases carry a text (a path, or the requirement) and a status code:
// the system's error number when a file could not be read, or the reason a
// signature was refused (see SignaturePolicy). what() is the full message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kyr {

class SignatureError : public std::runtime_error {
 public:
  enum class Kind {
    unreadable,  // the file's signature, or the requirement itself, cannot be read
    rejected,    // the file's signature does not meet the requirement
  };

  // "can't read the signature of <text> (<status>)"
  static SignatureError unreadable(std::string text, std::int32_t status);
  // "<path> is not signed by Dov (<status>)"
  static SignatureError rejected(std::string path, std::int32_t status);

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  std::int32_t status() const noexcept { return status_; }

  friend bool operator==(const SignatureError& a, const SignatureError& b) noexcept {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.status_ == b.status_;
  }

 private:
  SignatureError(Kind kind, std::string text, std::int32_t status, const std::string& description)
      : std::runtime_error(description), kind_(kind), text_(std::move(text)), status_(status) {}

  Kind kind_;
  std::string text_;
  std::int32_t status_;
};

}  // namespace kyr
