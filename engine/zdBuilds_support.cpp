/*
 * Implements small text, path and file-system steps for the zdbs namespace. The text functions
 * hand their work to pas helpers or to the global SplitArguments, while ExpandFileName puts the
 * home or current folder in front of a path before resolving it. The file tests report failure as
 * false or an empty string, not as an exception. SearchPath builds on the others: it filters
 * candidates with FileExists and returns the hit through ExpandFileName.
 */
#include "engine/zdBuilds_support.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "base/pasStringList.h"
#include "base/pasStrings.h"

namespace zdbs {

// ---- texts -------------------------------------------------------------------------------

std::string ReplaceTextAscii(std::string_view s, std::string_view what, std::string_view with) {
  return pas::stringReplace(s, what, with,
                            pas::ReplaceFlags::replaceAll | pas::ReplaceFlags::ignoreCase);
}

// The leading :: in the call picks the global function that fills a list; the bare name would find
// this one.
std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> list;
  ::SplitArguments(text, list);
  return list;
}

std::vector<std::string> CommaTextItems(std::string_view text) {
  pas::StringList list;
  list.setCommaText(text);
  std::vector<std::string> items;
  for (size_t i = 0; i < list.count(); ++i) items.push_back(list[i]);
  return items;
}

// ---- paths and the file system -----------------------------------------------------------

namespace {

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  // When the current folder cannot be read, relative paths resolve against the root.
  if (!getcwd(buf.data(), buf.size())) return "/";
  return buf.c_str();
}

}  // namespace

std::string ExpandFileName(std::string_view path) {
  std::string p(path);
  if (p == "~")
    p = UserHome();
  else if (p.rfind("~/", 0) == 0)
    p = UserHome() + p.substr(2);
  if (p.empty() || p[0] != '/') p = pas::includeTrailingPathDelimiter(CurrentFolder()) + p;
  // Noted before ExpandPath() and added again afterwards, so "/a/../b/" gives "/b/". The root is
  // left alone, or it would become "//".
  const bool trailing = p.size() > 1 && p.back() == '/';
  std::string out = ExpandPath(p);
  if (trailing && out != "/") out += '/';
  return out;
}

std::string ExcludeTrailingSlash(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string ExtractFileDir(std::string_view path) {
  const size_t at = path.rfind('/');
  // "a" gives "", "/a" gives "/", "/a/b" gives "/a" and "/a/b/" gives "/a/b".
  if (at == std::string_view::npos) return "";
  if (at == 0) return "/";
  return std::string(path.substr(0, at));
}

bool FileExists(const std::string& path) {
  // Only regular files: a FIFO or a device where a settings file is expected would block
  // the reader or feed it without end.
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadLink(const std::string& path) {
  std::string buf(4096, '\0');
  const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0) return "";
  // readlink() writes no terminating zero, so the length comes from its result.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

bool MatchesMask(const std::string& name, const std::string& pattern) {
  // With no flags set, "*" also matches "/" and a leading dot.
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::string SearchPath(const std::string& name) {
  const char* p = std::getenv("PATH");
  if (!p) return "";
  std::stringstream ss(p);
  std::string part;
  while (std::getline(ss, part, ':')) {
    if (part.empty()) continue;
    const std::string cand = pas::includeTrailingPathDelimiter(part) + name;
    if (FileExists(cand)) return ExpandFileName(cand);
  }
  return "";
}

}  // namespace zdbs
