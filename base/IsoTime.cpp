/*
 * Converts a moment between ISO 8601 text, Unix milliseconds and TDateTime days, with milliseconds
 * as the form the others pass through. Parsing walks the text once with Reader, checks the ranges
 * and turns the date into a day number with daysFromCivil. Formatting splits the milliseconds into
 * day and time of day and goes back through civilFromDays.
 */
#include "base/IsoTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pas {

namespace {

bool isLeapYear(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Rounds down where plain division rounds toward zero, so moments before 1970 land on the right
// day: -1 ms gives day -1, which leaves 86399999 ms, or 23:59:59.999 on 1969-12-31.
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (the
// well-known era-based conversion: 400-year eras of 146097 days).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day comes last and shifts no month. For 1970-01-01,
  // y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

UtcDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next. For doe 135080 this is (135080 - 92 + 3 - 0) / 365, or 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  UtcDate date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') return false;
      value = value * 10 + (s_[at_++] - '0');
    }
    return true;
  }
  // Moves on only when the character matches, so it also serves to probe for an optional part.
  bool literal(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool peek(char c) const { return at_ < s_.size() && s_[at_] == c; }
  bool peekDigit() const { return at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9'; }
  char next() { return s_[at_++]; }
  bool atEnd() const { return at_ == s_.size(); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace

bool tryIsoToUnixMs(std::string_view text, int64_t& unixMs) {
  Reader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') ||
      !r.digits(2, day) || !r.literal('T') || !r.digits(2, hour) || !r.literal(':') ||
      !r.digits(2, minute) || !r.literal(':') || !r.digits(2, second))
    return false;
  // The month is tested before daysInMonth, which uses it as a table index.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return false;

  int millis = 0;
  if (r.literal('.')) {
    if (!r.peekDigit()) return false;
    // For ".0429" the digits add 0, 40, 2 and 0, giving 42 ms.
    int scale = 100;
    while (r.peekDigit()) {
      const int d = r.next() - '0';
      millis += d * scale;  // digits past the third add nothing (scale reaches 0)
      scale /= 10;
    }
  }

  int offsetMinutes = 0;
  if (r.literal('Z')) {
    // UTC
  } else if (r.peek('+') || r.peek('-')) {
    const bool negative = r.next() == '-';
    int oh = 0, om = 0;
    if (!r.digits(2, oh) || !r.literal(':') || !r.digits(2, om) || oh > 23 || om > 59) return false;
    offsetMinutes = (negative ? -1 : 1) * (oh * 60 + om);
  } else {
    return false;
  }
  if (!r.atEnd()) return false;

  // The offset is subtracted because local time runs ahead of UTC by it: 12:00+02:00 is 10:00Z.
  const int64_t days = daysFromCivil(year, month, day);
  const int64_t seconds =
      days * 86400 + hour * 3600 + minute * 60 + second - int64_t{offsetMinutes} * 60;
  unixMs = seconds * 1000 + millis;
  return true;
}

bool tryIsoToDateTime(std::string_view text, double& utc) {
  int64_t ms = 0;
  if (!tryIsoToUnixMs(text, ms)) return false;
  utc = unixMsToDateTime(ms);
  return true;
}

double unixMsToDateTime(int64_t unixMs) {
  return kUnixEpochDateTime + static_cast<double>(unixMs) / static_cast<double>(kMsPerDay);
}

int64_t dateTimeToUnixMs(double dateTime) {
  const double ms =
      std::nearbyint((dateTime - kUnixEpochDateTime) * static_cast<double>(kMsPerDay));
  // NaN is caught first because it fails both comparisons below. The limits lie just inside the
  // int64_t range, so the final cast cannot overflow.
  if (std::isnan(ms)) return 0;
  if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

std::string formatIsoUtcMs(int64_t unixMs) {
  // Keep far-off values inside what the date arithmetic handles.
  constexpr int64_t kLimit = int64_t{1} << 52;
  // 2^52 ms is roughly 142,700 years either side of 1970, so the year fits an int and the text
  // fits the buffer.
  if (unixMs > kLimit) unixMs = kLimit;
  if (unixMs < -kLimit) unixMs = -kLimit;
  const int64_t days = floorDiv(unixMs, kMsPerDay);
  const int64_t msOfDay = unixMs - days * kMsPerDay;
  const UtcDate date = civilFromDays(days);
  const int64_t secondsOfDay = msOfDay / 1000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year, date.month,
                date.day, static_cast<int>(secondsOfDay / 3600),
                static_cast<int>(secondsOfDay / 60 % 60), static_cast<int>(secondsOfDay % 60),
                static_cast<int>(msOfDay % 1000));
  return buffer;
}

int64_t nowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

UtcDate decodeUtcDate(int64_t unixMs) {
  return civilFromDays(floorDiv(unixMs, kMsPerDay));
}

}  // namespace pas
