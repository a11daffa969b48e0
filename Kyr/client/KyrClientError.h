// The one error of the stack's app client, with the text shown to users.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kyr {

class KyrClientError : public std::runtime_error {
 public:
  enum class Kind { notLoopback, http, transport, decoding, unauthorized };

  // "<host> is not this machine; the stack is only ever asked on loopback"
  static KyrClientError notLoopback(std::string host);
  // "the stack answered <status>", then ": <message>" when there is one
  static KyrClientError http(int status, std::optional<std::string> message);
  // The text itself.
  static KyrClientError transport(std::string text);
  // "unexpected answer from the stack: <detail>"
  static KyrClientError decoding(std::string detail);
  // "the stack refused the secret presented (401)"
  static KyrClientError unauthorized();

  Kind kind() const noexcept { return kind_; }
  int status() const noexcept { return status_; }
  // The host, message, text or detail of the case.
  const std::optional<std::string>& text() const noexcept { return text_; }

  friend bool operator==(const KyrClientError& a, const KyrClientError& b) noexcept {
    return a.kind_ == b.kind_ && a.status_ == b.status_ && a.text_ == b.text_;
  }

 private:
  KyrClientError(Kind kind, const std::string& description, std::optional<std::string> text, int status = 0)
      : std::runtime_error(description), kind_(kind), status_(status), text_(std::move(text)) {}

  Kind kind_;
  int status_;
  std::optional<std::string> text_;
};

}  // namespace kyr
