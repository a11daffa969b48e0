// Building request URLs from a base URL and a relative path.
#pragma once

#include <string>
#include <string_view>

namespace http {

// Whether `text` is an absolute http or https URL with a host and without a
// query or fragment, fit to serve as the base of request paths.
bool isHttpUrl(std::string_view text);

// `base` with `path` appended as further path components, one slash between
// them. Slashes in `path` separate components. Every byte that may not stand
// in a URL path is percent-encoded, so the path never adds a query or a
// fragment; a "%" already followed by two hex digits is kept as an escape,
// so segments made by percentEncodeSegment pass through unchanged.
std::string appendPath(std::string_view base, std::string_view path);

// `segment` percent-encoded as one path segment: every byte except the
// unreserved characters of RFC 3986 is escaped, "/" and "%" included.
std::string percentEncodeSegment(std::string_view segment);

}  // namespace http
