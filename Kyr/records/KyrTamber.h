// The phone companion app's fixed identity in the stack.
//
// The phone app (name "tamber") keeps no secret file: its stack secret is
// derived from the device key each time it is asked for and never written to
// disk, so it changes only when the device key changes.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/trust/KyrDeviceKey.h"

#include <optional>
#include <string>
#include <string_view>

namespace kyr {

class KyrHome;

struct KyrTamber {
  KyrTamber() = delete;

  // KyrApp::tamber(): not one of KyrApp::allCases().
  static const KyrApp& app() { return KyrApp::tamber(); }

  // The label under which the phone app's secret is derived, with its
  // version. Changing it changes that secret on every machine.
  static constexpr std::string_view credentialLabel = "tambersec/1";

  // The phone app's secret: the 64 lower-case hex digits of the device key's
  // mac over credentialLabel and an empty message.
  static std::string secret(const KyrDeviceKey& deviceKey);

  // secret(deviceKey:) of the key in the home's keys/device.key, or nothing
  // when there is no key file (none is created). Throws KyrDeviceKeyError
  // when the file cannot be read or holds no key.
  static std::optional<std::string> secret(const KyrHome& home);
};

}  // namespace kyr
