/*
 * Keeps an ordered list of text lines and reads and writes it as comma, delimited or line-break
 * text. Lines pass one comparison that follows the case option, so sorting, binary search,
 * duplicate checks and name look-ups agree on what is equal. The text readers clear the list and
 * feed each item to add, which applies the sorted order and the duplicates rule. Changes are made
 * inside an Update bracket, a nested counter that holds the change handler back until the
 * outermost bracket closes.
 */
#include "base/pasStringList.h"

#include "base/pasStrings.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace pas {

namespace {

// Case-insensitive order folds ASCII letters to lower case; bytes compare
// unsigned.
int compareFolded(std::string_view a, std::string_view b) {
  // Folding to lower case puts '_' (95) before the letters (97 to 122), whereas compareText folds
  // to upper case and puts it after them. The two orders are not interchangeable on a sorted list.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = static_cast<unsigned char>(lowCase(a[i]));
    const int cb = static_cast<unsigned char>(lowCase(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// NUL is not a blank here. Where char is signed, bytes from 128 up are negative and fail the lower
// bound, so UTF-8 text is not split.
bool isBlank(char c) {
  return c >= 1 && c <= ' ';
}

}  // namespace

int StringList::compare(std::string_view a, std::string_view b) const {
  if (caseSensitive_) {
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return compareFolded(a, b);
}

void StringList::setCaseSensitive(bool on) {
  if (caseSensitive_ == on) return;
  caseSensitive_ = on;
  // The binary search in find relies on the lines being ordered by the current rule, so a change
  // of rule needs a new sort.
  if (sorted_) sort();
}

void StringList::setSorted(bool on) {
  if (on && !sorted_) {
    // The flag goes up before sorting because sort can run the change handler, which then already
    // sees a sorted list.
    sorted_ = true;
    sort();
  }
  sorted_ = on;
}

void StringList::sort() {
  const Update update(*this);
  // A stable sort leaves lines that differ only in case in their earlier relative order when case
  // is ignored.
  std::stable_sort(
      items_.begin(), items_.end(),
      [this](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
}

void StringList::set(size_t i, std::string s) {
  if (sorted_) throw std::logic_error("Operation not allowed on sorted list");
  if (i >= items_.size()) throw std::out_of_range("List index out of bounds");
  const Update update(*this);
  items_.at(i) = std::move(s);
}

// A lower-bound search, meaningful only while the lines are in compare order. Looking for "b" in
// a, b, b, c probes index 2 (equal), 1 (equal) and 0 (less), and ends with index 1, the first
// match.
bool StringList::find(std::string_view s, size_t& index) const {
  size_t lo = 0;
  size_t hi = items_.size();
  bool found = false;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = compare(items_[mid], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // Keep looking left so the first of equal lines is found.
      if (c == 0) found = true;
      hi = mid;
    }
  }
  index = lo;
  return found;
}

size_t StringList::add(std::string s) {
  if (!sorted_) {
    const Update update(*this);
    items_.push_back(std::move(s));
    // The result is computed before the bracket closes, so a handler that edits the list does not
    // alter the returned index.
    return items_.size() - 1;
  }
  size_t at = 0;
  if (find(s, at)) {
    // Returning before the bracket opens means a skipped duplicate does not by itself call the
    // handler.
    if (duplicates_ == Duplicates::ignore) return at;
    if (duplicates_ == Duplicates::error)
      throw std::runtime_error("String list does not allow duplicates");
    while (at < items_.size() && same(items_[at], s)) ++at;  // after its equals
  }
  const Update update(*this);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
  return at;
}

void StringList::addStrings(const StringList& other) {
  const Update update(*this);
  for (const std::string& s : other.items_) add(s);
}

void StringList::insert(size_t i, std::string s) {
  if (sorted_) throw std::logic_error("Operation not allowed on sorted list");
  if (i > items_.size()) throw std::out_of_range("List index out of bounds");
  const Update update(*this);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(s));
}

void StringList::remove(size_t i) {
  if (i >= items_.size()) throw std::out_of_range("List index out of bounds");
  const Update update(*this);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

void StringList::removeRange(size_t first, size_t last) {
  std::vector<std::string> dropped;
  // The dropped strings are freed when this vector goes out of scope, after the inner call has
  // closed its bracket.
  removeRange(first, last, dropped);
}

void StringList::removeRange(size_t first, size_t last, std::vector<std::string>& Taken) {
  if (first > last || last > items_.size()) throw std::out_of_range("List index out of bounds");
  // An empty range counts as no change, so the handler is not called.
  if (first == last) return;
  const Update update(*this);
  const auto from = items_.begin() + static_cast<std::ptrdiff_t>(first);
  const auto to = items_.begin() + static_cast<std::ptrdiff_t>(last);
  // The strings are moved out first, and erase then closes the gap over the emptied slots.
  Taken.insert(Taken.end(), std::make_move_iterator(from), std::make_move_iterator(to));
  items_.erase(from, to);
}

long StringList::indexOf(std::string_view s) const {
  if (sorted_) {
    size_t at = 0;
    // find yields the first of several equal lines, the same answer as the linear scan below.
    return find(s, at) ? static_cast<long>(at) : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (same(items_[i], s)) return static_cast<long>(i);
  return -1;
}

std::string StringList::name(size_t i) const {
  const std::string& line = items_.at(i);
  // The first separator splits the line, so "a=b=c" has the name "a" and the value "b=c".
  const size_t at = line.find(separator_);
  return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string StringList::valueFromIndex(size_t i) const {
  const std::string& line = items_.at(i);
  const size_t at = line.find(separator_);
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

long StringList::indexOfName(std::string_view name) const {
  // Scans even a sorted list, because the order covers whole lines rather than names: "a b=1"
  // sorts before "a=1", since a space is below '='.
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string_view line = items_[i];
    const size_t at = line.find(separator_);
    if (at != std::string_view::npos && same(line.substr(0, at), name)) return static_cast<long>(i);
  }
  return -1;
}

std::string StringList::value(std::string_view name) const {
  const long i = indexOfName(name);
  // A missing name and a line "name=" both give an empty string; indexOfName tells them apart.
  return i < 0 ? std::string() : valueFromIndex(static_cast<size_t>(i));
}

void StringList::setValue(std::string_view name, std::string_view value) {
  const Update update(*this);
  std::string line(name);
  line.push_back(separator_);
  line.append(value);
  const long i = indexOfName(name);
  if (i < 0) {
    add(std::move(line));
  } else if (sorted_) {
    // The new text may belong elsewhere in the order, so the old line is taken out and add finds
    // the place. The outer bracket joins both steps into one change.
    items_.erase(items_.begin() + i);
    add(std::move(line));
  } else {
    items_[static_cast<size_t>(i)] = std::move(line);
  }
}

std::string StringList::delimitedText() const {
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out.push_back(delimiter_);
    const std::string& s = items_[i];
    // An empty line is quoted so that a list with one empty line differs from an empty list. With
    // the default options the lines a b, an empty one and c"d become "a b","","c""d".
    bool quote = s.empty();
    for (const char c : s)
      if (c == delimiter_ || c == quoteChar_ || (!strictDelimiter_ && (c == 0 || isBlank(c))))
        quote = true;
    if (!quote || quoteChar_ == 0) {
      out.append(s);
      continue;
    }
    out.push_back(quoteChar_);
    for (const char c : s) {
      if (c == quoteChar_) out.push_back(c);
      out.push_back(c);
    }
    out.push_back(quoteChar_);
  }
  return out;
}

void StringList::setDelimitedText(std::string_view text) {
  const Update update(*this);
  items_.clear();
  const size_t n = text.size();
  size_t p = 0;
  auto skipBlanks = [&] {
    if (!strictDelimiter_)
      while (p < n && isBlank(text[p])) ++p;
  };
  skipBlanks();
  // With the default options, a "b c",,d gives four items: a, b c, an empty one and d. Blanks
  // alone separate items, while two delimiters in a row enclose an empty item.
  while (p < n) {
    std::string item;
    if (quoteChar_ != 0 && text[p] == quoteChar_) {
      ++p;
      // Delimiters and blanks are plain text in here. Without a closing quote the item runs to the
      // end of the text.
      while (p < n) {
        if (text[p] == quoteChar_) {
          if (p + 1 < n && text[p + 1] == quoteChar_) {
            item.push_back(quoteChar_);
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const size_t start = p;
      while (p < n && text[p] != delimiter_ && (strictDelimiter_ || !isBlank(text[p]))) ++p;
      item.assign(text.substr(start, p - start));
    }
    add(std::move(item));
    skipBlanks();
    if (p < n && text[p] == delimiter_) {
      ++p;
      if (p == n) add(std::string());  // a final delimiter ends an empty item
      skipBlanks();
    }
  }
}

std::string StringList::commaText() const {
  // The temporary list has the default comma and double quote, so this list's own delimiter and
  // quote stay untouched.
  StringList copy;
  copy.items_ = items_;
  copy.strictDelimiter_ = strictDelimiter_;
  return copy.delimitedText();
}

void StringList::setCommaText(std::string_view text) {
  const char delimiter = delimiter_;
  const char quote = quoteChar_;
  // The parser takes its delimiter and quote from the members, so they are swapped for the call
  // and put back when it returns. The strict option still applies.
  delimiter_ = ',';
  quoteChar_ = '"';
  setDelimitedText(text);
  delimiter_ = delimiter;
  quoteChar_ = quote;
}

std::string StringList::text() const {
  std::string out;
  for (const std::string& s : items_) {
    out.append(s);
    out.push_back('\n');
  }
  return out;
}

void StringList::setText(std::string_view text) {
  const Update update(*this);
  items_.clear();
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    add(std::string(text.substr(start, i - start)));
    // CR LF is stepped over as one break. The text "a\r\n\nb" thus gives a, an empty line and b.
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) add(std::string(text.substr(start)));
}

void StringList::clear() {
  const Update update(*this);
  items_.clear();
}

void StringList::assign(const StringList& other) {
  const Update update(*this);
  if (&other != this) items_ = other.items_;
}

void StringList::endUpdate() {
  // The count test makes an endUpdate without a matching beginUpdate do nothing, so the count
  // stays at zero or above.
  if (updateCount_ > 0 && --updateCount_ == 0) changed();
}

void StringList::changed() {
  // The count is already zero when the handler runs, so an edit made by the handler opens a new
  // outermost bracket and calls it again.
  if (updateCount_ == 0 && onChange_.fn) onChange_.fn();
}

}  // namespace pas
