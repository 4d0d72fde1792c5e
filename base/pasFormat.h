// Pascal-style Format: the one way message texts with arguments are filled in.
//
// Supported: %s %d %u %x %f %e %g %n %% with the Pascal specifier shape
//   %[index:][-][width][.precision]type
// where width and precision may be "*" (taken from the next integer argument).
//   %d, %u  decimal; precision is the minimum number of digits (zero padded)
//   %x      upper-case hexadecimal, precision as for %d
//   %s      text; precision is the maximum number of bytes taken
//   %f %e %g %n  floating point in the C locale ("." as decimal separator,
//               %n with "," thousands groups); precision defaults to 2 for %f/%n
//   width   pads with spaces on the left (or on the right with "-")
//   index   "%1:s" takes argument 1 (0-based) and continues with 2 after it
// Hexadecimal and %u of a negative 32-bit argument (int, int32_t) give its
// 32-bit two's complement, as Pascal does for Integer; 64-bit arguments use 64.
//
// Errors: a type letter that does not fit the argument, a missing argument or
// an unknown or unterminated specifier throws pas::EConvertError (like
// Pascal's EConvertError) whose message quotes the format text. Nothing is
// ever read beyond the given arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace pas {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument of format: a text, a signed or unsigned integer or a double.
class FormatArg {
 public:
  enum class Kind { Text, Int, UInt, Float };

  FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  FormatArg(double d) : kind_(Kind::Float), float_(d) {}
  FormatArg(float d) : kind_(Kind::Float), float_(d) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                             !std::is_same_v<T, char>,
                                         int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      int_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::UInt;
      uint_ = static_cast<uint64_t>(v);
    }
    narrow_ = sizeof(T) <= 4;
  }
  // A Boolean has no format letter in Pascal, and a char would silently
  // become a number: refuse both at compile time.
  FormatArg(bool) = delete;
  FormatArg(char) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int64_t asInt() const { return int_; }
  uint64_t asUInt() const { return uint_; }
  double asFloat() const { return float_; }
  // True when the argument came from a type of at most 32 bits.
  bool narrow() const { return narrow_; }

 private:
  Kind kind_ = Kind::Int;
  std::string_view text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  bool narrow_ = false;
};

// Fills fmt with args as Pascal's Format does; see the header comment for the
// specifiers and the errors.
std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace pas
