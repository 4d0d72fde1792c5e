// INI files with the reading rules of Free Pascal's TIniFile: section and key
// names ignore ASCII letter case, the first of duplicate sections or keys wins,
// names and values are trimmed, one pair of matching quotes around a value is
// taken off, and there are no inline comments (a value may hold ';' and '#').
// Lines that start with ';' or '#' are comments.
//
// Writing changes only the lines it must: comments, blank lines, unknown lines
// and the order of everything else stay as they were, and the file is replaced
// atomically (a temporary file in the same folder, flushed, then renamed over
// it). A replaced file keeps its mode; a new one is private to the user (0600).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pas {

class IniFile {
 public:
  // Reads the file; a missing file is an empty one. A file that exists but
  // cannot be read, or is larger than 16 MiB, throws std::runtime_error.
  explicit IniFile(std::string fileName);
  // An INI text not bound to a file (UpdateFile then writes nothing).
  static IniFile FromText(std::string_view text);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // StrToIntDef of the value.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // "1", "true", "yes", "on" read as true and "0", "false", "no", "off" as
  // false (ignoring case); anything else, or no value, gives the default.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Key names of a section, each once, in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names, each once, in file order.
  std::vector<std::string> ReadSections() const;
  // "key=value" lines of a section, each key once, values as ReadString gives.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // Sets a value: the first line of the key in the first section of that name
  // is rewritten, or a line is added at the end of the section, or the section
  // is added at the end of the file after a blank line. Line breaks in the
  // value become blanks (they would start new lines); a value whose ends would
  // be trimmed or unquoted on reading is written in quotes so it reads back as
  // given. A name that cannot be written (empty, with a line break, a key with
  // '=' or starting with ';', '#' or '[') throws std::invalid_argument.
  // Unless updates are cached, the file is written at once.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"
  // Removes every section of that name with all its lines.
  void EraseSection(std::string_view section);
  // Removes the key's lines from the first section of that name.
  void DeleteKey(std::string_view section, std::string_view key);

  // With cached updates, writes wait for UpdateFile.
  bool CacheUpdates() const { return cacheUpdates_; }
  void SetCacheUpdates(bool on) { cacheUpdates_ = on; }
  bool Dirty() const { return dirty_; }
  // Writes the text to the file when something changed; throws
  // std::runtime_error when it cannot, leaving the file as it was.
  void UpdateFile();

  // The whole text as it would be written.
  std::string Text() const;

 private:
  enum class Kind { blank, comment, section, key, other };
  struct Line {
    std::string text;  // as read or written, without its line break
    Kind kind = Kind::other;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, quotes still on
  };
  struct Range {
    size_t header = 0;  // index of the section line
    size_t end = 0;     // one past its last line
  };

  IniFile() = default;
  void parse(std::string_view text);
  static Line classify(std::string text);
  bool findSection(std::string_view section, Range& range) const;
  const Line* findKey(std::string_view section, std::string_view key) const;
  void changed();

  std::string fileName_;
  std::vector<Line> lines_;
  std::string lineBreak_ = "\n";
  bool byteOrderMark_ = false;
  bool cacheUpdates_ = false;
  bool dirty_ = false;
};

}  // namespace pas
