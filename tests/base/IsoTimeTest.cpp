/*
 * Checks the conversions between ISO 8601 text, milliseconds since 1970 in UTC, and a double
 * counting days from 1899-12-30. Tables fix the accepted and refused text forms first; later tests
 * go the other way and feed formatted text back to the parser. The parsers return a bool and fill
 * an out parameter, so the tests preset that parameter to a value that shows whether it was
 * written.
 */
#include "base/IsoTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Milliseconds in a day: 24 * 60 * 60 * 1000.
constexpr int64_t kDay = 86400000;

TEST(IsoTime, AcceptedFormsGiveTheirUtcMoment) {
  struct Case {
    const char* text;
    int64_t unixMs;
  };
  // The offset is subtracted from the written time: 12:00 at +02:00 and 04:30 at -05:30 are both
  // 10:00 UTC. The last row takes off the largest accepted offset, 23 hours 59 minutes.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-05-02T10:00:00Z", 1714644000000},
      {"2024-05-02T12:00:00+02:00", 1714644000000},
      {"2024-05-02T04:30:00-05:30", 1714644000000},
      {"2024-05-02T10:00:00-00:00", 1714644000000},
      {"2024-05-02T10:00:00+00:00", 1714644000000},
      {"2026-03-01T09:05:07.042Z", 1772355907042},
      {"2026-03-01T09:05:07.5Z", 1772355907500},
      {"2026-03-01T09:05:07.123456789Z", 1772355907123},  // beyond milliseconds dropped
      {"2026-03-01T09:05:07.9999Z", 1772355907999},
      {"2024-12-31T23:30:00-01:00", 1735691400000},  // next day and year in UTC
      {"2025-01-01T00:30:00+01:00", 1735687800000},  // previous year in UTC
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2000-02-29T00:00:00Z", 951782400000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1899-12-30T00:00:00Z", -2209161600000},
      {"0001-01-01T00:00:00Z", -62135596800000},
      {"9999-12-31T23:59:59Z", 253402300799000},
      {"2024-01-31T23:59:59+23:59", 1706745599000 - (23 * 60 + 59) * 60000},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so a parser that returns true without storing a result is caught.
    int64_t ms = 12345;
    EXPECT_TRUE(pas::tryIsoToUnixMs(c.text, ms)) << c.text;
    EXPECT_EQ(ms, c.unixMs) << c.text;
  }
}

TEST(IsoTime, EveryOtherFormIsRefused) {
  const char* const refused[] = {
      "",
      "tomorrow",
      "2024-05-02",                // a date without a time
      "2024-05-02T10:00:00",       // no zone: a local time
      "2024-05-02T10:00Z",         // no seconds
      "2024-05-02 10:00:00Z",      // blank instead of T
      "2024-05-02t10:00:00Z",      // lower-case t
      "2024-05-02T10:00:00z",      // lower-case z
      "20240502T100000Z",          // basic form
      "2024-05-02T10:00:00+0200",  // basic offset
      "2024-05-02T10:00:00+02",    // hours-only offset
      "2024-05-02T10:00:00+24:00",
      "2024-05-02T10:00:00+02:60",
      "2024-05-02T10:00:00.Z",   // a dot without digits
      "2024-05-02T10:00:00,5Z",  // comma as decimal sign
      "2024-05-02T10:00:00ZZ",
      " 2024-05-02T10:00:00Z",
      "2024-05-02T10:00:00Z ",
      "2024-05-02T10:00:00Z\n",
      "2024-5-02T10:00:00Z",
      "+2024-05-02T10:00:00Z",
      "0000-01-01T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-13-10T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-01-32T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2023-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",  // century, not a leap year
      "2024-05-02T24:00:00Z",
      "2024-05-02T23:60:00Z",
      "2024-05-02T23:59:60Z",  // no leap seconds
      "2024-05-02T1a:00:00Z",
      "2024-05-02T10:00:00.5",
  };
  for (const char* text : refused) {
    // A refused text must leave ms at 777, so callers can preset their own fallback.
    int64_t ms = 777;
    double dt = 7.0;
    EXPECT_FALSE(pas::tryIsoToUnixMs(text, ms)) << "'" << text << "'";
    EXPECT_FALSE(pas::tryIsoToDateTime(text, dt)) << "'" << text << "'";
    EXPECT_EQ(ms, 777) << text;
  }
}

TEST(IsoTime, DateTimeCountsDaysFrom1899) {
  struct Case {
    const char* text;
    double dateTime;
  };
  // Noon is half a day, hence 36526.5. The last row is the same moment written at +06:00, so the
  // count follows UTC and not the local clock time.
  const Case cases[] = {
      {"1899-12-30T00:00:00Z", 0.0},
      {"1970-01-01T00:00:00Z", 25569.0},
      {"2000-01-01T12:00:00Z", 36526.5},
      {"2000-01-01T18:00:00+06:00", 36526.5},
  };
  for (const Case& c : cases) {
    double dt = -1;
    ASSERT_TRUE(pas::tryIsoToDateTime(c.text, dt)) << c.text;
    EXPECT_DOUBLE_EQ(dt, c.dateTime) << c.text;
  }
  EXPECT_EQ(pas::dateTimeToUnixMs(25569.0), 0);
  // 36526.5 - 25569 = 10957.5 days after 1970, times 86400000 gives 946728000000.
  EXPECT_EQ(pas::dateTimeToUnixMs(36526.5), 946728000000);
  // This moment has no exact day count in binary, so the way back has to land on the nearest
  // millisecond.
  EXPECT_EQ(pas::dateTimeToUnixMs(pas::unixMsToDateTime(1772355907042)), 1772355907042);
  // Converting NaN or 1e300 straight to int64_t is undefined in C++, so both need an answer of
  // their own: 0 for NaN and the largest value for overflow.
  EXPECT_EQ(pas::dateTimeToUnixMs(std::nan("")), 0);
  EXPECT_EQ(pas::dateTimeToUnixMs(1e300), INT64_MAX);
}

TEST(IsoTime, FormatsUtcWithMilliseconds) {
  EXPECT_EQ(pas::formatIsoUtcMs(1772355907042), "2026-03-01T09:05:07.042Z");
  EXPECT_EQ(pas::formatIsoUtcMs(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(pas::formatIsoUtcMs(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(pas::formatIsoUtcMs(951782400000 + kDay - 1), "2000-02-29T23:59:59.999Z");
  // For the two extremes the call just has to return; the text it gives is not checked.
  EXPECT_NO_FATAL_FAILURE(pas::formatIsoUtcMs(INT64_MAX));
  EXPECT_NO_FATAL_FAILURE(pas::formatIsoUtcMs(INT64_MIN));

  // Every day of a leap cycle and some more reads back what is written.
  for (int64_t ms = -400 * kDay; ms < 1200 * kDay; ms += kDay / 2 + 1234) {
    int64_t back = 0;
    const std::string text = pas::formatIsoUtcMs(ms);
    ASSERT_TRUE(pas::tryIsoToUnixMs(text, back)) << text;
    EXPECT_EQ(back, ms) << text;
  }
  const std::string now = pas::formatIsoUtcMs(pas::nowUnixMs());
  int64_t parsed = 0;
  EXPECT_TRUE(pas::tryIsoToUnixMs(now, parsed)) << now;
  // 1700000000000 lies in November 2023, so this fails on a machine whose clock is set earlier.
  EXPECT_GT(parsed, 1700000000000);
}

TEST(IsoTime, DecodesTheUtcDate) {
  struct Case {
    int64_t unixMs;
    int year, month, day;
  };
  // Negative moments must round down to their day: -1 belongs to 1969-12-31, while a division that
  // cuts towards zero would give 1970-01-01.
  const Case cases[] = {
      {1741305600000, 2025, 3, 7},  // 2025-03-07T00:00:00Z
      {1741305600000 + kDay - 1, 2025, 3, 7},
      {-1, 1969, 12, 31},
      {951782400000, 2000, 2, 29},
      {-2209161600000, 1899, 12, 30},
  };
  for (const Case& c : cases) {
    const pas::UtcDate d = pas::decodeUtcDate(c.unixMs);
    EXPECT_EQ(d.year, c.year) << c.unixMs;
    EXPECT_EQ(d.month, c.month) << c.unixMs;
    EXPECT_EQ(d.day, c.day) << c.unixMs;
  }
}

}  // namespace
