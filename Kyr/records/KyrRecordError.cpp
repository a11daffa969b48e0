#include "Kyr/records/KyrRecordError.h"

namespace kyr {

KyrRecordError::KyrRecordError(Kind kind, const std::string& text, std::string value, std::int64_t number,
                               std::string url)
    : std::runtime_error(text), kind_(kind), value_(std::move(value)), number_(number), url_(std::move(url)) {}

KyrRecordError KyrRecordError::invalidID(std::string id) {
  const std::string text = "record id \"" + id + "\" must be 1 to 128 of A-Z, a-z, 0-9 and . _ : @ -";
  return KyrRecordError(Kind::invalidID, text, std::move(id));
}

KyrRecordError KyrRecordError::invalidGroup(std::string groupID) {
  const std::string text = "group id \"" + groupID + "\" must be 1 to 64 of a-z, 0-9 and . _ -";
  return KyrRecordError(Kind::invalidGroup, text, std::move(groupID));
}

KyrRecordError KyrRecordError::invalidKind(std::string kind) {
  const std::string text = "kind \"" + kind + "\" must be 1 to 32 of a-z, 0-9 and -, starting with a letter";
  return KyrRecordError(Kind::invalidKind, text, std::move(kind));
}

KyrRecordError KyrRecordError::noPartitions(std::string recordID) {
  const std::string text = "record " + recordID + " has nothing to index";
  return KyrRecordError(Kind::noPartitions, text, std::move(recordID));
}

KyrRecordError KyrRecordError::emptyPartition(std::string recordID, std::int64_t index) {
  const std::string text =
      "record " + recordID + ": partition " + std::to_string(index) + " has neither text nor a vector";
  return KyrRecordError(Kind::emptyPartition, text, std::move(recordID), index);
}

KyrRecordError KyrRecordError::invalidURL(std::string recordID, std::string url) {
  const std::string text = "record " + recordID + ": \"" + url + "\" is not a URL";
  return KyrRecordError(Kind::invalidURL, text, std::move(recordID), 0, std::move(url));
}

KyrRecordError KyrRecordError::metadataTooLarge(std::string recordID, std::int64_t bytes) {
  const std::string text = "record " + recordID + ": its envelope is " + std::to_string(bytes) +
                           " bytes; keep it under 1048576 by leaving bulk text out of the payload";
  return KyrRecordError(Kind::metadataTooLarge, text, std::move(recordID), bytes);
}

}  // namespace kyr
