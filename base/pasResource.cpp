/*
 * Parses gettext .po text into lookup tables and answers translation requests from the table
 * installed at the moment. A load lets PoParser fill a fresh Table and then swaps it in through
 * installTable, so a lookup sees either the old table or the complete new one. Translate searches
 * by identifier, then by English text, and falls back to that text. The language functions at the
 * end get a code from the arguments or the environment and turn a code into file names to try.
 */
#include "base/pasResource.h"
#include "base/pasStrings.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

namespace pas {

namespace {

// Filled by PoParser while private to one load and const once installed, which lets readers search
// it without a lock. Both maps are filled with emplace, so the first entry for a key wins.
struct Table {
  std::unordered_map<std::string, std::string> byId;     // lower-case identifier
  std::unordered_map<std::string, std::string> byMsgid;  // English text as written
};

// Guards the pointer gTable, not the table behind it; null means no translation is installed.
std::mutex gTableMutex;
std::shared_ptr<const Table> gTable;

// Returns a counted copy, so a table replaced in the middle of a lookup lives until that reader
// lets go.
std::shared_ptr<const Table> currentTable() {
  std::lock_guard<std::mutex> lock(gTableMutex);
  return gTable;
}

void installTable(std::shared_ptr<const Table> table) {
  std::lock_guard<std::mutex> lock(gTableMutex);
  gTable = std::move(table);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text between the quotes of a .po string line, with C escapes resolved.
// Text after the closing quote is ignored; a line without quotes gives "".
std::string unquote(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  std::string out;
  for (size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= line.size()) {
      out.push_back(c);
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'v':
        out.push_back('\v');
        break;
      // Takes at most two hex digits: "\x414" gives "A" followed by "4". Without a digit the x
      // stands for itself.
      case 'x': {
        int value = 0;
        int digits = 0;
        while (digits < 2 && i + 1 < line.size() && hexValue(line[i + 1]) >= 0) {
          value = value * 16 + hexValue(line[++i]);
          ++digits;
        }
        if (digits == 0) {
          out.push_back('x');
        } else {
          out.push_back(static_cast<char>(value));
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int value = e - '0';
          for (int digits = 1;
               digits < 3 && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '7';
               ++digits)
            value = value * 8 + (line[++i] - '0');
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          out.push_back(e);  // \" \\ \' \? and anything unknown stand for themselves
        }
    }
  }
  return out;
}

// Also drops the carriage return of CRLF lines. Without the unsigned cast, UTF-8 bytes above 127
// could count as negative and be stripped as blanks.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// The character after the keyword must end the word, which keeps "msgid" from matching
// "msgid_plural".
bool startsWithKeyword(std::string_view line, std::string_view keyword) {
  return line.starts_with(keyword) &&
         (line.size() == keyword.size() || line[keyword.size()] == ' ' ||
          line[keyword.size()] == '\t' || line[keyword.size()] == '"');
}

// Collects lines into entry_ and writes it to the table in flush, when a blank line, a comment or
// a new msgctxt or msgid shows that the entry is over. field_ remembers which string the quoted
// continuation lines belong to.
class PoParser {
 public:
  explicit PoParser(Table& table) : table_(table) {}

  void parse(std::string_view text) {
    // trimmed would leave a byte order mark in place, and the first line would then match no
    // keyword.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      line(trimmed(text.substr(start, end - start)));
      start = end + 1;
    }
    flush();
  }

 private:
  enum class Field { none, ctxt, id, idPlural, str, strPlural };

  struct Entry {
    std::vector<std::string> references;
    std::string ctxt, id, str;
    bool fuzzy = false, plural = false, hasId = false, hasStr = false;
  };

  void line(std::string_view l) {
    if (l.empty()) {
      flush();
      return;
    }
    if (l.front() == '#') {
      if (entry_.hasId) flush();  // comments begin the next entry
      if (l.starts_with("#:")) addReferences(l.substr(2));
      if (l.starts_with("#,") && l.find("fuzzy") != std::string_view::npos) entry_.fuzzy = true;
      field_ = Field::none;  // "#~" obsolete entries and "#|" previous ids are dropped
      return;
    }
    if (l.front() == '"') {
      append(unquote(l));
      return;
    }
    if (startsWithKeyword(l, "msgctxt")) {
      if (entry_.hasId) flush();
      field_ = Field::ctxt;
      entry_.ctxt = unquote(l);
    } else if (startsWithKeyword(l, "msgid_plural")) {
      // Plural strings get fields of their own so that append drops their continuation lines
      // instead of adding them to id or str.
      field_ = Field::idPlural;
      entry_.plural = true;
    } else if (startsWithKeyword(l, "msgid")) {
      if (entry_.hasId) flush();
      field_ = Field::id;
      entry_.hasId = true;
      entry_.id = unquote(l);
    } else if (l.starts_with("msgstr[")) {
      field_ = Field::strPlural;
      entry_.plural = true;
    } else if (startsWithKeyword(l, "msgstr")) {
      field_ = Field::str;
      entry_.hasStr = true;
      entry_.str = unquote(l);
    } else {
      field_ = Field::none;  // a line we do not understand adds to nothing
    }
  }

  void append(const std::string& piece) {
    switch (field_) {
      case Field::ctxt:
        entry_.ctxt += piece;
        break;
      case Field::id:
        entry_.id += piece;
        break;
      case Field::str:
        entry_.str += piece;
        break;
      default:
        break;
    }
  }

  void addReferences(std::string_view refs) {
    size_t i = 0;
    while (i < refs.size()) {
      while (i < refs.size() && (refs[i] == ' ' || refs[i] == '\t')) ++i;
      const size_t start = i;
      while (i < refs.size() && refs[i] != ' ' && refs[i] != '\t') ++i;
      if (i > start) entry_.references.emplace_back(refs.substr(start, i - start));
    }
  }

  void addIdentifier(const std::string& identifier) {
    const std::string key = lowerCase(identifier);
    table_.byId.emplace(key, entry_.str);
    // "unit.rsname" also answers to the bare resource-string name.
    const size_t dot = key.find('.');
    // Exactly one dot is required: "zdstrings.rsnosite" also registers "rsnosite", while a
    // property path such as "form.button.caption" keeps just its full key.
    if (dot != std::string::npos && key.find('.', dot + 1) == std::string::npos)
      table_.byId.emplace(key.substr(dot + 1), entry_.str);
  }

  // An entry with an empty id is the .po header and is skipped. The reset runs for rejected
  // entries too, so a fuzzy mark or reference cannot leak into the next entry, and repeated blank
  // lines do no harm.
  void flush() {
    if (entry_.hasId && entry_.hasStr && !entry_.fuzzy && !entry_.plural && !entry_.id.empty() &&
        !entry_.str.empty()) {
      for (const std::string& ref : entry_.references) addIdentifier(ref);
      if (!entry_.ctxt.empty()) addIdentifier(entry_.ctxt);
      table_.byMsgid.emplace(entry_.id, entry_.str);
    }
    entry_ = Entry();
    field_ = Field::none;
  }

  Table& table_;
  Entry entry_;
  Field field_ = Field::none;
};

// A language code as it may come from the command line or the environment:
// the part before any encoding or modifier, and only letters, digits, '_' and
// '-', so it can never point the file name elsewhere.
std::string plainLanguage(std::string_view language) {
  const size_t cut = language.find_first_of(".@");
  if (cut != std::string_view::npos) language = language.substr(0, cut);
  if (language.empty() || language.size() > 32) return {};
  for (const char c : language) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return {};
  }
  return std::string(language);
}

bool readFile(const std::string& path, std::string& text) {
  constexpr std::streamoff kCap = 64 * 1024 * 1024;  // far beyond any translation
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kCap) return false;
  in.seekg(0, std::ios::beg);
  text.assign(static_cast<size_t>(size), '\0');
  in.read(text.data(), size);
  return static_cast<bool>(in) || in.gcount() == size;
}

}  // namespace

std::string Translate(std::string_view id, std::string_view text) {
  // Holding this pointer for the whole function keeps it->second valid until it has been copied
  // into the result.
  const std::shared_ptr<const Table> table = currentTable();
  if (table) {
    if (!id.empty()) {
      const auto it = table->byId.find(lowerCase(id));
      if (it != table->byId.end()) return it->second;
    }
    const auto it = table->byMsgid.find(std::string(text));
    if (it != table->byMsgid.end()) return it->second;
  }
  return std::string(text);
}

std::string LoadResString(const ResString& rs) {
  return Translate(rs.id, rs.text);
}

void LoadTranslationText(std::string_view poText) {
  auto table = std::make_shared<Table>();
  PoParser(*table).parse(poText);
  installTable(std::move(table));
}

bool LoadTranslation(const std::string& path) {
  std::string text;
  if (!readFile(path, text)) return false;
  LoadTranslationText(text);
  return true;
}

void ClearTranslation() {
  installTable(nullptr);
}

std::string LoadTranslationForLanguage(const std::string& folder, std::string_view baseName,
                                       std::string_view language) {
  const std::string lang = plainLanguage(language);
  std::vector<std::string> codes;
  if (!lang.empty()) {
    codes.push_back(lang);
    const size_t region = lang.find_first_of("_-");
    // Cuts at the first separator: "de_DE" adds "de". A code that begins with a separator adds
    // nothing, as its language part would be empty.
    if (region != std::string::npos && region > 0) codes.push_back(lang.substr(0, region));
  }
  const std::string base(baseName);
  for (const std::string& code : codes) {
    for (const std::string& path :
         {folder + "/" + base + "." + code + ".po", folder + "/" + code + "/" + base + ".po"}) {
      // Success means the file could be read, whatever entries it held, so the search stops there.
      if (LoadTranslation(path)) return path;
    }
  }
  // Failed attempts leave the installed table alone, so the previous language must be removed
  // here.
  ClearTranslation();
  return {};
}

std::string SystemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view v(value);
    // Checked before plainLanguage, which would shorten "C.UTF-8" to "C" and return that as a
    // language. The first variable with a value decides: LC_ALL=C ends the search even if LANG
    // names a language.
    if (v == "C" || v == "POSIX" || v.starts_with("C.")) return {};
    return plainLanguage(v);
  }
  return {};
}

// The first match wins and its value is returned as typed; LoadTranslationForLanguage passes its
// code through plainLanguage. A trailing "--lang" with no value after it is passed over.
std::string LanguageFromArguments(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with("--lang=")) return a.substr(7);
    if ((a == "--lang" || a == "-l") && i + 1 < args.size()) return args[i + 1];
  }
  return {};
}

}  // namespace pas
