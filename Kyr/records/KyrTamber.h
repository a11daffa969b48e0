// The phone companion app's fixed identity in the stack.
//
// The phone app (name "tamber") keeps no secret file: its stack secret is
// derived from the device key each time it is asked for and never written to
// disk, so it changes only when the device key changes. Its notes are filed
// per owner: group "<owner>" (lower-cased, label "Tamber"), wire group
// "tamber-<owner>", record id the stable hash of "<owner>|<note id>" (both
// lower-cased), so an edited note replaces its earlier record.
//
// Stateless; safe from any thread.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/records/KyrRecord.h"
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

  // The owner id lower-cased (full Unicode mapping).
  static std::string owner(std::string_view ownerID);
  // Id: the owner lower-cased; label "Tamber".
  static KyrRecord::Group group(std::string_view ownerID);
  // "tamber-" and the owner lower-cased.
  static std::string groupID(std::string_view ownerID);
  // stableHash of the lower-cased owner, "|" and the lower-cased note id.
  static std::string noteRecordID(std::string_view noteID, std::string_view ownerID);
  // "tamber/note/" and noteRecordID.
  static std::string noteDocumentID(std::string_view noteID, std::string_view ownerID);

  // The 64-bit FNV-1a hash of the text's UTF-8 bytes as 16 lower-case hex
  // digits: "" gives cbf29ce484222325.
  static std::string stableHash(std::string_view text);
};

}  // namespace kyr
