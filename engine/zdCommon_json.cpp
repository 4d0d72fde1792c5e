// The program's JSON file layout and the reader that accepts what it writes.
#include <sys/mman.h>
#include <unistd.h>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "base/AsciiChars.h"
#include "base/Unicode.h"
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

using MemberHandler = std::function<void(std::string_view, json::value&)>;
using ItemHandler = std::function<void(const TJsonItem&)>;

}  // namespace

// Makes the records of one element from parser events. A text that does not
// lie whole in the parsed text is copied into a buffer of the element's own,
// which may move while the element grows: such texts are set when the
// element ends.
class TJsonItemWriter {
 public:
  // A text of a record being made: in the parsed text, or at an offset of
  // the element's buffer.
  struct Text {
    std::string_view inText;
    bool own = false;
    size_t offset = 0;
    size_t size = 0;
  };

  bool Open() const { return !open_.empty(); }
  bool InObject() const { return !open_.empty() && items_[open_.back()].is_object(); }

  // A new record under the current container, or the first of an element.
  TJsonItem& Add(json::kind kind, const Text& key) {
    const bool member = InObject();
    items_.emplace_back();
    TJsonItem& item = items_.back();
    item.kind_ = kind;
    if (member) Set(items_.size() - 1, true, key);
    return item;
  }
  void AddInt64(const Text& key, int64_t i) { Add(json::kind::int64, key).scalar_.i = i; }
  void AddUint64(const Text& key, uint64_t u) { Add(json::kind::uint64, key).scalar_.u = u; }
  void AddDouble(const Text& key, double d) { Add(json::kind::double_, key).scalar_.d = d; }
  void AddBool(const Text& key, bool b) { Add(json::kind::bool_, key).scalar_.b = b; }
  void OpenContainer(json::kind kind, const Text& key) {
    Add(kind, key);
    open_.push_back(items_.size() - 1);
  }
  void CloseContainer() {
    const size_t at = open_.back();
    open_.pop_back();
    items_[at].size_ = static_cast<uint32_t>(items_.size() - at);
  }
  void SetText(const Text& text) { Set(items_.size() - 1, false, text); }

  // Text parts kept for a text that comes in more than one.
  Text Keep(std::string_view part, const Text* earlier) {
    Text t;
    t.own = true;
    t.offset = earlier ? earlier->offset : chars_.size();
    chars_.append(part.data(), part.size());
    t.size = chars_.size() - t.offset;
    return t;
  }

  // Makes room for the next element, keeping the space.
  void Clear() {
    items_.clear();
    chars_.clear();
    late_.clear();
  }

  // The element's first record, its texts all set.
  const TJsonItem& Finish() {
    for (const Late& l : late_) {
      const std::string_view text(chars_.data() + l.offset, l.size);
      (l.key ? items_[l.item].key_ : items_[l.item].text_) = text;
    }
    return items_.front();
  }

 private:
  struct Late {
    size_t item;
    bool key;
    size_t offset;
    size_t size;
  };
  void Set(size_t item, bool key, const Text& text) {
    if (text.own) {
      late_.push_back({item, key, text.offset, text.size});
    } else {
      (key ? items_[item].key_ : items_[item].text_) = text.inText;
    }
  }

  std::vector<TJsonItem> items_;
  std::vector<size_t> open_;  // the containers not yet ended
  std::string chars_;
  std::vector<Late> late_;
};

namespace {

// Builds boost::json values from parser events and notices repeated names.
// Values are made by Boost's own value stack, each object and array in one
// step at its end and at its exact size: growing containers member by member
// (and freeing the grown-out blocks) cost more than the parse itself on a
// large catalog index. The member names of the objects still open are kept
// aside to find a repeated one.
class Builder {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  Builder(bool refuseRepeated, json::storage_ptr sp, std::string_view input)
      : refuseRepeated_(refuseRepeated), input_(input) {
    doc_.reset(std::move(sp));
  }

  // Elements of the top object's array member `name` go to onElement as
  // they end instead of staying in the tree.
  void StreamMember(std::string_view name, const std::function<void(json::value&)>* onElement) {
    streamName_ = name;
    onElement_ = onElement;
  }

  // Elements of the top object's array member `name` go to onItem as flat
  // records as they end; no tree of them is made.
  void StreamItems(std::string_view name, const ItemHandler* onItem) {
    streamName_ = name;
    onItem_ = onItem;
  }

  // Members of the top object's object member `name` go to onMember as they
  // end, with their names, instead of staying in the tree.
  void StreamObject(std::string_view name, const MemberHandler* onMember) {
    objectName_ = name;
    onMember_ = onMember;
  }

  // The text of the top object's string member `name` goes to *taken instead
  // of the tree, where the member keeps an empty string.
  void TakeMember(std::string_view name, std::optional<std::string>* taken) {
    takeName_ = name;
    taken_ = taken;
  }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_array_begin(json::error_code&) {
    if ((onElement_ || onItem_) && !streaming_ && depth_ == 1 && rootIsObject_ && !keys_.empty() &&
        keyName(keys_.back()) == streamName_) {
      streaming_ = true;
    } else if (Writing()) {
      items_.OpenContainer(json::kind::array, ItemKey());
    } else {
      stack();
    }
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) {
    --depth_;
    if (streaming_ && depth_ == 1) {
      // Every element has been handed over; the member stays, empty.
      streaming_ = false;
      doc_.push_array(0);
      return true;
    }
    if (Writing()) return ContainerEnded();
    st_->push_array(n);
    return ended();
  }
  bool on_object_begin(json::error_code&) {
    if (depth_ == 0) rootIsObject_ = true;
    if (onMember_ && !streaming_ && !streamingObject_ && depth_ == 1 && rootIsObject_ &&
        !keys_.empty() && keyName(keys_.back()) == objectName_) {
      streamingObject_ = true;
    } else if (Writing()) {
      items_.OpenContainer(json::kind::object, ItemKey());
    } else {
      stack();
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code& ec) {
    --depth_;
    const size_t firstKey = keys_.size() - n;
    if (refuseRepeated_ && !noRepeats(firstKey)) {
      ec = json::error::syntax;
      return false;
    }
    for (size_t i = firstKey; i < keys_.size(); ++i) {
      if (keys_[i].own) {
        keyChars_.resize(keys_[i].offset);
        break;
      }
    }
    keys_.resize(firstKey);
    if (streamingObject_ && depth_ == 1) {
      // Every member has been handed over; the member stays, empty.
      streamingObject_ = false;
      doc_.push_object(0);
      return true;
    }
    if (Writing()) return ContainerEnded();
    // A repeated name (when allowed): the value stack keeps the last value.
    st_->push_object(n);
    return ended();
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (std::string* taken = Taking()) {
      // The unescaped text is never longer than the input.
      if (taken->empty()) taken->reserve(input_.size());
      taken->append(s.data(), s.size());
      return true;
    }
    if (Writing()) {
      textParts_ = items_.Keep(s, textParts_ ? &*textParts_ : nullptr);
      return true;
    }
    stack().push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (std::string* taken = Taking()) {
      taken->append(s.data(), s.size());
      taking_ = false;
      st_->push_string({});
      return true;
    }
    if (Writing()) {
      // The last part joins the earlier ones before the name is copied.
      TJsonItemWriter::Text text{.inText = s};
      if (textParts_) {
        text = items_.Keep(s, &*textParts_);
        textParts_.reset();
      } else if (!InInput(s)) {
        text = items_.Keep(s, nullptr);
      }
      items_.Add(json::kind::string, ItemKey());
      items_.SetText(text);
      return ItemEnded();
    }
    stack().push_string(s);
    return ended();
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (!inKey_) keys_.push_back(Key{keyChars_.size(), 0, true});
    inKey_ = true;
    keyChars_.append(s.data(), s.size());
    if (!streamedName() && !Writing()) st_->push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (!streamedName() && !Writing()) st_->push_key(s);
    if (!inKey_ && InInput(s) && depth_ > 1) {
      // A name without escapes lies in the text itself, which outlives the
      // parse: no copy is needed to compare it later. The top object's
      // few names are copied all the same: it ends last, and the reader of
      // a streamed member may reuse the text it has been handed (the index
      // parse packs its entries' texts over it).
      keys_.push_back(Key{static_cast<size_t>(s.data() - input_.data()), s.size(), false});
      return true;
    }
    if (!inKey_) keys_.push_back(Key{keyChars_.size(), 0, true});
    inKey_ = false;
    keyChars_.append(s.data(), s.size());
    keys_.back().size = keyChars_.size() - keys_.back().offset;
    return true;
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t i, json::string_view, json::error_code&) {
    number_.clear();
    if (Writing()) {
      items_.AddInt64(ItemKey(), i);
      return ItemEnded();
    }
    stack().push_int64(i);
    return ended();
  }
  bool on_uint64(uint64_t u, json::string_view, json::error_code&) {
    number_.clear();
    if (Writing()) {
      items_.AddUint64(ItemKey(), u);
      return ItemEnded();
    }
    stack().push_uint64(u);
    return ended();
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
    if (Writing()) {
      items_.AddDouble(ItemKey(), d);
      return ItemEnded();
    }
    stack().push_double(d);
    return ended();
  }
  bool on_bool(bool b, json::error_code&) {
    if (Writing()) {
      items_.AddBool(ItemKey(), b);
      return ItemEnded();
    }
    stack().push_bool(b);
    return ended();
  }
  bool on_null(json::error_code&) {
    if (Writing()) {
      items_.Add(json::kind::null, ItemKey());
      return ItemEnded();
    }
    stack().push_null();
    return ended();
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  json::value TakeResult() { return doc_.release(); }
  const std::optional<std::string>& Repeated() const { return repeated_; }

 private:
  // A member name of an object still open: in keyChars_ when own, else in
  // the parsed text.
  struct Key {
    size_t offset;
    size_t size;
    bool own;
  };

  std::string_view keyName(const Key& k) const {
    return std::string_view((k.own ? keyChars_.data() : input_.data()) + k.offset, k.size);
  }

  // False, with the name kept, when a name from keys_[first] on comes twice;
  // the name named is the first that repeats an earlier one.
  bool noRepeats(size_t first) {
    const size_t n = keys_.size() - first;
    if (n < 2) return true;
    if (n <= 16) {
      // Names of a small object mostly differ in length or first letter; only
      // the rest compare their bytes.
      for (size_t j = first + 1; j < keys_.size(); ++j) {
        const std::string_view b = keyName(keys_[j]);
        for (size_t i = first; i < j; ++i) {
          if (keys_[i].size != b.size()) continue;
          const std::string_view a = keyName(keys_[i]);
          if (!b.empty() && a[0] != b[0]) continue;
          if (a == b) return repeated(b);
        }
      }
      return true;
    }
    // Open addressing: a node and a free for every name of a large object
    // (a catalog's homes have many thousand) cost more than the look-ups.
    boost::unordered_flat_set<std::string_view, std::hash<std::string_view>> seen;
    seen.reserve(n);
    for (size_t j = first; j < keys_.size(); ++j) {
      if (!seen.insert(keyName(keys_[j])).second) return repeated(keyName(keys_[j]));
    }
    return true;
  }
  bool repeated(std::string_view name) {
    repeated_ = std::string(name);
    return false;
  }

  bool InInput(std::string_view s) const {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(input_.data());
    return at >= begin && at - begin + s.size() <= input_.size();
  }

  // Whether the value now read belongs to a streamed element made as records.
  bool Writing() const { return onItem_ && streaming_ && depth_ >= 2; }

  // The name of the member now read, for its record: the last name met,
  // which the object's own names follow.
  TJsonItemWriter::Text ItemKey() {
    if (!items_.InObject() || keys_.empty()) return {};
    const Key& k = keys_.back();
    if (!k.own) return {.inText = keyName(k)};
    return items_.Keep(keyName(k), nullptr);
  }

  bool ContainerEnded() {
    items_.CloseContainer();
    return ItemEnded();
  }

  // A record has just been made; hands the element over when it is whole.
  bool ItemEnded() {
    if (items_.Open()) return true;
    (*onItem_)(items_.Finish());
    items_.Clear();
    return true;
  }

  // A name of the streamed object: it is kept aside for the repeat check
  // only, since its member never enters the tree.
  bool streamedName() const { return streamingObject_ && depth_ == 2; }

  // Where the parts of the string being read go when it is the taken member;
  // null otherwise.
  std::string* Taking() {
    if (taking_) return &**taken_;
    if (!taken_ || depth_ != 1 || !rootIsObject_ || keys_.empty() || *taken_ ||
        keyName(keys_.back()) != takeName_) {
      return nullptr;
    }
    taking_ = true;
    return &taken_->emplace();
  }

  // The stack the next value goes on. A value that begins a streamed
  // element starts it: its values are made in an arena over a buffer kept
  // from element to element, and dropped with it.
  json::value_stack& stack() {
    if ((streaming_ || streamingObject_) && depth_ == 2 && st_ == &doc_) {
      if (!elementBuffer_) elementBuffer_ = std::make_unique<unsigned char[]>(kElementBuffer);
      elementStorage_.emplace(elementBuffer_.get(), kElementBuffer);
      item_.reset(json::storage_ptr(&*elementStorage_));
      st_ = &item_;
    }
    return *st_;
  }

  // A value has just been pushed; hands it over when it is a whole element.
  bool ended() {
    if ((!streaming_ && !streamingObject_) || depth_ != 2) return true;
    json::value element = item_.release();
    st_ = &doc_;
    if (streaming_) {
      (*onElement_)(element);
    } else {
      // The names of the object's own members are gone again: the last one
      // is this member's.
      (*onMember_)(keyName(keys_.back()), element);
    }
    element = nullptr;
    item_.reset();
    elementStorage_.reset();
    return true;
  }

  static constexpr size_t kElementBuffer = 65536;

  bool refuseRepeated_;
  std::string_view input_;
  std::unique_ptr<unsigned char[]> elementBuffer_;
  std::optional<json::monotonic_resource> elementStorage_;
  json::value_stack item_;  // the streamed element being read
  json::value_stack doc_;   // the rest of the document
  json::value_stack* st_ = &doc_;
  std::vector<Key> keys_;
  std::string keyChars_;
  bool inKey_ = false;
  std::string number_;
  std::optional<std::string> repeated_;
  size_t depth_ = 0;
  bool rootIsObject_ = false;
  std::string_view streamName_;
  const std::function<void(json::value&)>* onElement_ = nullptr;
  const ItemHandler* onItem_ = nullptr;
  TJsonItemWriter items_;
  std::optional<TJsonItemWriter::Text> textParts_;  // of a text read in parts
  bool streaming_ = false;
  std::string_view objectName_;
  const MemberHandler* onMember_ = nullptr;
  bool streamingObject_ = false;
  std::string_view takeName_;
  std::optional<std::string>* taken_ = nullptr;
  bool taking_ = false;
};

// What a parse hands over or takes out instead of keeping it in the tree.
struct Handovers {
  std::string_view arrayName{};
  const std::function<void(json::value&)>* onElement = nullptr;
  const ItemHandler* onItem = nullptr;
  std::string_view objectName{};
  const MemberHandler* onMember = nullptr;
  std::string_view takeName{};
  std::optional<std::string>* taken = nullptr;
};

json::value Parse(std::string_view text, bool refuseRepeated, json::storage_ptr storage,
                  const Handovers& h = {}) {
  json::parse_options options;
  // The writer keeps every byte from 128 up as it is, so the reader must
  // take strings that are not valid UTF-8 back unchanged.
  options.allow_invalid_utf8 = true;
  options.max_depth = 512;
  json::basic_parser<Builder> parser(options, refuseRepeated, std::move(storage), text);
  if (h.onElement) parser.handler().StreamMember(h.arrayName, h.onElement);
  if (h.onItem) parser.handler().StreamItems(h.arrayName, h.onItem);
  if (h.onMember) parser.handler().StreamObject(h.objectName, h.onMember);
  if (h.taken) parser.handler().TakeMember(h.takeName, h.taken);
  json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (parser.handler().Repeated()) throw EPkgError(rsJsonRepeated, {*parser.handler().Repeated()});
  if (!ec && used != text.size()) ec = json::error::extra_data;
  if (ec) throw EPkgError(rsJsonError, {used, ec.message()});
  return parser.handler().TakeResult();
}

// ---------------------------------------------------------------------------
// Taking one large string member out quickly
// ---------------------------------------------------------------------------
//
// The saved catalog copy holds a whole index as one string, escaped every few
// bytes; the parser's escaped-string loop copies that byte by byte at a small
// fraction of its speed elsewhere. The member is found and unescaped here in
// one pass when a quick look can tell where it is, and the parser reads the
// rest with an empty string in its place. Anything the look does not expect
// gives up on it, and the parser reads the whole text as before, with its own
// errors.

bool JsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() && JsonSpace(text[i])) ++i;
  return i;
}

// The opening quote of the top object's first member `name` when its value is
// a string and every member before it is a string under a name without
// escapes (one written with escapes might be the same name); npos otherwise.
size_t FindTopString(std::string_view text, std::string_view name) {
  constexpr size_t npos = std::string_view::npos;
  size_t i = SkipSpace(text, 0);
  if (i >= text.size() || text[i] != '{') return npos;
  for (++i;;) {
    i = SkipSpace(text, i);
    if (i >= text.size() || text[i] != '"') return npos;
    const size_t nameStart = ++i;
    i = text.find_first_of("\"\\", i);
    if (i == npos || text[i] != '"') return npos;
    const std::string_view memberName = text.substr(nameStart, i - nameStart);
    i = SkipSpace(text, i + 1);
    if (i >= text.size() || text[i] != ':') return npos;
    i = SkipSpace(text, i + 1);
    if (i >= text.size() || text[i] != '"') return npos;
    if (memberName == name) return i;
    for (++i;; i += 2) {
      i = text.find_first_of("\"\\", i);
      if (i == npos) return npos;
      if (text[i] == '"') break;
    }
    i = SkipSpace(text, i + 1);
    if (i >= text.size() || text[i] != ',') return npos;
    ++i;
  }
}

// The four hex digits at p as a number, or -1.
int32_t Hex4(const char* p) {
  int32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    if (!ascii::isHexDigit(p[k])) return -1;
    v = v * 16 + ascii::hexValue(p[k]);
  }
  return v;
}

// Bytes that end a run of a string's text: the closing quote, an escape, and
// the control characters JSON refuses in a string.
constexpr std::array<bool, 256> kRunEnds = [] {
  std::array<bool, 256> ends{};
  for (int c = 0; c < 0x20; ++c) ends[c] = true;
  ends['"'] = ends['\\'] = true;
  return ends;
}();

// Whether any of the eight bytes of `word` ends a run: a quote, a backslash
// or a control character. Each test sets a byte's high bit where that byte
// is zero (or below 0x20) and, past such a byte, perhaps in others: never
// where no byte of the word is one.
constexpr bool AnyRunEnd(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const auto below = [](uint64_t v, uint64_t n) { return (v - kOnes * n) & ~v & kHighs; };
  return (below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1) | below(word, 0x20)) !=
         0;
}

// Unescapes the string whose text starts at `from` (just after its opening
// quote) into `out`, which has room for the rest of the text. Returns the
// position of the closing quote with out's used size in `written`, or npos
// where the parser would refuse the text (a bad escape, a lone surrogate, a
// control character, no end): the parser then finds and reports it. Without
// kWrite it only finds the end, and writes nothing (out may be null).
template <bool kWrite = true>
size_t UnescapeString(std::string_view text, size_t from, char* out, size_t& written) {
  constexpr size_t npos = std::string_view::npos;
  const char* p = text.data() + from;
  const char* const end = text.data() + text.size();
  char* o = out;
  const auto put = [&o](char c) {
    if constexpr (kWrite) *o++ = c;
  };
  for (;;) {
    // A run goes eight bytes at a time while none of them ends it: most of
    // an index's text lies in runs, and a byte at a time cost more than the
    // rest of the taking.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (AnyRunEnd(word)) break;
      if constexpr (kWrite) {
        std::memcpy(o, &word, 8);  // o is never past p: the bytes are read first
        o += 8;
      }
      p += 8;
    }
    while (p < end && !kRunEnds[static_cast<unsigned char>(*p)]) put(*p++);
    if (p == end) return npos;
    if (*p == '"') break;
    if (*p != '\\' || end - p < 2) return npos;
    const char e = p[1];
    p += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        put(e);
        break;
      case 'b':
        put('\b');
        break;
      case 'f':
        put('\f');
        break;
      case 'n':
        put('\n');
        break;
      case 'r':
        put('\r');
        break;
      case 't':
        put('\t');
        break;
      case 'u': {
        if (end - p < 4) return npos;
        const int32_t first = Hex4(p);
        p += 4;
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return npos;
        if (first < 0xD800 || first > 0xDFFF) {
          if constexpr (kWrite) o = uni::PutUtf8(o, static_cast<uint32_t>(first));
          break;
        }
        // A leading surrogate must be followed by an escaped trailing one.
        if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return npos;
        const int32_t second = Hex4(p + 2);
        if (second < 0xDC00 || second > 0xDFFF) return npos;
        p += 6;
        if constexpr (kWrite)
          o = uni::PutUtf8(o, 0x10000 + ((static_cast<uint32_t>(first) - 0xD800) << 10) +
                                  (static_cast<uint32_t>(second) - 0xDC00));
        break;
      }
      default:
        return npos;
    }
  }
  written = static_cast<size_t>(o - out);
  return static_cast<size_t>(p - text.data());
}

// The quick way for ParseJSONTaking; false, with nothing changed, when the
// parser must read the whole text.
bool TakeQuickly(std::string& text, std::string_view member, std::optional<std::string>& taken,
                 json::value& doc) {
  const size_t open = FindTopString(text, member);
  if (open == std::string_view::npos) return false;
  size_t written = 0;
  const size_t close = UnescapeString<false>(text, open + 1, nullptr, written);
  if (close == std::string_view::npos) return false;
  std::string rest;
  rest.reserve(open + 2 + text.size() - close - 1);
  rest.append(text, 0, open).append("\"\"").append(text, close + 1);
  try {
    std::optional<std::string> empty;
    doc = Parse(rest, true, {}, {.takeName = member, .taken = &empty});
    if (!empty || !empty->empty()) return false;
  } catch (const EPkgError&) {
    // Its error would name a place in the shortened text.
    return false;
  }
  // Unescaped text is never longer than its escaped form, so it is written
  // where the text stands, from its start, never past what is still to be
  // read: the input's block becomes the taken text, with no second block
  // of its size beside it. The pages past its end, what the escapes and the
  // rest of the input took, go back where they stand: copying a text of
  // tens of MiB into a block of its exact size would cost more than reading
  // it, each page of the new block taken at a fault.
  UnescapeString(text, open + 1, text.data(), written);
  text.resize(written);
  GiveBackPages(text.data() + written + 1, text.capacity() - written);
  taken = std::move(text);
  return true;
}
}  // namespace

std::string FormatJSON(const json::value& value) {
  std::string out;
  writeValue(out, value, 0);
  return out;
}

json::value ParseJSON(std::string_view text, bool refuseRepeated) {
  return Parse(text, refuseRepeated, {});
}

json::value ParseJSONStreamed(std::string_view text, std::string_view arrayName,
                              const std::function<void(json::value&)>& onElement,
                              json::storage_ptr storage) {
  return Parse(text, true, std::move(storage), {.arrayName = arrayName, .onElement = &onElement});
}

json::value ParseJSONStreamedItems(std::string_view text, std::string_view arrayName,
                                   const ItemHandler& onItem, std::string_view objectName,
                                   const MemberHandler& onMember, json::storage_ptr storage) {
  return Parse(
      text, true, std::move(storage),
      {.arrayName = arrayName, .onItem = &onItem, .objectName = objectName, .onMember = &onMember});
}

json::value TJsonItem::ToValue() const {
  switch (kind_) {
    case json::kind::object: {
      json::object o;
      for (const TJsonItem& member : *this) o.emplace(member.key(), member.ToValue());
      return o;
    }
    case json::kind::array: {
      json::array a;
      for (const TJsonItem& element : *this) a.push_back(element.ToValue());
      return a;
    }
    case json::kind::string:
      return json::string(text_);
    case json::kind::bool_:
      return scalar_.b;
    case json::kind::int64:
      return scalar_.i;
    case json::kind::uint64:
      return scalar_.u;
    case json::kind::double_:
      return scalar_.d;
    case json::kind::null:
      break;
  }
  return nullptr;
}

namespace {

#ifdef __linux__
// The advice given for the whole units of `unit` bytes (a power of two) that
// [at, at + size) holds, and for nothing around them.
void AdviseWholeUnits(char* at, size_t size, uintptr_t unit, int advice) {
  const uintptr_t first = (reinterpret_cast<uintptr_t>(at) + unit - 1) & ~(unit - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + size) & ~(unit - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}
#endif

}  // namespace

void GiveBackPages(char* at, size_t size) {
#ifdef __linux__
  static const auto kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  AdviseWholeUnits(at, size, kPage, MADV_DONTNEED);
#else
  (void)at;
  (void)size;
#endif
}

void PreferLargePages(char* at, size_t size) {
#ifdef __linux__
  AdviseWholeUnits(at, size, uintptr_t(2) << 20, MADV_HUGEPAGE);
#else
  (void)at;
  (void)size;
#endif
}

namespace {

// shrink_to_fit without its peak: a text of tens of MiB copied whole into
// its exact block would stand in memory twice, so the old block gives back
// each stretch once it is copied, and the new one takes pages only as it is
// written.
void ShrinkGivingBack(std::string& text) {
  constexpr size_t kStretch = size_t(1) << 20;
  std::string exact;
  exact.reserve(text.size());
  for (size_t at = 0; at < text.size(); at += kStretch) {
    const size_t n = std::min(kStretch, text.size() - at);
    exact.append(text, at, n);
    GiveBackPages(text.data() + at, n);
  }
  text = std::move(exact);
}

}  // namespace

json::value ParseJSONTaking(std::string text, std::string_view member,
                            std::optional<std::string>& taken) {
  taken.reset();
  json::value doc;
  if (TakeQuickly(text, member, taken, doc)) return doc;
  doc = Parse(text, true, {}, {.takeName = member, .taken = &taken});
  // The taken text has room for the whole input; the input goes first, so
  // that the two are never held beside a third copy. (Assigning an empty
  // string would keep the block.)
  std::string().swap(text);
  if (taken && taken->capacity() - taken->size() > taken->size() / 16) ShrinkGivingBack(*taken);
  return doc;
}

// The typed readers, one body for trees and records.
namespace {

template <class Value>
bool IntegerOf(const Value* v, int64_t& out) {
  if (!v) return false;
  if (v->is_int64()) {
    out = v->get_int64();
    return true;
  }
  if (v->is_uint64()) {
    out = v->get_uint64() > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v->get_uint64());
    return true;
  }
  if (v->is_double()) {
    // Casting a double beyond the 64-bit range would be undefined.
    const double d = v->get_double();
    if (!std::isfinite(d)) return false;
    out = d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(d);
    return true;
  }
  return false;
}

template <class Value>
int64_t IntOf(const Value* v, int64_t def) {
  int64_t out = def;
  return IntegerOf(v, out) ? out : def;
}

template <class Value>
std::string_view TextOf(const Value* v) {
  return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

template <class Value>
bool BoolOf(const Value* v, bool def) {
  return v && v->is_bool() ? v->get_bool() : def;
}

}  // namespace

const json::value* JsonMember(const json::object& obj, std::string_view name) {
  const auto it = obj.find(name);
  return it == obj.end() ? nullptr : &it->value();
}

std::string_view JsonText(const json::value* v) {
  return TextOf(v);
}

std::string_view JsonText(const json::object& obj, std::string_view name) {
  return JsonText(JsonMember(obj, name));
}

std::string JsonString(const json::object& obj, std::string_view name) {
  return std::string(JsonText(obj, name));
}

bool JsonBool(const json::value* v, bool def) {
  return BoolOf(v, def);
}

bool JsonBool(const json::object& obj, std::string_view name, bool def) {
  return JsonBool(JsonMember(obj, name), def);
}

bool JsonInteger(const json::value* v, int64_t& out) {
  return IntegerOf(v, out);
}

bool JsonInteger(const TJsonItem* v, int64_t& out) {
  return IntegerOf(v, out);
}

int64_t JsonInt(const json::value* v, int64_t def) {
  return IntOf(v, def);
}

int64_t JsonInt(const TJsonItem* v, int64_t def) {
  return IntOf(v, def);
}

std::string_view JsonText(const TJsonItem* v) {
  return TextOf(v);
}

bool JsonBool(const TJsonItem* v, bool def) {
  return BoolOf(v, def);
}

int64_t JsonInt(const json::object& obj, std::string_view name, int64_t def) {
  return JsonInt(JsonMember(obj, name), def);
}

void SetMember(json::object& o, std::string_view key, json::value value) {
  o.stable_erase(key);
  o.emplace(key, std::move(value));
}

bool IsHexText(std::string_view text, size_t least, size_t most) {
  if (text.size() < least || text.size() > most) return false;
  for (char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
      return false;
    }
  }
  return true;
}
