/*
 * Parses an INI text into a list of classified lines, answers reads from that list and writes the
 * list back as a whole. Lookups scan the lines afresh on each call, so there is no index to keep
 * in step with edits. An edit alters lines_ and then calls changed(), which marks the object dirty
 * and, unless updates are cached, has UpdateFile replace the file at once. Each line keeps its raw
 * text, which is how comments and unknown lines survive a rewrite.
 */
#include "base/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/pasStrings.h"

namespace pas {

namespace {

constexpr std::streamoff kMaxFileSize = 16 * 1024 * 1024;

bool isQuote(char c) {
  return c == '"' || c == '\'';
}

// One pair of matching quotes around a value is not part of it.
std::string unquoted(const std::string& value) {
  if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// True when reading would strip the ends of the value: outer blanks go to trim, a matching pair of
// quotes to unquoted. An empty value reads back as empty without quotes.
bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  if (blank(value.front()) || blank(value.back())) return true;
  return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

// A value that already stands in quotes gets a second pair: "a" is written as ""a"", and reading
// takes off just the outer one.
std::string writtenValue(std::string_view value) {
  std::string v(value);
  // Breaks are replaced before the quoting test, since one at either end becomes a blank that
  // needs quotes to survive.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return needsQuotes(v) ? "\"" + v + "\"" : v;
}

// Tests the trimmed name, the form WriteString writes, so blanks around it are no error. The extra
// rules for keys mirror classify: an '=' inside would end the name early, and a leading ';', '#'
// or '[' could turn the line into a comment or a section.
void checkName(std::string_view name, bool isKey) {
  const std::string t = trim(name);
  bool bad = t.empty() || t.find_first_of("\r\n") != std::string::npos;
  if (isKey && !bad)
    bad = t.find('=') != std::string::npos || t.front() == ';' || t.front() == '#' ||
          t.front() == '[';
  if (bad)
    throw std::invalid_argument(std::string(isKey ? "Invalid INI key: " : "Invalid INI section: ") +
                                std::string(name));
}

// Reads errno, so it must run before any other call that may set it.
std::string errnoText() {
  return std::strerror(errno);
}

// Writes text to path through a temporary file in the same folder, flushed to
// disk before it is renamed over the target, so readers see either the old or
// the new file and a crash never leaves a truncated one.
void replaceFileAtomically(const std::string& target, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(target);
  // Write through a symbolic link to the file it names, so the link survives.
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) path = resolved;
  }
  // A bare name such as app.ini has no parent path and uses the current folder. The temporary file
  // must share the target's folder because rename cannot cross file systems.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string tmp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(tmp.data());
  if (fd < 0) throw std::runtime_error("Cannot write " + target + ": " + errnoText());

  bool ok = true;
  std::string error;
  const char* p = text.data();
  size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where it stopped; a call
  // interrupted by a signal is repeated.
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      error = errnoText();
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  const auto fail = [&] {
    ok = false;
    error = errnoText();
  };
  // Keep the mode of the file being replaced; a new file keeps mkstemp's 0600.
  struct stat st {};
  if (ok && ::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) fail();
  if (ok && ::fsync(fd) != 0) fail();
  // Closed even after a failure, so the descriptor does not leak; the first error recorded is the
  // one reported.
  if (::close(fd) != 0 && ok) fail();
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) fail();
  // Failures of any step above end here. The target still has its old content, as rename comes
  // last, and only the temporary file has to go.
  if (!ok) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("Cannot write " + target + ": " + error);
  }
}

}  // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName_, ec)) return;
  if (!std::filesystem::is_regular_file(fileName_, ec))
    throw std::runtime_error("Cannot read " + fileName_);
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + fileName_);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("Cannot read " + fileName_);
  if (size > kMaxFileSize) throw std::runtime_error("INI file too large: " + fileName_);
  in.seekg(0, std::ios::beg);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), size)) throw std::runtime_error("Cannot read " + fileName_);
  parse(text);
}

IniFile IniFile::FromText(std::string_view text) {
  IniFile ini;
  ini.parse(text);
  return ini;
}

// The order of the tests matters: a line starting with ';' or '#' is a comment even if it holds
// '=', and a bracketed line is a section before '=' is looked for. The first '=' splits, so a=b=c
// gives the name a and the value b=c. A line without '=', or with nothing before it, is kept as
// other and never found as a key.
IniFile::Line IniFile::classify(std::string text) {
  Line line;
  const std::string t = trim(text);
  if (t.empty()) {
    line.kind = Kind::blank;
  } else if (t.front() == ';' || t.front() == '#') {
    line.kind = Kind::comment;
  } else if (t.front() == '[' && t.back() == ']' && t.size() >= 2) {
    line.kind = Kind::section;
    line.name = trim(std::string_view(t).substr(1, t.size() - 2));
  } else if (const size_t eq = t.find('='); eq != std::string::npos && eq > 0) {
    line.name = trim(std::string_view(t).substr(0, eq));
    line.value = trim(std::string_view(t).substr(eq + 1));
    line.kind = line.name.empty() ? Kind::other : Kind::key;
  }
  line.text = std::move(text);
  return line;
}

// Splits at LF, CR or CRLF. The first break found sets lineBreak_, which Text puts after every
// line; a text without breaks leaves it as it was.
void IniFile::parse(std::string_view text) {
  lines_.clear();
  if (text.starts_with("\xEF\xBB\xBF")) {
    byteOrderMark_ = true;
    text.remove_prefix(3);
  }
  bool styleSeen = false;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (!styleSeen) {
      lineBreak_ = crlf ? "\r\n" : std::string(1, c);
      styleSeen = true;
    }
    lines_.push_back(classify(std::string(text.substr(start, i - start))));
    i += crlf ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines_.push_back(classify(std::string(text.substr(start))));
}

// Sets range only when it returns true. With section lines at 3 and 7, the first gives header 3
// and end 7, so its keys lie at 4 to 6; the last section ends at lines_.size().
bool IniFile::findSection(std::string_view section, Range& range) const {
  const std::string name = trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::section || !sameText(lines_[i].name, name)) continue;
    range.header = i;
    range.end = i + 1;
    while (range.end < lines_.size() && lines_[range.end].kind != Kind::section) ++range.end;
    return true;
  }
  return false;
}

// The pointer goes into lines_ and holds only until the vector is next changed; the readers are
// done with it before they return.
const IniFile::Line* IniFile::findKey(std::string_view section, std::string_view key) const {
  Range r;
  if (!findSection(section, r)) return nullptr;
  const std::string name = trim(key);
  for (size_t i = r.header + 1; i < r.end; ++i)
    if (lines_[i].kind == Kind::key && sameText(lines_[i].name, name)) return &lines_[i];
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  const Line* line = findKey(section, key);
  return line ? unquoted(line->value) : std::string(def);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const Line* line = findKey(section, key);
  return line ? strToIntDef(unquoted(line->value), def) : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const Line* line = findKey(section, key);
  if (!line) return def;
  const std::string v = trim(unquoted(line->value));
  for (const char* word : {"1", "true", "yes", "on"})
    if (sameText(v, word)) return true;
  for (const char* word : {"0", "false", "no", "off"})
    if (sameText(v, word)) return false;
  return def;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  Range r;
  if (!findSection(section, r)) return keys;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    if (lines_[i].kind != Kind::key) continue;
    bool seen = false;
    for (const std::string& k : keys) seen = seen || sameText(k, lines_[i].name);
    if (!seen) keys.push_back(lines_[i].name);
  }
  return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != Kind::section) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || sameText(n, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  for (const std::string& key : ReadSection(section))
    out.push_back(key + "=" + ReadString(section, key, ""));
  return out;
}

bool IniFile::SectionExists(std::string_view section) const {
  Range r;
  return findSection(section, r);
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return findKey(section, key) != nullptr;
}

// Names are checked before the first edit, so a bad one throws with lines_ untouched.
void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  checkName(section, false);
  checkName(key, true);
  const std::string sectionName = trim(section);
  const std::string keyName = trim(key);
  const std::string v = writtenValue(value);

  Range r;
  if (!findSection(sectionName, r)) {
    if (!lines_.empty() && lines_.back().kind != Kind::blank) lines_.push_back(classify(""));
    lines_.push_back(classify("[" + sectionName + "]"));
    lines_.push_back(classify(keyName + "=" + v));
    changed();
    return;
  }
  // With the header at 3, a key at 4, a blank at 5 and the next header at 6, insertAt ends as 5:
  // the new key goes before the blank that parts the sections.
  size_t insertAt = r.header + 1;
  for (size_t i = r.header + 1; i < r.end; ++i) {
    Line& line = lines_[i];
    if (line.kind == Kind::key && sameText(line.name, keyName)) {
      line = classify(line.name + "=" + v);  // keeps the key's spelling
      changed();
      return;
    }
    if (line.kind != Kind::blank) insertAt = i + 1;  // after the section's last content
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                classify(keyName + "=" + v));
  changed();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, intToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
  bool any = false;
  Range r;
  // Each erase shifts the later lines, so the stored range is stale and the search starts over.
  while (findSection(section, r)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r.header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(r.end));
    any = true;
  }
  if (any) changed();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Range r;
  if (!findSection(section, r)) return;
  const std::string name = trim(key);
  bool any = false;
  // Goes backwards, so an erase moves only lines already looked at. With header 2 and end 5 it
  // visits 4, then 3.
  for (size_t i = r.end; i-- > r.header + 1;) {
    if (lines_[i].kind == Kind::key && sameText(lines_[i].name, name)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      any = true;
    }
  }
  if (any) changed();
}

// dirty_ is set before the write: if UpdateFile throws, the edit stays in memory and a later
// UpdateFile tries again.
void IniFile::changed() {
  dirty_ = true;
  if (!cacheUpdates_) UpdateFile();
}

std::string IniFile::Text() const {
  std::string out;
  if (byteOrderMark_) out = "\xEF\xBB\xBF";
  for (const Line& line : lines_) {
    out += line.text;
    out += lineBreak_;
  }
  return out;
}

// dirty_ is cleared only once the replacement has succeeded; without a file name it stays set.
void IniFile::UpdateFile() {
  if (!dirty_ || fileName_.empty()) return;
  replaceFileAtomically(fileName_, Text());
  dirty_ = false;
}

}  // namespace pas
