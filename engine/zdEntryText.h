// The texts of catalog entries: most are read from an index and never
// change, so they are views of the index text that their entry keeps, not
// copies of it with a heap block and a std::string each.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/core/detail/string_view.hpp>

#include "base/pasFormat.h"

// A text of an entry, a package, a requirement or a scan: a view of text its
// entry keeps alive, or a text of its own (one given by hand, or one the
// reader changed, such as an unescaped or lower-cased text). It reads as a
// std::string_view, and as a std::string where one is asked for. A copy
// always holds its own text, so that a copy taken from an entry may outlive
// it; only a move keeps a view.
class TEntryText {
 public:
  using value_type = char;
  using size_type = size_t;
  using const_iterator = const char*;
  static constexpr size_t npos = std::string_view::npos;

  TEntryText() noexcept = default;
  TEntryText(const char* text) { Own(text ? std::string_view(text) : std::string_view()); }
  // Explicit, so that a choice between an entry text and a std::string
  // (cond ? e.Tag : std::string()) has one answer: the std::string.
  explicit TEntryText(std::string_view text) { Own(text); }
  explicit TEntryText(const std::string& text) { Own(text); }
  TEntryText(const TEntryText& other) { Own(other.view()); }
  TEntryText(TEntryText&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        owned_(std::exchange(other.owned_, false)) {}
  ~TEntryText() { Free(); }

  TEntryText& operator=(const TEntryText& other) {
    if (this != &other) *this = other.view();
    return *this;
  }
  TEntryText& operator=(TEntryText&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owned_, other.owned_);
    return *this;
  }
  TEntryText& operator=(std::string_view text) {
    TEntryText made(text);
    return *this = std::move(made);
  }
  TEntryText& operator=(const std::string& text) { return *this = std::string_view(text); }
  TEntryText& operator=(const char* text) {
    return *this = (text ? std::string_view(text) : std::string_view());
  }

  // A view of text that the caller keeps alive as long as the view and
  // every move of it.
  static TEntryText Viewing(std::string_view kept) noexcept {
    TEntryText t;
    t.data_ = kept.data();
    t.size_ = static_cast<uint32_t>(kept.size());
    return t;
  }
  // A view of text when it lies within `kept`, else a text of its own.
  static TEntryText Within(std::string_view text, std::string_view kept) {
    const bool inside = !text.empty() && !kept.empty() && text.data() >= kept.data() &&
                        text.data() + text.size() <= kept.data() + kept.size();
    return inside ? Viewing(text) : TEntryText(text);
  }
  // Whether the text is a view (of its entry's kept text), not its own.
  bool IsView() const noexcept { return size_ > 0 && !owned_; }

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  // As a JSON text (Boost.JSON reads texts as its own string_view).
  operator boost::core::string_view() const noexcept { return {data(), size()}; }
  // As a message's argument (the argument views the text).
  operator pas::FormatArg() const noexcept { return pas::FormatArg(view()); }

  const char* data() const noexcept { return data_ ? data_ : ""; }
  size_t size() const noexcept { return size_; }
  size_t length() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size_; }
  char operator[](size_t i) const noexcept { return data_[i]; }
  char front() const noexcept { return data_[0]; }
  char back() const noexcept { return data_[size_ - 1]; }
  void clear() noexcept {
    Free();
    data_ = nullptr;
    size_ = 0;
    owned_ = false;
  }

  std::string substr(size_t pos = 0, size_t count = npos) const {
    return std::string(view().substr(pos, count));
  }
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = npos) const noexcept {
    return view().rfind(s, pos);
  }
  size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
  size_t find_first_of(std::string_view s, size_t pos = 0) const noexcept {
    return view().find_first_of(s, pos);
  }
  size_t find_last_of(std::string_view s, size_t pos = npos) const noexcept {
    return view().find_last_of(s, pos);
  }
  size_t find_first_not_of(std::string_view s, size_t pos = 0) const noexcept {
    return view().find_first_not_of(s, pos);
  }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }

  friend bool operator==(const TEntryText& a, const TEntryText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const TEntryText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const TEntryText& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const TEntryText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const TEntryText& a, const TEntryText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const TEntryText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const TEntryText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

  friend std::string operator+(const TEntryText& a, const TEntryText& b) {
    return Joined(a.view(), b.view());
  }
  friend std::string operator+(const TEntryText& a, std::string_view b) {
    return Joined(a.view(), b);
  }
  friend std::string operator+(std::string_view a, const TEntryText& b) {
    return Joined(a, b.view());
  }
  friend std::string operator+(const TEntryText& a, const std::string& b) {
    return Joined(a.view(), b);
  }
  friend std::string operator+(const std::string& a, const TEntryText& b) {
    return Joined(a, b.view());
  }
  friend std::string operator+(std::string&& a, const TEntryText& b) {
    a.append(b.view());
    return std::move(a);
  }
  friend std::string operator+(const TEntryText& a, const char* b) { return Joined(a.view(), b); }
  friend std::string operator+(const char* a, const TEntryText& b) { return Joined(a, b.view()); }
  friend std::string operator+(const TEntryText& a, char b) {
    return Joined(a.view(), std::string_view(&b, 1));
  }
  friend std::string operator+(char a, const TEntryText& b) {
    return Joined(std::string_view(&a, 1), b.view());
  }
  friend std::ostream& operator<<(std::ostream& out, const TEntryText& t) {
    return out << t.view();
  }

 private:
  const char* data_ = nullptr;
  uint32_t size_ = 0;
  bool owned_ = false;

  void Own(std::string_view text) {
    if (text.empty()) return;
    char* copy = new char[text.size()];
    std::memcpy(copy, text.data(), text.size());
    data_ = copy;
    size_ = static_cast<uint32_t>(text.size());
    owned_ = true;
  }
  void Free() noexcept {
    if (owned_) delete[] data_;
  }
  static std::string Joined(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a).append(b);
    return s;
  }
};

template <>
struct std::hash<TEntryText> {
  size_t operator()(const TEntryText& t) const noexcept {
    return std::hash<std::string_view>()(t.view());
  }
};
