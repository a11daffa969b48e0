#include "platform/time/Timestamp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::time {
namespace {

using namespace std::chrono;

TEST(Timestamp, FormatsUtcWithWholeSeconds) {
  EXPECT_EQ(formatISO8601(sys_days{2026y / 1 / 31} + 9h + 15min + 999ms), "2026-01-31T09:15:00Z");
  EXPECT_EQ(formatISO8601(Timestamp{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatISO8601(Timestamp{} - 1ms), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatISO8601(sys_days{2024y / 2 / 29} + 23h + 59min + 59s), "2024-02-29T23:59:59Z");
}

TEST(Timestamp, ParsesOnlyInternetDateTimes) {
  struct Case {
    const char* text;
    std::optional<Timestamp> expected;
  };
  const Timestamp base = sys_days{2026y / 3 / 1} + 10h + 15min + 30s;
  const Case cases[] = {
      {"2026-03-01T10:15:30Z", base},
      {"2026-03-01T11:15:30+01:00", base},
      {"2026-03-01T05:45:30-04:30", base},
      {"2024-02-29T00:00:00Z", sys_days{2024y / 2 / 29}},
      {"2026-03-01T10:15:30.5Z", std::nullopt},
      {"2026-03-01t10:15:30z", std::nullopt},
      {"2026-03-01T10:15:30", std::nullopt},
      {"2026-03-01 10:15:30Z", std::nullopt},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T23:59:60Z", std::nullopt},
      {"2026-3-01T10:15:30Z", std::nullopt},
      {"+026-03-01T10:15:30Z", std::nullopt},
      {"", std::nullopt},
      {"2262-04-11T00:00:00Z", sys_days{2262y / 4 / 11}},
      {"1677-09-22T00:00:00Z", sys_days{1677y / 9 / 22}},
      {"2263-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59-23:59", std::nullopt},
      {"1677-01-01T00:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseISO8601(c.text), c.expected) << c.text;
}

TEST(Timestamp, ConvertsSecondsFromBothEpochs) {
  Timestamp reference{referenceDate};
  EXPECT_EQ(formatISO8601(reference), "2001-01-01T00:00:00Z");
  EXPECT_EQ(secondsSinceReferenceDate(reference + 1500ms), 1.5);
  EXPECT_EQ(secondsSinceReferenceDate(Timestamp{}), -978307200.0);
  EXPECT_EQ(fromSecondsSinceReferenceDate(-1.25), reference - 1250ms);
  EXPECT_EQ(secondsSince1970(reference), 978307200.0);
  EXPECT_EQ(fromSecondsSince1970(978307200.0), reference);
  EXPECT_EQ(fromSecondsSince1970(1e300), std::nullopt);
  EXPECT_EQ(fromSecondsSinceReferenceDate(std::nan("")), std::nullopt);
  EXPECT_EQ(wholeSeconds(reference + 999ms), reference);
}

}  // namespace
}  // namespace platform::time
