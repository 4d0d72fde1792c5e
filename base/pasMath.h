// Pascal run-time arithmetic: Round, Trunc, MulDiv and shifts with the results
// Free Pascal gives on x86_64, without undefined behaviour in C++.
#pragma once

#include <cstdint>
#include <string_view>

namespace pas {

// Round: halves go to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
// NaN gives 0 and values beyond the Int64 range give its nearest end, where
// Pascal would raise; a caller never gets undefined behaviour from outside data.
int64_t round(double x);

// Trunc: towards zero, with the same treatment of NaN and huge values.
int64_t trunc(double x);

// MulDiv(n, numerator, denominator): n * numerator / denominator computed
// exactly in 64 bits and rounded half away from zero (not like Round). A
// denominator of 0 gives -1; numerator = denominator gives n unchanged. A
// result beyond the Integer range is clamped to it.
int32_t mulDiv(int32_t number, int32_t numerator, int32_t denominator);

// `shr` on a signed value is a logical shift: (-8) shr 1 = 2147483644. The
// count is taken modulo the width, as the processor does.
int32_t shrLogical(int32_t value, unsigned count);
int64_t shrLogical(int64_t value, unsigned count);

// SarLongint: the arithmetic shift, sign bits shifted in.
int32_t sarLongint(int32_t value, unsigned count);

// StrToFloat with "." as the decimal separator whatever the user's locale:
// an optional sign, digits with at most one point, an optional exponent, and
// nothing else (no blanks, no "inf" or "nan"). False, with Value untouched,
// for anything else; values beyond the double range are refused too.
bool tryStrToFloat(std::string_view Text, double& Value);

}  // namespace pas
