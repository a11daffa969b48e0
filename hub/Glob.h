// File-name patterns as the hub client and the snapshot search use them.
#pragma once

#include <string_view>

namespace hub {

// Whether `pattern` matches the whole of `text`, compared user-perceived
// character by character, exactly and case-sensitively: "*" matches any run
// of characters ("/" included, none included), "?" exactly one, every other
// character itself. No character classes, no escapes.
bool globMatches(std::string_view pattern, std::string_view text);

}  // namespace hub
