#include "base/pasMath.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace pas {

namespace {

// Converts an already integral double to Int64 without overflow: 2^63 itself
// is not representable, so everything at or above it takes the top value.
int64_t clampToInt64(double integral) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(integral)) return 0;
  if (integral >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (integral < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(integral);
}

}  // namespace

int64_t round(double x) {
  // nearbyint honours the current rounding mode, which is round-to-nearest-even
  // unless someone changed it; std::round would round halves away from zero.
  return clampToInt64(std::nearbyint(x));
}

int64_t trunc(double x) {
  return clampToInt64(std::trunc(x));
}

int32_t mulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  if (numerator == denominator) return number;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  // |product| <= 2^62 and |denominator| <= 2^31, so the doubled values fit in
  // 64 unsigned bits; (2p + d) / 2d is p/d rounded half away from zero.
  const uint64_t p =
      product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
  const uint64_t d = denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                                     : static_cast<uint64_t>(denominator);
  const uint64_t quotient = (2 * p + d) / (2 * d);
  constexpr uint64_t kMaxMagnitude = 2147483647u;
  if (negative) {
    return quotient > kMaxMagnitude + 1 ? std::numeric_limits<int32_t>::min()
                                        : static_cast<int32_t>(-static_cast<int64_t>(quotient));
  }
  return quotient > kMaxMagnitude ? std::numeric_limits<int32_t>::max()
                                  : static_cast<int32_t>(quotient);
}

int32_t shrLogical(int32_t value, unsigned count) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) >> (count & 31u));
}

int64_t shrLogical(int64_t value, unsigned count) {
  return static_cast<int64_t>(static_cast<uint64_t>(value) >> (count & 63u));
}

int32_t sarLongint(int32_t value, unsigned count) {
  // Right shift of a negative value is arithmetic in C++20.
  return value >> (count & 31u);
}

bool tryStrToFloat(std::string_view Text, double& Value) {
  std::string_view s = Text;
  // from_chars takes no "+" but does take "inf", "nan" and hexadecimal
  // forms; a Pascal number is a digit or a point after one sign.
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  const size_t start = !plus && !s.empty() && s.front() == '-' ? 1 : 0;
  if (s.size() <= start) return false;
  const char c = s[start];
  if (!((c >= '0' && c <= '9') || c == '.')) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

}  // namespace pas
