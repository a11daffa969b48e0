// The two message generators the text models choose between: the default
// one, which renders every chat message, and one that leaves system
// messages out, for chat templates that have no system role.
//
// Stateless values; any thread.
#pragma once

#include <vector>

#include "ZIZEZUderar/loading/MessageGenerator.h"

namespace textlm {

class DefaultMessageGenerator final : public zizezuderar::MessageGenerator {};

class NoSystemMessageGenerator final : public zizezuderar::MessageGenerator {
 public:
  using MessageGenerator::generate;
  /// The default rendering without the records whose role is "system".
  std::vector<zizezuderar::MessageDictionary> generate(const zizezuderar::UserInput& input) const override;
};

}  // namespace textlm
