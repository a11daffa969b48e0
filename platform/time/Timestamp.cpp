#include "platform/time/Timestamp.h"

#include <charconv>
#include <cmath>

namespace platform::time {
namespace {

using namespace std::chrono;

void appendPadded(std::string& out, long long value, int width) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out += '0';
  out.append(digits, end);
}

// Reads exactly `width` ASCII digits at `at`.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Nanosecond clock range, with a margin so that the conversion never overflows.
constexpr double maximumSeconds = 9.2e9;

std::optional<Timestamp> fromUnixSeconds(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > maximumSeconds) return std::nullopt;
  return Timestamp{duration_cast<system_clock::duration>(duration<double>{seconds})};
}

}  // namespace

std::string formatISO8601(Timestamp moment) {
  auto seconds = floor<std::chrono::seconds>(moment);
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss time{seconds - day};
  std::string out;
  out.reserve(20);
  appendPadded(out, static_cast<int>(date.year()), 4);
  out += '-';
  appendPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  appendPadded(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  appendPadded(out, time.hours().count(), 2);
  out += ':';
  appendPadded(out, time.minutes().count(), 2);
  out += ':';
  appendPadded(out, time.seconds().count(), 2);
  out += 'Z';
  return out;
}

std::optional<Timestamp> parseISO8601(std::string_view text) {
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;

  minutes offset{0};
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    char sign = text[19];
    auto oh = digitsAt(text, 20, 2), om = digitsAt(text, 23, 2);
    if ((sign != '+' && sign != '-') || text[22] != ':' || !oh || !om || *oh > 23 || *om > 59) {
      return std::nullopt;
    }
    offset = hours{*oh} + minutes{*om};
    if (sign == '-') offset = -offset;
  }
  const sys_seconds moment = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
  if (moment < ceil<seconds>(Timestamp::min()) || moment > floor<seconds>(Timestamp::max())) return std::nullopt;
  return Timestamp{moment};
}

Timestamp wholeSeconds(Timestamp moment) { return floor<seconds>(moment); }

double secondsSince1970(Timestamp moment) {
  return duration<double>{moment.time_since_epoch()}.count();
}

std::optional<Timestamp> fromSecondsSince1970(double seconds) { return fromUnixSeconds(seconds); }

double secondsSinceReferenceDate(Timestamp moment) {
  return duration<double>{moment - Timestamp{referenceDate}}.count();
}

std::optional<Timestamp> fromSecondsSinceReferenceDate(double seconds) {
  return fromUnixSeconds(seconds + static_cast<double>(referenceDate.time_since_epoch().count()));
}

}  // namespace platform::time
