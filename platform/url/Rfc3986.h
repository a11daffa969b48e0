// Strict RFC 3986 syntax of URI references, and percent-encoding of path
// text.
//
// The check accepts exactly the grammar's URI-reference: an absolute URI
// (scheme ":" hier-part ["?" query] ["#" fragment]) or a relative reference
// (relative-part ["?" query] ["#" fragment]). Nothing is repaired: a space,
// a non-ASCII byte, a "%" not followed by two hex digits or a second "#"
// makes the text no URI reference. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::url {

// Whether `text` is a URI-reference of RFC 3986 (the empty text is one: the
// empty relative reference).
bool isURIReference(std::string_view text);

// `text` with every byte outside the characters a URI path may hold as they
// are (unreserved, sub-delims, ":", "@" and "/") written as "%" and two
// upper-case hex digits. A "%" is encoded too, so encoding never fails.
std::string percentEncodingPath(std::string_view text);

}  // namespace platform::url
