// A check of a binary property list's dictionary keys, run before libplist
// reads them: libplist keeps a key's text as a C string and aborts the
// process when asked for a key whose text holds a NUL character, which only a
// crafted or damaged file can contain.
#pragma once

#include <string_view>

namespace platform::plist::detail {

// False when a dictionary of the binary property list `bytes` ("bplist00…")
// has a key holding a NUL character. Structure it cannot follow (offsets out
// of range, unknown markers) is left for libplist's own parser to refuse.
// Pure function, safe from any thread.
bool binaryKeysHoldNoNul(std::string_view bytes);

}  // namespace platform::plist::detail
