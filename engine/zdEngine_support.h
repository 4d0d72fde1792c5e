// Small helpers shared by the broker's implementation files only.
#pragma once

#include <boost/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "engine/zdCommon.h"

namespace zdengine {

// A message of the current language filled with args.
inline std::string Text(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args = {}) {
  return pas::format(pas::LoadResString(rs), args);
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

}  // namespace zdengine
