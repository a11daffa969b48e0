#include "Kyr/records/KyrTamber.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/unicode/CaseMapping.h"

#include <cstdint>
#include <cstdio>

namespace kyr {

static_assert(KyrTamber::credentialLabel.size() == 11);

std::string KyrTamber::secret(const KyrDeviceKey& deviceKey) {
  return StackSecret::hex(deviceKey.mac(credentialLabel, {}));
}

std::optional<std::string> KyrTamber::secret(const KyrHome& home) {
  const auto key = KyrDeviceKey::load(home.deviceKeyFile());
  if (!key) return std::nullopt;
  return secret(*key);
}

std::string KyrTamber::owner(std::string_view ownerID) { return platform::unicode::lowercased(ownerID); }

KyrRecord::Group KyrTamber::group(std::string_view ownerID) { return {owner(ownerID), "Tamber"}; }

std::string KyrTamber::groupID(std::string_view ownerID) { return "tamber-" + owner(ownerID); }

std::string KyrTamber::noteRecordID(std::string_view noteID, std::string_view ownerID) {
  return stableHash(owner(ownerID) + "|" + platform::unicode::lowercased(noteID));
}

std::string KyrTamber::noteDocumentID(std::string_view noteID, std::string_view ownerID) {
  return "tamber/note/" + noteRecordID(noteID, ownerID);
}

std::string KyrTamber::stableHash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

}  // namespace kyr
