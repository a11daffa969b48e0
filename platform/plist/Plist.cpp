#include "platform/plist/Plist.h"

#include "platform/plist/detail/KeyCheck.h"

#include <plist/plist.h>

#include <limits>

namespace platform::plist {
namespace {

constexpr std::string_view binaryMagic = "bplist00";

bool looksLikeXml(std::string_view bytes) {
  const auto start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  bytes.remove_prefix(start);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes.starts_with("<?xml") || bytes.starts_with("<plist") || bytes.starts_with("<!DOCTYPE");
}

}  // namespace

Document::Document(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw json::DecodeError::dataCorrupted("", "The property list is too large.");
  }
  plist_t parsed = nullptr;
  if (bytes.starts_with(binaryMagic)) {
    if (!detail::binaryKeysHoldNoNul(bytes)) {
      throw json::DecodeError::dataCorrupted("", "The property list has a dictionary key holding a NUL character.");
    }
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
  } else if (looksLikeXml(bytes)) {
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
  }
  if (!parsed) throw json::DecodeError::dataCorrupted("", "The given data was not a valid property list.");
  root_.reset(parsed);
}

std::string writeBinary(const detail::BinaryWriter& writer) {
  if (writer.empty()) throw json::EncodeError("Nothing was encoded.");
  return writer.finish();
}

void detail::NodeDeleter::operator()(RawNode node) const noexcept { plist_free(static_cast<plist_t>(node)); }

}  // namespace platform::plist
