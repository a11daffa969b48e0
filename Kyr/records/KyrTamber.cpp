#include "Kyr/records/KyrTamber.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackSecret.h"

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

}  // namespace kyr
