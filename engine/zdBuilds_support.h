// The vocabulary the installation code is written in: the shared helpers of zdCommon and
// base, plus a few file-system and text steps of its own (file tests, folder listing, glob
// matching, PATH search).
#pragma once

#include <boost/json.hpp>
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniFile.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"

namespace zdbs {

// ---- from zdCommon and base --------------------------------------------------------------

using ::EPkgError;

using ::HasControls;
using ::SplitLines;
using ::TrimControls;

using ::CacheRoot;
using ::ConfigRoot;
using ::LoadSettings;
using ::LockState;
using ::RealPath;
using ::SaveSettings;
using ::SettingsFile;
using ::StateLockFolder;
using ::SystemPath;
using ::UnlockState;
using ::UserHome;
using StateLock = ::TStateLock;

using ::AbsoluteFrom;
using ::FormatJSON;
using ::HashText;
using ::PathInside;
using ::ReadJSON;
using ::ReadText;
using ::SamePath;
using ::WriteJSON;
using ::WriteText;

using ::Attr;
using ::Child;
using ::RunCommand;
using ::XmlValue;

using IniFile = pas::IniFile;

// ---- texts -------------------------------------------------------------------------------

// Every occurrence of what, compared without regard to ASCII case, replaced by with.
std::string ReplaceTextAscii(std::string_view s, std::string_view what, std::string_view with);
// The arguments of a launch text (an unmatched quote raises EPkgError).
std::vector<std::string> SplitArguments(std::string_view text);
// Comma text as TStringList reads it: items separated by commas or blanks, double quotes
// around an item that holds either.
std::vector<std::string> CommaTextItems(std::string_view text);
// A member of a JSON object as text; a missing member or one of another type gives empty.
using ::JsonString;

// ---- paths and the file system -----------------------------------------------------------

// Absolute path ("~" expanded, "." and ".." resolved textually) keeping a trailing "/".
std::string ExpandFileName(std::string_view path);
std::string ExcludeTrailingSlash(std::string_view path);
std::string ExtractFileDir(std::string_view path);  // without trailing "/"; "/" for the root

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)
// The link target of path, or empty when path is not a symbolic link.
std::string ReadLink(const std::string& path);
using ::FolderNames;
// A glob match of a name against a pattern with "*" and "?", letter case counting.
bool MatchesMask(const std::string& name, const std::string& pattern);
// The first "name" on the PATH that is an existing file, or empty.
std::string SearchPath(const std::string& name);

}  // namespace zdbs
