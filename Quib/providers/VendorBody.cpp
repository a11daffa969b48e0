#include "Quib/providers/VendorBody.h"

#include "platform/unicode/Utf8.h"

namespace quib {

std::string vendorBodyPrefix(std::string_view body) {
  return platform::unicode::repairedUtf8(body.substr(0, vendorBodyLimit));
}

std::string vendorBodyForLog(std::string_view body) {
  if (!platform::unicode::isValidUtf8(body)) return "<non-UTF8 body>";
  if (body.size() <= vendorBodyLimit) return std::string(body);
  std::size_t cut = vendorBodyLimit;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return std::string(body.substr(0, cut)) + "\u2026 (" + std::to_string(body.size()) + " bytes)";
}

}  // namespace quib
