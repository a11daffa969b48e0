// The failures of the JSON codec.
//
// A DecodeError says what went wrong and where: its kind, the coding path of
// the faulty value (member keys and array positions joined with ".", "" for
// the top-level value), and what() reads as one of four fixed messages:
//
//   keyNotFound    "Coding key `<key>` not found."
//   valueNotFound  "Value not found for `<path>` key."
//   typeMismatch   "Type mismatch for `<path>` key, expected `<type>` type."
//   dataCorrupted  "The given data was not valid input: <description>"
//
// An EncodeError is a value that JSON cannot hold (a number that is not
// finite) or a record that refused to be written.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::json {

class DecodeError : public std::runtime_error {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

  // `key` is the missing key (keyNotFound only); `typeName` the expected
  // type (typeMismatch only); `description` what was wrong with the data
  // (dataCorrupted only).
  static DecodeError keyNotFound(std::string path, std::string key);
  static DecodeError valueNotFound(std::string path);
  static DecodeError typeMismatch(std::string path, std::string typeName);
  static DecodeError dataCorrupted(std::string path, std::string description);

  Kind kind() const noexcept { return kind_; }
  const std::string& codingPath() const noexcept { return path_; }
  const std::string& key() const noexcept { return key_; }
  const std::string& typeName() const noexcept { return typeName_; }
  const std::string& description() const noexcept { return description_; }

 private:
  DecodeError(Kind kind, std::string message, std::string path);

  Kind kind_;
  std::string path_;
  std::string key_;
  std::string typeName_;
  std::string description_;
};

class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform::json
