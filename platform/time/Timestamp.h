// Points in time as the stack writes them: ISO 8601 internet date-time text
// in UTC with whole seconds ("2026-01-31T09:15:00Z"), and seconds counted from
// the property-list epoch (2001-01-01T00:00:00Z) or from the Unix epoch.
//
// A `Timestamp` is a point on the system clock (nanosecond resolution). All
// functions are pure and safe to call from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::time {

using Timestamp = std::chrono::system_clock::time_point;

// 2001-01-01T00:00:00Z, the epoch of property-list dates.
inline constexpr std::chrono::sys_seconds referenceDate{std::chrono::seconds{978'307'200}};

// `moment` as "YYYY-MM-DDTHH:MM:SSZ" in UTC; a fraction of a second is
// dropped (rounded towards the past).
std::string formatISO8601(Timestamp moment);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+hh:mm"/"-hh:mm" offset.
// Anything else gives nothing: a fraction of a second, a lower-case "t" or
// "z", a missing zone, a day that its month does not have, a leap second, a
// moment the clock cannot hold (before 1677-09-22 or after 2262-04-11).
std::optional<Timestamp> parseISO8601(std::string_view text);

// `moment` floored to whole seconds.
Timestamp wholeSeconds(Timestamp moment);

// Seconds between the property-list epoch and `moment` (negative before it).
double secondsSinceReferenceDate(Timestamp moment);

// The moment `seconds` after the property-list epoch, or nothing when
// `seconds` is not finite or lies outside the clock's range.
std::optional<Timestamp> fromSecondsSinceReferenceDate(double seconds);

// Seconds between the Unix epoch and `moment`.
double secondsSince1970(Timestamp moment);

// The moment `seconds` after the Unix epoch, or nothing when `seconds` is not
// finite or lies outside the clock's range.
std::optional<Timestamp> fromSecondsSince1970(double seconds);

}  // namespace platform::time
