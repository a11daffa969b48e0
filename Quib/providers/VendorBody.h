// Bounded views of a vendor's answer body, for logs and errors: a vendor's
// error body can be large and may echo what it was sent, so it is never
// logged whole. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quib {

// The most of a vendor body that a log line or an error carries.
inline constexpr std::size_t vendorBodyLimit = 2048;

// The first vendorBodyLimit bytes of `body` as UTF-8, invalid sequences
// (a character cut at the limit included) replaced by U+FFFD.
std::string vendorBodyPrefix(std::string_view body);

// `body` for a log line: "<non-UTF8 body>" when it is not UTF-8; else the
// body, cut after vendorBodyLimit bytes (at a character boundary) with
// "… (<n> bytes)" added, n being the whole body's size.
std::string vendorBodyForLog(std::string_view body);

}  // namespace quib
