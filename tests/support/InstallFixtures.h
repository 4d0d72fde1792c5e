// Installs end to end: local catalog sites serving signed indexes and the
// release archives of their entries (zips with one top folder, whose exact
// size and SHA-256 the index gives), a Lazarus installation whose lazbuild is
// the compiled stand-in with its JSON-lines log, and a broker over the
// sandbox's own data root.
//
//   installfix::World w;
//   w.Add(0, 1, "o/alpha", "Alpha", {indexfix::Pkg("alpha")});
//   w.Publish();
//   w.broker->Install(w.Entry("o/alpha"), &w.build, {});
#pragma once

#include <stdlib.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdPortfolio.h"
#include "support/BuildFixtures.h"
#include "support/IndexFixtures.h"
#include "support/ZipWriter.h"

namespace installfix {

namespace json = boost::json;
using Log = std::vector<std::pair<TLogKind, std::string>>;

// The unit in a package's src/ folder: never named as the package, which is
// Lazarus's name for the main unit it writes for the package.
inline std::string UnitName(const std::string& package) {
  return pas::lowerCase(package) + "code";
}

// A package file as Lazarus writes one: its name, version 1.0, one unit in
// src/, the packages it requires and, when given, more XML inside its
// CompilerOptions element.
inline std::string LpkText(const std::string& name, const std::vector<std::string>& needs = {},
                           const std::string& compilerOptions = "") {
  const std::string unit = UnitName(name);
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <Package Version=\"5\">\n";
  s += "    <Name Value=\"" + buildfix::XmlEscaped(name) + "\"/>\n";
  s += "    <Type Value=\"RunTimeOnly\"/>\n";
  s += "    <CompilerOptions>\n      <Version Value=\"11\"/>\n      <SearchPaths>\n";
  s += "        <OtherUnitFiles Value=\"src\"/>\n";
  s += "        <UnitOutputDirectory Value=\"lib/$(TargetCPU)-$(TargetOS)\"/>\n";
  s += "      </SearchPaths>\n" + compilerOptions + "    </CompilerOptions>\n";
  s += "    <Version Major=\"1\"/>\n";
  s += "    <Files Count=\"1\">\n      <Item1>\n        <Filename Value=\"src/" + unit +
       ".pas\"/>\n        <UnitName Value=\"" + unit + "\"/>\n      </Item1>\n    </Files>\n";
  if (!needs.empty()) {
    s += "    <RequiredPkgs Count=\"" + std::to_string(needs.size()) + "\">\n";
    for (size_t i = 0; i < needs.size(); ++i) {
      const std::string item = "Item" + std::to_string(i + 1);
      s += "      <" + item + ">\n        <PackageName Value=\"" + buildfix::XmlEscaped(needs[i]) +
           "\"/>\n      </" + item + ">\n";
    }
    s += "    </RequiredPkgs>\n";
  }
  s += "    <UsageOptions>\n      <UnitPath Value=\"$(PkgOutDir)\"/>\n    </UsageOptions>\n";
  s += "  </Package>\n</CONFIG>\n";
  return s;
}

// The unit of a package made by LpkText: one function, Answer<name>, = 42.
inline std::string UnitText(const std::string& name) {
  const std::string f = "Answer" + pas::lowerCase(name);
  return "unit " + UnitName(name) + ";\n\ninterface\n\nfunction " + f +
         ": Integer;\n\nimplementation\n\nfunction " + f + ": Integer;\nbegin\n  " + f +
         " := 42;\nend;\n\nend.\n";
}

// A release archive: every file below one top folder.
inline std::string ReleaseZip(const std::string& top,
                              const std::map<std::string, std::string>& files) {
  ziptest::ZipWriter w;
  w.Folder(top + "/");
  for (const auto& [path, text] : files) w.File(top + "/" + path, text);
  return w.Build();
}

// The users a release's manifest records, as "id:package".
inline std::vector<std::string> Users(const std::string& release) {
  std::vector<std::string> out;
  const json::value manifest = ReadJSON(release + "/" + kManifestName);
  for (const json::value& u : manifest.as_object().at("users").as_array())
    out.push_back(std::string(u.as_object().at("id").as_string()) + ":" +
                  std::string(u.as_object().at("package").as_string()));
  return out;
}

// A portfolio file that records the entry with its requirements, written
// with its items in the opposite order: the entry before what it requires.
inline void DependentFirstPortfolio(TBroker& broker, const std::string& file,
                                    const std::string& entryName) {
  PortfolioInit(file);
  PortfolioAdd(broker, file, entryName, "", "");
  json::value portfolio = ReadJSON(file);
  json::array& items = portfolio.as_object().at("packages").as_array();
  std::reverse(items.begin(), items.end());
  WriteText(file, json::serialize(portfolio));
}

// One entry a site lists, with the files of its release.
struct Listing {
  int site = 0;
  json::object entry;
  std::map<std::string, std::string> files;  // relative to the release's top folder
  // What the site answers for the archive, from the true archive's bytes;
  // unset: the archive itself. The index keeps the true size and SHA-256.
  std::function<std::string(const std::string& zip)> served;
  int status = 200;
};

class World {
 public:
  explicit World(int siteCount = 1)
      : siteCount_(siteCount),
        sites(sb.root, siteCount),
        calls(sb.root + "/lazbuild-calls.jsonl"),
        broker(NewBroker()) {
    ::setenv("TVK_FAKE_LAZBUILD_LOG", calls.c_str(), 1);
    for (const char* v : {"TVK_FAKE_LAZBUILD_FAIL", "TVK_FAKE_LAZBUILD_LINES",
                          "TVK_FAKE_LAZBUILD_LONGLINE", "TVK_FAKE_LAZBUILD_CRLF"})
      ::unsetenv(v);
    build.Id = "lazarus-test";
    build.Name = "Lazarus 3.4 (test)";
    build.LazarusDir = sb.root + "/lazarus";
    build.ConfigDir = sb.root + "/config";
    build.Lazbuild = build.LazarusDir + "/lazbuild";
    build.LazarusVersion = "3.4";
    build.FpcVersion = "3.2.2";
    build.OS = "linux";
    build.CPU = "x86_64";
    buildfix::WriteCompiledLazbuild(build.Lazbuild);
    buildfix::MakeDir(build.ConfigDir);
  }

  ~World() {
    for (const char* v : {"TVK_FAKE_LAZBUILD_LOG", "TVK_FAKE_LAZBUILD_FAIL"}) ::unsetenv(v);
  }

  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Lists an entry at site `site` whose release holds, below one top folder,
  // a package file and a unit for each of its packages; the listing can be
  // changed until Publish.
  Listing& Add(int site, int64_t id, const std::string& key, const std::string& name,
               json::array packages, const json::object& extra = {}) {
    Listing l;
    l.site = site;
    for (const json::value& v : packages) {
      const json::object& p = v.as_object();
      std::vector<std::string> needs;
      for (const json::value& r : p.at("requires").as_array())
        needs.emplace_back(r.as_object().at("name").as_string());
      const std::string pkgName(p.at("name").as_string());
      const json::value* path = p.if_contains("path");
      const std::string folder = path && path->is_string() && !path->as_string().empty()
                                     ? std::string(path->as_string()) + "/"
                                     : std::string();
      l.files[folder + std::string(p.at("file").as_string())] = LpkText(pkgName, needs);
      l.files[folder + "src/" + UnitName(pkgName) + ".pas"] = UnitText(pkgName);
    }
    l.entry = indexfix::Entry(id, key, name, std::move(packages), extra);
    listings.push_back(std::move(l));
    return listings.back();
  }

  // Serves every site's index and archives, and loads the broker's catalog.
  // top: the index's top-level members of each site (withdrawn, expires...).
  void Publish(const std::map<int, json::object>& top = {}) {
    for (int i = 0; i < siteCount(); ++i) {
      json::array entries, routes;
      for (Listing& l : listings) {
        if (l.site != i) continue;
        const std::string zip =
            ReleaseZip("release-" + std::to_string(l.entry.at("id").as_int64()), l.files);
        const std::string path = "/zip/" + std::to_string(l.entry.at("id").as_int64()) + ".zip";
        json::object& latest = l.entry["latest"].as_object();
        latest["zip"] = sites.Address(i) + path;
        latest["size"] = static_cast<int64_t>(zip.size());
        latest["sha256"] = HashText(zip);
        entries.push_back(l.entry);
        const std::string body = l.served ? l.served(zip) : zip;
        routes.push_back(json::object{{"path", path},
                                      {"status", l.status},
                                      {"body_b64", tvk_test::CatalogSite::EncodeBase64(body)}});
      }
      const auto t = top.find(i);
      sites.Serve(i, std::move(entries), t == top.end() ? json::object() : t->second,
                  std::move(routes));
    }
    sites.LoadInto(*broker->Catalog, fetcher);
  }

  // The catalog entry of that key in the broker's catalog.
  const TCatalogEntry& Entry(const std::string& key) const {
    return indexfix::EntryOf(*broker->Catalog, key);
  }

  // A broker over the same store that reads the saved indexes, as the window
  // makes one after a job.
  std::unique_ptr<TBroker> Fresh() {
    auto b = std::make_unique<TBroker>(DataRoot(), fetcher);
    b->LoadCatalog();
    return b;
  }

  std::vector<buildfix::LazbuildCall> Calls() const {
    return std::filesystem::exists(calls) ? buildfix::LazbuildCalls(calls)
                                          : std::vector<buildfix::LazbuildCall>{};
  }

  // The lazbuild arguments of every call, after --lazarusdir= and --pcp=.
  std::vector<std::vector<std::string>> Actions() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : Calls()) out.emplace_back(c.argv.begin() + 3, c.argv.end());
    return out;
  }

  bool Logged(const std::string& text) const {
    for (const auto& [kind, line] : log)
      if (line == text) return true;
    return false;
  }

  // The kind of the first line with that text, or -1.
  int KindOf(const std::string& text) const {
    for (const auto& [kind, line] : log)
      if (line == text) return kind;
    return -1;
  }

  std::string Site(int i) const { return sites.Address(i); }
  std::string Root() const { return broker->Store->Root; }
  std::string Folder(const std::string& key) const {
    return broker->Store->EntryFolder(Entry(key));
  }

  int siteCount() const { return siteCount_; }

  buildfix::Sandbox sb;  // first: HOME, PATH and the rest for all that follows

 private:
  int siteCount_ = 0;

  std::unique_ptr<TBroker> NewBroker() {
    auto b = std::make_unique<TBroker>(DataRoot(), fetcher);
    b->OnLog = [this](TLogKind k, const std::string& t) { log.emplace_back(k, t); };
    return b;
  }

 public:
  indexfix::Sites sites;
  THTTPFetcher fetcher;
  const std::string calls;
  Log log;
  std::unique_ptr<TBroker> broker;
  TBuild build;
  std::deque<Listing> listings;  // Add hands out references that must stay good
};

}  // namespace installfix
