// Release manifests seeded straight into a package store, for the tests of
// what the broker reads and edits in them (holds, kept releases, managed and
// outdated lists, removal), without the install road.
//
//   releasefix::Seeded store(env.Path("store"));
//   std::string m = store.Put("synapse-1", releasefix::Manifest(
//       "https://s", "o/synapse", "Synapse", "1.0", commit, {releasefix::Use("fpc", "synapse")}));
#pragma once

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace releasefix {

namespace json = boost::json;

// The site and the two commits the broker's release tests share.
inline const std::string kS = "https://one.example";
inline const std::string kC1 = "1111111111111111aaaa";
inline const std::string kC2 = "2222222222222222bbbb";

// One use of a release: installation id, package name, package file (relative
// to the release folder); directory and config for a Lazarus installation.
inline json::object Use(const std::string& id, const std::string& package,
                        const std::string& file = "", const std::string& directory = "",
                        const std::string& config = "") {
  json::object u{
      {"id", id}, {"package", package}, {"file", file.empty() ? "/" + package + ".lpk" : file}};
  if (!directory.empty()) {
    u["directory"] = directory;
    u["config"] = config;
  }
  return u;
}

// A stored release the way the store writes it (the members the broker reads).
// packages: name, version pairs of "latest"."packages".
inline json::object Manifest(const std::string& site, const std::string& key,
                             const std::string& name, const std::string& tag,
                             const std::string& commit, json::array users,
                             const std::vector<std::pair<std::string, std::string>>& packages = {},
                             const std::string& released = "") {
  json::array list;
  for (const auto& [n, v] : packages) list.push_back(json::object{{"name", n}, {"version", v}});
  json::object latest{{"tag", tag}, {"commit", commit}};
  if (!released.empty()) latest["released"] = released;
  latest["packages"] = std::move(list);
  return json::object{{"site", site},
                      {"key", key},
                      {"name", name},
                      {"latest", latest},
                      {"tag", tag},
                      {"commit", commit},
                      {"sha256", std::string(64, 'e')},
                      {"users", std::move(users)}};
}

// A store root with manifests written into it.
class Seeded {
 public:
  explicit Seeded(std::string root) : root_(std::move(root)) {}

  const std::string& Root() const { return root_; }

  // Writes root/entryFolder/<first 12 of the commit>/.tvk.json; returns its path.
  std::string Put(const std::string& entryFolder, const json::object& manifest) const {
    const std::string commit(manifest.at("commit").as_string());
    const std::string folder = root_ + "/" + entryFolder + "/" + commit.substr(0, 12);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/.tvk.json";
    Write(path, json::serialize(manifest));
    return path;
  }

  // Writes a package file of the release (the path as a use records it).
  static void PutFile(const std::string& manifestPath, const std::string& relative,
                      const std::string& text = "<CONFIG/>\n") {
    const std::string folder = manifestPath.substr(0, manifestPath.rfind('/'));
    const std::string path = folder + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Write(path, text);
  }

  static json::object Read(const std::string& path) { return json::parse(Text(path)).as_object(); }

  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
  }

  // The "id"/"package" of each element of a manifest's array member, as
  // "id:package" (with "+pending" and "@replaced_by" when present).
  static std::vector<std::string> Uses(const std::string& path, const char* member) {
    std::vector<std::string> out;
    const json::object m = Read(path);
    const json::value* list = m.if_contains(member);
    if (!list) return out;
    for (const json::value& v : list->as_array()) {
      const json::object& o = v.as_object();
      std::string line =
          std::string(o.at("id").as_string()) + ":" + std::string(o.at("package").as_string());
      if (const json::value* r = o.if_contains("replaced_by"))
        line += "@" + std::string(r->as_string());
      if (const json::value* p = o.if_contains("pending"); p && p->as_bool()) line += "+pending";
      out.push_back(line);
    }
    return out;
  }

 private:
  std::string root_;
};

}  // namespace releasefix
