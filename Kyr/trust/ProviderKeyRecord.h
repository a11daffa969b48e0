// One stored API key of a hosted model vendor, as kept in
// <home>/keys/providers.json: the key, where it came from, who wrote it and
// when. In JSON an object with exactly "value", "source" ("typed" or
// "account"), "writtenBy" (an identity's raw value) and "updatedAt" (ISO 8601
// in the home's coder); all four are required when reading and other members
// are ignored. Immutable value. The key is a secret: nothing here prints it.
#pragma once

#include "Kyr/trust/StackIdentity.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <string>

namespace kyr {

struct ProviderKeyRecord {
  enum class Source {
    typed,    // entered by the user, or adopted from an environment file
    account,  // taken from the user's account
  };

  std::string value;
  Source source = Source::typed;
  StackIdentity writtenBy;
  platform::time::Timestamp updatedAt;

  void encode(platform::json::Encoder& out) const;
  static ProviderKeyRecord decode(const platform::json::Decoder& in);
  friend bool operator==(const ProviderKeyRecord&, const ProviderKeyRecord&) = default;
};

}  // namespace kyr
