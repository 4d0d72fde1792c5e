// The demo catalog: a folder the local catalog site serves by hand
// (catalog_site.py --serve DIR), made from the real Lazarus packages in
// tests/fixtures/demo. It lists four entries:
//
//   demo/strings   DemoStrings, reviewed, build results, a README with a
//                  table, code and a picture; with NextRelease a 1.3 release
//   demo/widgets   DemoWidgets, requires DemoStrings; its release 1.0 is
//                  withdrawn, 1.1 is the latest (both are listed releases)
//   demo/designer  DemoDesign, a design-time package
//   demo/tools     DemoTools, not reviewed yet, runs a build command
//
// The site signs the index and its JSON answers itself, so writing the
// folder again (say with NextRelease) publishes at once.
//
//   demofix::WriteDemoCatalog(serveDir, site.Http());
//   demofix::WriteDemoCatalog(serveDir, site.Http(), {.NextRelease = true});
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdCommon.h"
#include "support/ZipWriter.h"

#ifndef TVK_FIXTURES_DIR
#error "TVK_FIXTURES_DIR must name tests/fixtures"
#endif

namespace demofix {

namespace json = boost::json;

struct DemoOptions {
  // DemoStrings 1.3 is the latest release (an update for an installed 1.2).
  bool NextRelease = false;
};

// The demo's entries by key, with their ids on the site.
inline constexpr int64_t kStringsId = 1, kWidgetsId = 2, kDesignId = 3, kToolsId = 4;

inline std::string ReadFixture(const std::string& relative) {
  const std::string path = std::string(TVK_FIXTURES_DIR) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("demo: cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("demo: cannot write " + part.string());
  }
  std::filesystem::rename(part, path);  // the site never reads half a file
}

// One package of the demo: its folder under fixtures/demo, its files there.
struct DemoPackage {
  std::string folder, name, file, unit, version, description;
  int64_t kind = 2;  // 0 run and design time, 1 design time, 2 run time, 3 run time only
  std::vector<std::string> needs;  // the packages it requires
};

inline const std::vector<DemoPackage>& DemoPackages() {
  static const std::vector<DemoPackage> packages = {
      {"strings",
       "DemoStrings",
       "DemoStrings.lpk",
       "demostrutils.pas",
       "1.2",
       "Small string helpers for the demo catalog.",
       2,
       {}},
      {"widgets",
       "DemoWidgets",
       "DemoWidgets.lpk",
       "demowidgetunit.pas",
       "1.1",
       "Text boxes that use DemoStrings.",
       3,
       {"DemoStrings"}},
      {"design",
       "DemoDesign",
       "DemoDesign.lpk",
       "demodesignreg.pas",
       "1.0",
       "Registers the demo components in the IDE.",
       1,
       {"DemoStrings"}},
      {"tools",
       "DemoTools",
       "DemoTools.lpk",
       "demotoolsunit.pas",
       "0.3",
       "Helpers built with a command of their own.",
       2,
       {}},
  };
  return packages;
}

// The package file at another version: the Version element rewritten.
inline std::string LpkAtVersion(const DemoPackage& p, const std::string& version) {
  std::string lpk = ReadFixture("demo/" + p.folder + "/" + p.file);
  const size_t at = lpk.find("<Version Major=");
  const size_t end = lpk.find("/>", at);
  if (at == std::string::npos || end == std::string::npos)
    throw std::runtime_error("demo: no version in " + p.file);
  const size_t dot = version.find('.');
  lpk.replace(at, end - at,
              "<Version Major=\"" + version.substr(0, dot) + "\" Minor=\"" +
                  version.substr(dot + 1) + "\"");
  return lpk;
}

// A release archive: the package file and its unit below one top folder.
inline std::string DemoZip(const DemoPackage& p, const std::string& version) {
  ziptest::ZipWriter zip;
  const std::string top = "demo-" + p.folder + "-" + version + "/";
  zip.Folder(top);
  zip.File(top + p.file, LpkAtVersion(p, version));
  zip.Folder(top + "src/");
  zip.File(top + "src/" + p.unit, ReadFixture("demo/" + p.folder + "/src/" + p.unit));
  return zip.Build();
}

// Commits are made up but fixed, so that a withdrawal names one.
inline std::string DemoCommit(int64_t id, const std::string& version) {
  std::string hex;
  for (char c : version + std::to_string(id)) hex += "0123456789abcdef"[uint8_t(c) % 16];
  return (hex + std::string(40, 'c')).substr(0, 40);
}

inline json::object DemoRelease(const std::filesystem::path& folder, const std::string& address,
                                int64_t id, const DemoPackage& p, const std::string& version,
                                const std::string& released, json::array results = {}) {
  const std::string zip = DemoZip(p, version);
  const std::string path = "zip/" + std::to_string(id) + "-" + version + ".zip";
  WriteFile(folder / path, zip);
  json::array needs;
  for (const std::string& n : p.needs) needs.push_back(json::object{{"name", n}, {"min", "1.0"}});
  json::object package{{"name", p.name},
                       {"file", p.file},
                       {"version", version},
                       {"kind", p.kind},
                       {"units", 1},
                       {"description", p.description},
                       {"author", "The Tovrik demo"},
                       {"license", "MIT"},
                       {"requires", std::move(needs)}};
  return json::object{{"tag", "v" + version},
                      {"commit", DemoCommit(id, version)},
                      {"released", released},
                      {"zip", address + "/" + path},
                      {"size", static_cast<int64_t>(zip.size())},
                      {"sha256", HashText(zip)},
                      {"results", std::move(results)},
                      {"packages", json::array{std::move(package)}}};
}

// Build results as sites report them: Debian's Lazarus, a newer one.
inline json::array DemoResults(int64_t built, int64_t failed) {
  auto one = [](const char* lazarus, const char* widgetset, int64_t b, int64_t f) {
    return json::object{{"environment", json::object{{"lazarus", lazarus},
                                                     {"fpc", "3.2.2"},
                                                     {"os", "linux"},
                                                     {"cpu", "x86_64"},
                                                     {"widgetset", widgetset}}},
                        {"built", b},
                        {"failed", f}};
  };
  return json::array{one("2.2.6", "gtk2", built, failed), one("3.4", "qt5", built + 2, 0)};
}

inline std::string DemoReadme(const std::string& address) {
  return "# DemoStrings\n\n"
         "![The demo's picture](" +
         address +
         "/pictures/demo.png)\n\n"
         "Small string helpers, served by the **demo catalog** so that every part of the "
         "program can be tried on one computer.\n\n"
         "| Function | What it gives | Since |\n"
         "|---|---|---|\n"
         "| `Capitalized` | the text with its first letter in upper case | 1.0 |\n"
         "| `Repeated` | the text several times, joined | 1.2 |\n\n"
         "## Use\n\n"
         "```pascal\n"
         "uses DemoStrUtils;\n\n"
         "begin\n"
         "  WriteLn(Capitalized('lazarus'));       // Lazarus\n"
         "  WriteLn(Repeated('ab', ', ', 3));      // ab, ab, ab\n"
         "end.\n"
         "```\n\n"
         "See also [DemoWidgets](https://example.org/demo/widgets), which builds on it.\n";
}

// Writes (or rewrites) the demo catalog into folder, for a site that serves
// it at address (no trailing "/").
inline void WriteDemoCatalog(const std::string& folder, const std::string& address,
                             const DemoOptions& options = {}) {
  const std::filesystem::path root(folder);
  const std::vector<DemoPackage>& p = DemoPackages();
  auto entry = [&](int64_t id, const std::string& key, const DemoPackage& pkg,
                   const std::string& title, const std::string& summary, json::object latest,
                   json::object extra) {
    json::object e{{"id", id},
                   {"key", key},
                   {"name", pkg.name},
                   {"title", title},
                   {"summary", summary},
                   {"url", "https://example.org/" + key},
                   {"license", "MIT"},
                   {"page", address + "/catalog/" + key},
                   {"latest", std::move(latest)}};
    for (const auto& m : extra) e[m.key()] = m.value();
    return e;
  };

  const json::object strings12 = DemoRelease(root, address, kStringsId, p[0], "1.2",
                                             "2026-03-02T10:00:00Z", DemoResults(5, 0));
  json::array stringsReleases{strings12};
  if (options.NextRelease)
    stringsReleases.insert(stringsReleases.begin(),
                           DemoRelease(root, address, kStringsId, p[0], "1.3",
                                       "2026-11-20T09:30:00Z", DemoResults(1, 0)));
  const json::object& strings = stringsReleases.front().as_object();
  const json::object widgetsOld =
      DemoRelease(root, address, kWidgetsId, p[1], "1.0", "2025-12-01T08:00:00Z");
  const json::object widgets = DemoRelease(root, address, kWidgetsId, p[1], "1.1",
                                           "2026-02-14T12:00:00Z", DemoResults(3, 1));
  json::array entries{
      entry(kStringsId, "demo/strings", p[0], "Demo strings", "Small string helpers.", strings,
            {{"categories", "Text, Utilities"},
             {"offered", true},
             {"stars", 42},
             {"ratings", 7},
             {"rating", "4.6"},
             {"installs", 120},
             {"interest", 9}}),
      entry(kWidgetsId, "demo/widgets", p[1], "Demo widgets",
            "Captions that keep themselves capitalised; needs DemoStrings.", widgets,
            {{"categories", "Controls"}, {"offered", true}, {"stars", 12}, {"installs", 31}}),
      entry(kDesignId, "demo/designer", p[2], "Demo designer",
            "A design-time package: installing it rebuilds the IDE.",
            DemoRelease(root, address, kDesignId, p[2], "1.0", "2026-01-10T15:00:00Z",
                        DemoResults(2, 0)),
            {{"categories", "IDE"}, {"offered", true}, {"stars", 3}}),
      entry(kToolsId, "demo/tools", p[3], "Demo tools",
            "Not reviewed yet; its package runs a command before it is compiled.",
            DemoRelease(root, address, kToolsId, p[3], "0.3", "2026-04-01T11:00:00Z"),
            {{"categories", "Utilities"}, {"offered", false}}),
  };
  const json::object index{
      {"format", 1},
      {"expires", "2099-01-01T00:00:00Z"},
      {"entries", std::move(entries)},
      {"withdrawn", json::array{json::object{{"key", "demo/widgets"},
                                             {"commit", widgetsOld.at("commit")},
                                             {"tag", widgetsOld.at("tag")},
                                             {"note", "It could lose a caption's last letter."},
                                             {"when", "2026-02-14"}}}},
  };
  WriteFile(root / "catalog-index.json", json::serialize(index));

  // Every release of an entry, for "Other releases".
  const std::vector<std::pair<int64_t, json::array>> releases = {
      {kStringsId, stringsReleases},
      {kWidgetsId, json::array{widgets, widgetsOld}},
  };
  for (const auto& [id, list] : releases)
    WriteFile(root / "api/catalog" / std::to_string(id) / "releases.json",
              json::serialize(json::object{{"offered", true}, {"releases", list}}));

  WriteFile(root / "api/catalog" / std::to_string(kStringsId) / "readme",
            json::serialize(json::object{{"markdown", DemoReadme(address)},
                                         {"url", "https://example.org/demo/strings"},
                                         {"fetched", "2026-11-01T00:00:00Z"}}));
  WriteFile(root / "pictures/demo.png", ReadFixture("demo/demo.png"));
}

}  // namespace demofix
