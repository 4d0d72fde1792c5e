// Small helpers shared by the broker's implementation files only.
#pragma once

#include <sys/stat.h>

#include <boost/json.hpp>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "engine/zdCommon.h"

namespace zdengine {

// A message of the current language filled with args.
inline std::string Text(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args = {}) {
  return pas::format(pas::LoadResString(rs), args);
}

// At most max bytes of text, never ending inside a UTF-8 sequence.
inline std::string_view Head(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The size of one file, 0 when it cannot be found.
inline int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Whole seconds from the modification time of a file or folder to now (a
// trailing "/" ignored); -1 when it cannot be found.
inline int64_t FileAge(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(st.st_mtime);
}

// A release manifest read whole; one whose top level is not an object was
// made by hand or damaged and must not pass for a release.
boost::json::object ManifestObject(const std::string& path);
// The manifest's "users" array; "Invalid manifest" without one.
const boost::json::array& UsersOf(const boost::json::object& manifest);
// An array member to edit, made (empty) when missing or of another type.
boost::json::array& ArrayOf(boost::json::object& obj, std::string_view name);
// The entry name match: the name ignoring case, the key, or site|key exactly.
bool NameMatches(const boost::json::object& manifest, const std::string& name);
// The release folder of a manifest path.
std::string ReleaseFolder(const std::string& manifestPath);

// Appends one row to an array member of a plan record, which is made an
// array first when it is missing or holds something else.
inline void RecordRow(boost::json::object& plan, std::string_view key, boost::json::value row) {
  boost::json::value* list = plan.if_contains(key);
  if (!list || !list->is_array()) {
    SetMember(plan, key, boost::json::array());
    list = plan.if_contains(key);
  }
  list->as_array().push_back(std::move(row));
}

}  // namespace zdengine
