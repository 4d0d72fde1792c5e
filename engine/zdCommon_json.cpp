// The program's JSON file layout and the reader that accepts what it writes.
#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>

#include "engine/zdCommon.h"
#include "engine/zdStrings.h"

namespace json = boost::json;

namespace {

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

void writeString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 32) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          // "/" and every byte from 128 up are written as they are.
          out += ch;
        }
    }
  }
  out += '"';
}

void writeDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no spelling for these; null reads back as "absent".
    out += "null";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  out.append(text);
  // Keep it a floating-point number when read back.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void indent(std::string& out, int level) {
  out.append(static_cast<size_t>(level) * 2, ' ');
}

void writeValue(std::string& out, const json::value& v, int level) {
  switch (v.kind()) {
    case json::kind::object: {
      const json::object& obj = v.get_object();
      if (obj.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& member : obj) {
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        writeString(out, member.key());
        out += " : ";
        writeValue(out, member.value(), level + 1);
      }
      out += '\n';
      indent(out, level);
      out += '}';
      return;
    }
    case json::kind::array: {
      const json::array& arr = v.get_array();
      out += "[\n";
      bool first = true;
      for (const json::value& element : arr) {
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        writeValue(out, element, level + 1);
      }
      if (!arr.empty()) out += '\n';
      indent(out, level);
      out += ']';
      return;
    }
    case json::kind::string:
      writeString(out, v.get_string());
      return;
    case json::kind::int64:
      out += std::to_string(v.get_int64());
      return;
    case json::kind::uint64:
      out += std::to_string(v.get_uint64());
      return;
    case json::kind::double_:
      writeDouble(out, v.get_double());
      return;
    case json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return;
    case json::kind::null:
      out += "null";
      return;
  }
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

// Builds boost::json values from parser events and notices repeated names.
class Builder {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  explicit Builder(bool refuseRepeated) : refuseRepeated_(refuseRepeated) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_array_begin(json::error_code&) {
    frames_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool on_array_end(std::size_t, json::error_code& ec) {
    json::value v(std::move(frames_.back().arr));
    frames_.pop_back();
    return add(std::move(v), ec);
  }
  bool on_object_begin(json::error_code&) {
    frames_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool on_object_end(std::size_t, json::error_code& ec) {
    json::value v(std::move(frames_.back().obj));
    frames_.pop_back();
    return add(std::move(v), ec);
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    text_.append(s.data(), s.size());
    json::value v = json::string(text_);
    text_.clear();
    return add(std::move(v), ec);
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    text_.append(s.data(), s.size());
    Frame& top = frames_.back();
    top.key = std::move(text_);
    text_.clear();
    if (refuseRepeated_ && top.obj.contains(top.key)) {
      repeated_ = top.key;
      ec = json::error::syntax;
      return false;
    }
    return true;
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t i, json::string_view, json::error_code& ec) {
    number_.clear();
    return add(i, ec);
  }
  bool on_uint64(uint64_t u, json::string_view, json::error_code& ec) {
    number_.clear();
    return add(u, ec);
  }
  bool on_double(double d, json::string_view s, json::error_code& ec) {
    // The parser's own conversion may be off in the last bit; convert the
    // text exactly so a written double reads back as the same number.
    number_.append(s.data(), s.size());
    double exact = 0;
    auto res = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
    if (res.ec == std::errc() && res.ptr == number_.data() + number_.size()) d = exact;
    number_.clear();
    // JSON cannot spell infinity, so a number too large for a double is
    // refused instead of coming back as something else.
    if (!std::isfinite(d)) {
      ec = json::error::exponent_overflow;
      return false;
    }
    return add(d, ec);
  }
  bool on_bool(bool b, json::error_code& ec) { return add(b, ec); }
  bool on_null(json::error_code& ec) { return add(nullptr, ec); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  json::value TakeResult() { return std::move(result_); }
  const std::optional<std::string>& Repeated() const { return repeated_; }

 private:
  struct Frame {
    bool isObject;
    json::object obj;
    json::array arr;
    std::string key;
  };

  bool add(json::value v, json::error_code&) {
    if (frames_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Frame& top = frames_.back();
    if (top.isObject)
      top.obj[top.key] = std::move(v);  // a repeated name (when allowed): last value wins
    else
      top.arr.push_back(std::move(v));
    return true;
  }

  bool refuseRepeated_;
  std::vector<Frame> frames_;
  std::string text_;
  std::string number_;
  json::value result_;
  std::optional<std::string> repeated_;
};

}  // namespace

std::string FormatJSON(const json::value& value) {
  std::string out;
  writeValue(out, value, 0);
  return out;
}

json::value ParseJSON(std::string_view text, bool refuseRepeated) {
  json::parse_options options;
  // The writer keeps every byte from 128 up as it is, so the reader must
  // take strings that are not valid UTF-8 back unchanged.
  options.allow_invalid_utf8 = true;
  options.max_depth = 512;
  json::basic_parser<Builder> parser(options, refuseRepeated);
  json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (parser.handler().Repeated()) throw EPkgError(rsJsonRepeated, {*parser.handler().Repeated()});
  if (!ec && used != text.size()) ec = json::error::extra_data;
  if (ec) throw EPkgError(rsJsonError, {used, ec.message()});
  return parser.handler().TakeResult();
}
