// ISO 8601 date-and-time texts as catalog sites send them ("released",
// "expires", scan times) and as the program writes them ("when").
//
// Accepted, and nothing else: "YYYY-MM-DDThh:mm:ss", an optional fraction of a
// second (".", one or more digits), then "Z" or an offset "+hh:mm" / "-hh:mm".
// Upper-case "T" and "Z" only; no date without a time, no time without a zone
// (a local time would be ambiguous), no basic forms ("20240502", "+0200"), no
// blanks around the text, no leap second, no hour 24. Years 0001 to 9999.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pas {

// The moment in milliseconds since 1970-01-01T00:00:00Z; digits of the
// fraction beyond milliseconds are dropped. False for any other text.
bool tryIsoToUnixMs(std::string_view text, int64_t& unixMs);

// The moment as a TDateTime in UTC: days since 1899-12-30 00:00 with the time
// of day as the fraction.
bool tryIsoToDateTime(std::string_view text, double& utc);

inline constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 as a TDateTime
inline constexpr int64_t kMsPerDay = 86400000;

double unixMsToDateTime(int64_t unixMs);
// Rounded to the nearest millisecond; NaN gives 0 and huge values are clamped.
int64_t dateTimeToUnixMs(double dateTime);

// "2026-03-01T09:05:07.042Z": UTC with milliseconds and a final "Z".
std::string formatIsoUtcMs(int64_t unixMs);

// The current time, UTC.
int64_t nowUnixMs();

struct UtcDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};
UtcDate decodeUtcDate(int64_t unixMs);

}  // namespace pas
