// Helpers the installation code leans on: per-user folders, the settings file and its lock,
// atomic writes in the program's JSON layout, path arithmetic, running a tool with a time
// limit, argument splitting, the Lazarus XML conventions and a TIniFile-like reader.
//
// They live in their own namespace so that the shared versions of the same helpers can take
// their place one by one without a clash of names.
#pragma once

#include <boost/json.hpp>
#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zdbs {

// The package side's error: what() is the finished sentence.
class EPkgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- texts -------------------------------------------------------------------------------

std::string Trim(const std::string& s);
std::string LowerAscii(std::string s);
bool SameTextAscii(const std::string& a, const std::string& b);
bool StartsTextAscii(const std::string& prefix, const std::string& s);
// Every occurrence of what, compared without regard to ASCII case, replaced by with.
std::string ReplaceTextAscii(const std::string& s, const std::string& what, const std::string& with);
// Pascal Format for the "%s" placeholders our messages use.
std::string FormatS(const std::string& fmt, const std::vector<std::string>& args);
// True when the text holds a control character or an invisible direction/format character.
bool HasControls(const std::string& s);

// ---- folders and paths -------------------------------------------------------------------

std::string UserHome();  // ends with "/"
std::string ConfigRoot();
std::string CacheRoot();
std::string SettingsFile();
std::string StateLockFolder();
std::string SystemPath(const std::string& path);

std::string ExpandFileName(const std::string& path);  // keeps a trailing "/"
std::string ExcludeTrailingSlash(const std::string& path);
std::string IncludeTrailingSlash(const std::string& path);
std::string ExtractFileDir(const std::string& path);   // without trailing "/"
std::string ExtractFileName(const std::string& path);  // last component
std::string AbsoluteFrom(const std::string& path, const std::string& base);
std::string RealPath(const std::string& path);
bool PathInside(const std::string& outer, const std::string& inner);
bool SamePath(const std::string& a, const std::string& b);

bool FileExists(const std::string& path);       // exists and is not a folder (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)
bool PathExists(const std::string& path);       // any entry (links followed)
// The link target of path, or empty when path is not a symbolic link.
std::string ReadLink(const std::string& path);
// Entry names of a folder ("." and ".." left out), in directory order.
std::vector<std::string> ListFolder(const std::string& folder);
// A glob match of a name against a pattern with "*" and "?".
bool MatchesMask(const std::string& name, const std::string& pattern);
// The first "name" on the PATH that is an existing file, or empty.
std::string SearchPath(const std::string& name);

// ---- files and JSON ----------------------------------------------------------------------

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text, bool privateFile);
boost::json::value ReadJSON(const std::string& path);
std::string FormatJSON(const boost::json::value& v);
void WriteJSON(const std::string& path, const boost::json::value& v);
std::string HashText(const std::string& text);

// ---- settings and the settings lock ------------------------------------------------------

boost::json::object LoadSettings();
void SaveSettings(const boost::json::object& settings);
void LockState();
void UnlockState();

// Holds the settings lock for one scope.
class StateLock {
 public:
  StateLock() { LockState(); }
  ~StateLock() { UnlockState(); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
};

// ---- tools -------------------------------------------------------------------------------

// Runs a program with its arguments; output and error output merged, the last 32 MiB kept.
// Returns the exit code, or -1 when the time limit (ms, 0 = none) ended the run.
int RunCommand(const std::string& exe, const std::vector<std::string>& args, std::string& output,
               const std::string& folder, int timeoutMs);
std::vector<std::string> SplitArguments(const std::string& text);

// ---- XML ---------------------------------------------------------------------------------

pugi::xml_node Child(pugi::xml_node node, const std::string& path);
std::string Attr(pugi::xml_node node, const std::string& name, const std::string& def);
std::string XmlValue(pugi::xml_node node, const std::string& path, const std::string& def);
// Reads an XML file; a malformed file raises the error the caller names.
void LoadXml(pugi::xml_document& doc, const std::string& path);

// ---- INI files ---------------------------------------------------------------------------

// TIniFile semantics: sections and keys without regard to letter case, the first of duplicate
// keys wins, no inline comments (a value may hold ";"), keys and values trimmed.
class IniFile {
 public:
  explicit IniFile(const std::string& path);  // a missing file reads as empty
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int64_t ReadInteger(const std::string& section, const std::string& key, int64_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

// Comma text as TStringList reads it: items separated by commas or blanks, double quotes
// around an item that holds either.
std::vector<std::string> CommaTextItems(const std::string& text);

}  // namespace zdbs
