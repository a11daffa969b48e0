// How the JSON codec writes and reads: layout, key order, escaping, dates
// and numbers that JSON cannot hold.
//
// The defaults are those of a plain JSON coder: compact, members in the order
// the record writes them, "/" escaped as "\/", dates as seconds since the
// property-list epoch (2001-01-01T00:00:00Z) written as a number, a number
// that is not finite refused. Coders of files and wire formats set what they
// fix, e.g. the stack home's coder: pretty, sorted keys, "/" unescaped,
// ISO 8601 dates.
#pragma once

namespace platform::json {

enum class DateStrategy {
  secondsSinceReferenceDate,  // a number: seconds since 2001-01-01T00:00:00Z
  secondsSince1970,           // a number: seconds since the Unix epoch
  iso8601,                    // "2026-01-31T09:15:00Z": UTC, whole seconds
};

enum class NonFiniteNumbers {
  refuse,   // encoding fails with EncodeError
  strings,  // written as the strings "inf", "-inf" and "nan"
  symbols,  // written as the strings "+\u221e", "-\u221e" and "NaN" (UTF-8 "+∞", "-∞")
};

struct WriteOptions {
  // Indented by two spaces, one member or element per line, `"key" : value`.
  bool pretty = false;
  // Object members in ascending byte order of their keys (at every level)
  // instead of the order in which they were written.
  bool sortKeys = false;
  bool escapeSlashes = true;
  DateStrategy dates = DateStrategy::secondsSinceReferenceDate;
  NonFiniteNumbers nonFinite = NonFiniteNumbers::refuse;
};

struct ReadOptions {
  DateStrategy dates = DateStrategy::secondsSinceReferenceDate;
  // Whether floating-point values also read from the strings of that
  // spelling ("inf", "-inf" and "nan", or "+∞", "-∞" and "NaN").
  NonFiniteNumbers nonFinite = NonFiniteNumbers::refuse;
};

}  // namespace platform::json
