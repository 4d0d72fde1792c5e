// A list of text lines with Free Pascal's TStringList semantics: look-ups that
// ignore ASCII letter case by default, name=value lines, comma text with
// quoting, line-break text, and an optional sorted mode with a duplicates rule.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pas {

enum class Duplicates { ignore, accept, error };

class StringList {
 public:
  StringList() = default;
  explicit StringList(std::vector<std::string> items) : items_(std::move(items)) {}

  // Options, with TStringList's defaults.
  bool caseSensitive() const { return caseSensitive_; }
  void setCaseSensitive(bool on);
  bool sorted() const { return sorted_; }
  void setSorted(bool on);
  Duplicates duplicates() const { return duplicates_; }
  void setDuplicates(Duplicates d) { duplicates_ = d; }
  bool strictDelimiter() const { return strictDelimiter_; }
  void setStrictDelimiter(bool on) { strictDelimiter_ = on; }
  char delimiter() const { return delimiter_; }
  void setDelimiter(char c) { delimiter_ = c; }
  char quoteChar() const { return quoteChar_; }
  void setQuoteChar(char c) { quoteChar_ = c; }
  char nameValueSeparator() const { return separator_; }
  void setNameValueSeparator(char c) { separator_ = c; }

  size_t count() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::string& operator[](size_t i) const { return items_.at(i); }
  // Replaces line i; refused (std::logic_error) on a sorted list, whose order
  // the new text could break.
  void set(size_t i, std::string s);
  const std::vector<std::string>& items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Add: appends, or on a sorted list inserts at its place; there a duplicate
  // is skipped (dupIgnore, returning the index of the line already present),
  // kept (dupAccept) or refused with std::runtime_error (dupError).
  size_t add(std::string s);
  void addStrings(const StringList& other);
  // Insert at an index (0..count); refused on a sorted list.
  void insert(size_t i, std::string s);
  void remove(size_t i);
  // Drops the items [first, last) as one change: a long list cut at its head
  // moves its other items once.
  void removeRange(size_t first, size_t last);
  // removeRange that hands the dropped items over, in order, at the end of
  // Taken: a caller that lets them go later spares the cut their frees.
  void removeRange(size_t first, size_t last, std::vector<std::string>& Taken);
  void clear();
  void sort();
  // Assign: the lines of another list (its options and handler stay its own).
  void assign(const StringList& other);

  // The index of the first line equal to s under the case rule, or -1.
  long indexOf(std::string_view s) const;
  // On a sorted list: true with the index of a line equal to s, else false with
  // the index where s would be inserted.
  bool find(std::string_view s, size_t& index) const;

  // name=value lines. A line without the separator has an empty name.
  std::string name(size_t i) const;
  std::string valueFromIndex(size_t i) const;
  long indexOfName(std::string_view name) const;
  std::string value(std::string_view name) const;
  // Values[name] := value: replaces the first line of that name or appends
  // one; an empty value keeps the line "name=".
  void setValue(std::string_view name, std::string_view value);

  // DelimitedText / CommaText (the latter with ',' and '"'). Reading: items are
  // separated by the delimiter and, unless the delimiter is strict, by bytes
  // 1..32 too; an item that starts with the quote character runs to the closing
  // quote, with a doubled quote standing for one.
  std::string delimitedText() const;
  void setDelimitedText(std::string_view text);
  std::string commaText() const;
  void setCommaText(std::string_view text);

  // Text: every line followed by LF. Setting it splits at LF, CR or CR LF; a
  // final break adds no empty line.
  std::string text() const;
  void setText(std::string_view text);

  // OnChange: called after every change of the lines, once for a change of
  // many lines, and once at the end of an update bracket. A copy of the list
  // does not take the handler over.
  void setOnChange(std::function<void()> handler) { onChange_.fn = std::move(handler); }
  void beginUpdate() { ++updateCount_; }
  void endUpdate();

 private:
  struct ChangeHook {
    std::function<void()> fn;
    ChangeHook() = default;
    ChangeHook(const ChangeHook&) {}
    ChangeHook& operator=(const ChangeHook&) { return *this; }
  };
  // Brackets one change: the handler runs when the outermost bracket closes.
  struct Update {
    explicit Update(StringList& l) : list(l) { list.beginUpdate(); }
    ~Update() { list.endUpdate(); }
    StringList& list;
  };
  void changed();

  int compare(std::string_view a, std::string_view b) const;
  bool same(std::string_view a, std::string_view b) const { return compare(a, b) == 0; }

  std::vector<std::string> items_;
  bool caseSensitive_ = false;
  bool sorted_ = false;
  Duplicates duplicates_ = Duplicates::ignore;
  bool strictDelimiter_ = false;
  char delimiter_ = ',';
  char quoteChar_ = '"';
  char separator_ = '=';
  ChangeHook onChange_;
  int updateCount_ = 0;
};

}  // namespace pas
