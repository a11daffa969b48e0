// The one error of records and documents: an identifier that breaks its
// rule, or a document that cannot be indexed.
//
// what() is the fixed English text of the case. Errors compare equal when
// case and payloads are equal. Immutable value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kyr {

class KyrRecordError : public std::runtime_error {
 public:
  enum class Kind {
    invalidID,         // value: the offending id
    invalidGroup,      // value: the offending group id
    invalidKind,       // value: the offending kind
    noPartitions,      // value: the record id
    emptyPartition,    // value: the record id; number: the partition's index
    invalidURL,        // value: the record id; url: the url as stored
    metadataTooLarge,  // value: the record id; number: the envelope's bytes
  };

  static KyrRecordError invalidID(std::string id);
  static KyrRecordError invalidGroup(std::string groupID);
  static KyrRecordError invalidKind(std::string kind);
  static KyrRecordError noPartitions(std::string recordID);
  static KyrRecordError emptyPartition(std::string recordID, std::int64_t index);
  static KyrRecordError invalidURL(std::string recordID, std::string url);
  static KyrRecordError metadataTooLarge(std::string recordID, std::int64_t bytes);

  Kind kind() const noexcept { return kind_; }
  const std::string& value() const noexcept { return value_; }
  std::int64_t number() const noexcept { return number_; }
  const std::string& url() const noexcept { return url_; }

  friend bool operator==(const KyrRecordError& a, const KyrRecordError& b) noexcept {
    return a.kind_ == b.kind_ && a.value_ == b.value_ && a.number_ == b.number_ && a.url_ == b.url_;
  }

 private:
  KyrRecordError(Kind kind, const std::string& text, std::string value, std::int64_t number = 0,
                 std::string url = {});

  Kind kind_;
  std::string value_;
  std::int64_t number_;
  std::string url_;
};

}  // namespace kyr
