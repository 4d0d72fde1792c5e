/*
 * Turns a format text and its arguments into one string, in a single pass from left to right. run
 * copies plain characters and, at a specifier, has readSpec parse it, convert or textOf render the
 * argument and pad widen the result. These steps share pos_, the place in the text, and next_, the
 * argument to take next, so a star width or precision must be read before the value it applies to.
 * Mismatches end in invalid, which throws EConvertError, and the partial output is lost.
 */
#include "base/pasFormat.h"
#include "base/pasStrings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pas {

namespace {

// A width or precision of -1 means none was given, which differs from 0: "%.0s" yields an empty
// text while "%s" takes the whole argument.
struct Spec {
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

[[noreturn]] void invalid(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Serves for one run, which does not reset pos_ and next_. Text arguments are held as views, so
// the caller's strings must outlive it.
class Formatter {
 public:
  Formatter(std::string_view fmt, std::initializer_list<FormatArg> args)
      : fmt_(fmt), args_(args.begin(), args.end()) {}

  std::string run() {
    // Room for every text argument once: a tool's whole output may be one.
    size_t room = fmt_.size() + 16;
    for (const FormatArg& a : args_)
      if (a.kind() == FormatArg::Kind::Text) room += a.text().size();
    std::string out;
    out.reserve(room);
    while (pos_ < fmt_.size()) {
      char c = fmt_[pos_++];
      if (c != '%') {
        out += c;
        continue;
      }
      if (pos_ < fmt_.size() && fmt_[pos_] == '%') {
        out += '%';
        ++pos_;
        continue;
      }
      Spec spec = readSpec();
      if (spec.type == 's' && spec.width <= 0)
        out += textOf(spec);  // nothing to pad: no copy of its own
      else
        out += pad(spec, convert(spec));
    }
    return out;
  }

 private:
  bool atEnd() const { return pos_ >= fmt_.size(); }
  char peek() const { return fmt_[pos_]; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Reads digits as a bounded number; a run too long to be a sane width fails.
  int readNumber() {
    int64_t v = 0;
    while (!atEnd() && isDigit(peek())) {
      v = v * 10 + (peek() - '0');
      // Checked at each digit, so v stays far below the int64 limit however long the run is, and
      // the cast to int loses nothing.
      if (v > 1000000) invalid(fmt_);
      ++pos_;
    }
    return static_cast<int>(v);
  }

  // The bound on next_ is checked here: with two arguments, "%9:d" passes through readSpec and
  // fails when the value is taken.
  const FormatArg& takeArg() {
    if (next_ >= args_.size()) invalid(fmt_);
    return args_[next_++];
  }

  int starValue() {
    const FormatArg& a = takeArg();
    int64_t v;
    if (a.kind() == FormatArg::Kind::Int)
      v = a.asInt();
    else if (a.kind() == FormatArg::Kind::UInt && a.asUInt() <= 1000000)
      v = static_cast<int64_t>(a.asUInt());
    else
      invalid(fmt_);
    // Bounded both ways: a width of INT_MIN could not be negated.
    if (v > 1000000 || v < -1000000) invalid(fmt_);
    return static_cast<int>(v);
  }

  Spec readSpec() {
    Spec spec;
    // An argument index is digits (or "*") followed by ":".
    size_t save = pos_;
    if (!atEnd() && (isDigit(peek()) || peek() == '*')) {
      // scan looks ahead without moving pos_, since the digits in "%5d" are a width and those in
      // "%5:d" an index; the character after them decides.
      size_t scan = pos_;
      while (scan < fmt_.size() && isDigit(fmt_[scan])) ++scan;
      if (scan == pos_ && scan < fmt_.size() && fmt_[scan] == '*') ++scan;
      if (scan < fmt_.size() && fmt_[scan] == ':') {
        // In "%*:s" the index itself comes from an argument: with 2, "a", "b" the star takes 2,
        // next_ becomes 2 and the specifier prints "b".
        int index = (peek() == '*') ? (++pos_, starValue()) : readNumber();
        if (index < 0) invalid(fmt_);
        next_ = static_cast<size_t>(index);
        pos_ = scan + 1;
      } else {
        pos_ = save;
      }
    } else if (!atEnd() && peek() == ':') {
      next_ = 0;
      ++pos_;
    }
    if (!atEnd() && peek() == '-') {
      spec.leftAlign = true;
      ++pos_;
    }
    if (!atEnd() && peek() == '*') {
      ++pos_;
      spec.width = starValue();
      if (spec.width < 0) {
        spec.leftAlign = true;
        spec.width = -spec.width;
      }
    } else if (!atEnd() && isDigit(peek())) {
      spec.width = readNumber();
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (!atEnd() && peek() == '*') {
        ++pos_;
        spec.precision = starValue();
        if (spec.precision < 0) spec.precision = -1;
      } else {
        spec.precision = readNumber();
      }
    }
    if (atEnd()) invalid(fmt_);
    char t = peek();
    ++pos_;
    spec.type = lowCase(t);
    return spec;
  }

  // Works on digits without a sign; convert puts the minus in front afterwards, so -42 with
  // precision 5 becomes "-00042".
  static std::string withMinDigits(std::string digits, int precision) {
    if (precision > 0 && digits.size() < static_cast<size_t>(precision))
      digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    return digits;
  }

  static std::string unsignedText(uint64_t v, int base) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string s(buf, res.ptr);
    for (char& c : s)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }

  // A narrow -1 is cut to 32 bits first and gives FFFFFFFF under %x; a 64-bit -1 keeps its full
  // width and gives sixteen F digits.
  uint64_t unsignedOf(const FormatArg& a) const {
    if (a.kind() == FormatArg::Kind::UInt) return a.asUInt();
    if (a.kind() != FormatArg::Kind::Int) invalid(fmt_);
    int64_t v = a.asInt();
    if (a.narrow()) return static_cast<uint32_t>(static_cast<int32_t>(v));
    return static_cast<uint64_t>(v);
  }

  // The next argument as the text of a %s, cut to its precision.
  std::string_view textOf(const Spec& spec) {
    const FormatArg& a = takeArg();
    if (a.kind() != FormatArg::Kind::Text) invalid(fmt_);
    std::string_view s = a.text();
    if (spec.precision >= 0 && s.size() > static_cast<size_t>(spec.precision))
      s = s.substr(0, static_cast<size_t>(spec.precision));
    return s;
  }

  std::string convert(const Spec& spec) {
    switch (spec.type) {
      case 'd': {
        const FormatArg& a = takeArg();
        if (a.kind() == FormatArg::Kind::UInt)
          return withMinDigits(unsignedText(a.asUInt(), 10), spec.precision);
        if (a.kind() != FormatArg::Kind::Int) invalid(fmt_);
        int64_t v = a.asInt();
        // Negated as unsigned because the lowest int64 has no positive counterpart; its magnitude
        // 2^63 fits in uint64_t.
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        std::string digits = withMinDigits(unsignedText(mag, 10), spec.precision);
        return v < 0 ? "-" + digits : digits;
      }
      case 'u':
        return withMinDigits(unsignedText(unsignedOf(takeArg()), 10), spec.precision);
      case 'x':
        return withMinDigits(unsignedText(unsignedOf(takeArg()), 16), spec.precision);
      case 's':
        return std::string(textOf(spec));
      case 'f':
      case 'n':
      case 'e':
      case 'g':
        return floatText(spec);
      default:
        invalid(fmt_);
    }
  }

  std::string floatText(const Spec& spec) {
    const FormatArg& a = takeArg();
    if (a.kind() != FormatArg::Kind::Float) invalid(fmt_);
    double v = a.asFloat();
    if (std::isnan(v)) return "Nan";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[512];
    int prec = spec.precision;
    switch (spec.type) {
      case 'f':
      case 'n': {
        if (prec < 0) prec = 2;
        // With this cap the largest double needs 309 digits before the point, 18 after it, the
        // point and a sign: 329 characters, well within buf.
        if (prec > 18) prec = 18;
        std::snprintf(buf, sizeof buf, "%.*f", prec, v);
        std::string s(buf);
        if (spec.type == 'n') s = grouped(s);
        return s;
      }
      case 'e': {
        // Pascal: precision is the number of significant digits (default 15)
        // and the exponent has at least three digits.
        if (prec < 0) prec = 15;
        if (prec < 1) prec = 1;
        if (prec > 18) prec = 18;
        // The E conversion counts digits after the point, hence one less: precision 3 prints
        // 1234.5 as 1.23E+03 before widening.
        std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
        return widenExponent(buf);
      }
      default: {
        if (prec < 0 || prec > 15) prec = 15;
        if (prec < 1) prec = 1;
        std::snprintf(buf, sizeof buf, "%.*G", prec, v);
        return buf;
      }
    }
  }

  static std::string widenExponent(std::string s) {
    size_t e = s.find('E');
    if (e == std::string::npos || e + 1 >= s.size()) return s;
    // Skips the E and its sign, so "1.5E+10" becomes "1.5E+010".
    size_t digits = e + 2;
    while (s.size() - digits < 3) s.insert(digits, "0");
    return s;
  }

  static std::string grouped(const std::string& s) {
    size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
    size_t dot = s.find('.');
    if (dot == std::string::npos) dot = s.size();
    std::string intPart = s.substr(start, dot - start);
    std::string out;
    for (size_t i = 0; i < intPart.size(); ++i) {
      // A comma goes in where the number of digits left is a multiple of three: "-1234567.89"
      // becomes "-1,234,567.89", the minus kept out of the count.
      if (i > 0 && (intPart.size() - i) % 3 == 0) out += ',';
      out += intPart[i];
    }
    return s.substr(0, start) + out + s.substr(dot);
  }

  // Width counts bytes, and a text that is already wider is left uncut.
  static std::string pad(const Spec& spec, std::string s) {
    if (spec.width > 0 && s.size() < static_cast<size_t>(spec.width)) {
      size_t fill = static_cast<size_t>(spec.width) - s.size();
      if (spec.leftAlign)
        s.append(fill, ' ');
      else
        s.insert(0, fill, ' ');
    }
    return s;
  }

  std::string_view fmt_;
  std::vector<FormatArg> args_;
  size_t pos_ = 0;
  size_t next_ = 0;
};

}  // namespace

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return Formatter(fmt, args).run();
}

}  // namespace pas
