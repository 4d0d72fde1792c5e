// Any bytes as an installation's files: the input is cut at "\x01" into a lazarus.cfg,
// launch arguments, environmentoptions.xml, packagefiles.xml, miscellaneousoptions.xml,
// staticpackages.inc, a compiler's version.pas, a .desktop file and the launcher's settings.
// Reading them never crashes; the only failures are the package side's own errors, an inventory
// lists only named packages, and every build found has an id and a Lazarus folder or a compiler.
// Paths the settings and the .desktop file name are moved under the sandbox first, so a
// "ScanRoots=/" searches a copy of nothing and an "Exec=/usr/bin/lazarus" is asked of nothing
// rather than of the machine's own file system.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IniFile.h"
#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdBuilds_support.h"

namespace {

namespace fs = std::filesystem;

struct Folders {
  Folders() {
    std::string tmpl = (fs::temp_directory_path() / "tvk-fuzz-builds-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    laz = root + "/laz";
    cfg = root + "/cfg";
    fs::create_directories(laz + "/ide");
    fs::create_directories(cfg);
    fs::create_directories(root + "/inst/bin/x86_64-linux");
    fs::create_directories(root + "/inst/fpcsrc/compiler");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("PATH", (root + "/nobin").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
    fs::create_directories(root + "/xdg/quorvel");
    fs::create_directories(root + "/apps");
    unsetenv("PPC_CONFIG_PATH");
    setenv("TVK_SYSTEM_ROOT", (root + "/sys").c_str(), 1);
    Write(laz + "/lazbuild", "");
    Write(laz + "/lazarus", "");
    Write(root + "/inst/bin/x86_64-linux/fpc", "");
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The same path inside the sandbox (a relative one as if from its root).
  std::string Inside(const std::string& path) const {
    if (path.empty()) return path;
    return root + "/outside" + (path[0] == '/' ? "" : "/") + path;
  }
  // Inside, except for names already in the sandbox, so the seeds can point at the sandbox's
  // own installation.
  std::string Moved(const std::string& path) const {
    return path.rfind(root + "/", 0) == 0 || path.rfind("~", 0) == 0 ? path : Inside(path);
  }
  std::string root, laz, cfg;
};

// The launcher's settings with every folder and program they name moved inside the sandbox.
std::string SandboxedSettings(const Folders& f, const std::string& text) {
  pas::IniFile ini = pas::IniFile::FromText(text);
  auto inside = [&](const std::string& path) { return f.Moved(path); };
  try {
    if (ini.ValueExists("Settings", "ScanRoots")) {
      pas::StringList roots;
      for (const std::string& r : zdbs::CommaTextItems(ini.ReadString("Settings", "ScanRoots", "")))
        roots.add(inside(r));
      ini.WriteString("Settings", "ScanRoots", roots.commaText());
    }
    for (const std::string& section : ini.ReadSections())
      for (const char* key : {"Executable", "WorkingDirectory"})
        if (ini.ValueExists(section, key))
          ini.WriteString(section, key, inside(ini.ReadString(section, key, "")));
  } catch (const std::invalid_argument&) {
    return "";  // a section name that cannot be written again: no settings at all
  }
  return ini.Text();
}

// The .desktop file with the program of its Exec line and its Path moved inside the sandbox; a
// bare program name stays, as it is searched on the sandbox's PATH. An Exec line that does not
// split is kept: the finder passes it over.
std::string SandboxedDesktop(const Folders& f, const std::string& text) {
  pas::IniFile ini = pas::IniFile::FromText(text);
  const char* const entry = "Desktop Entry";
  try {
    if (ini.ValueExists(entry, "Exec")) {
      std::vector<std::string> parts;
      try {
        parts = zdbs::SplitArguments(ini.ReadString(entry, "Exec", ""));
      } catch (const EPkgError&) {
      }
      if (!parts.empty()) {
        if (parts[0].find('/') != std::string::npos) parts[0] = f.Moved(parts[0]);
        std::string exec;
        for (const std::string& part : parts) {
          // Quoted and escaped as the argument splitter reads them back.
          exec += exec.empty() ? "\"" : " \"";
          for (char c : part) {
            if (c == '"' || c == '\\') exec += '\\';
            exec += c;
          }
          exec += '"';
        }
        ini.WriteString(entry, "Exec", exec);
      }
    }
    if (ini.ValueExists(entry, "Path"))
      ini.WriteString(entry, "Path", f.Moved(ini.ReadString(entry, "Path", "")));
  } catch (const std::invalid_argument&) {
    return "";  // a name that cannot be written again: no launcher at all
  }
  return ini.Text();
}

std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> parts(count);
  size_t at = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 1 && at + 1 < count)
      ++at;
    else
      parts[at] += static_cast<char>(data[i]);
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folders f;
  const auto parts = Parts(data, size, 9);
  Folders::Write(f.laz + "/lazarus.cfg", parts[0]);
  Folders::Write(f.cfg + "/environmentoptions.xml", parts[2]);
  Folders::Write(f.cfg + "/packagefiles.xml", parts[3]);
  Folders::Write(f.cfg + "/miscellaneousoptions.xml", parts[4]);
  Folders::Write(f.cfg + "/staticpackages.inc", parts[5]);
  Folders::Write(f.root + "/inst/fpcsrc/compiler/version.pas", parts[6]);
  Folders::Write(f.laz + "/ide/version.inc", parts[6]);
  Folders::Write(f.root + "/apps/x.desktop", SandboxedDesktop(f, parts[7]));
  Folders::Write(f.root + "/xdg/quorvel/settings.ini", SandboxedSettings(f, parts[8]));

  try {
    std::string dir;
    (void)FindPrimaryConfig(f.laz + "/lazarus", parts[1], f.root, dir);
  } catch (const EPkgError&) {
  }
  std::string v, cpu, os;
  CompilerFromFiles(f.root + "/inst/bin/x86_64-linux/fpc", v, cpu, os);
  if (!v.empty() && !IsVersionName(v)) std::abort();
  TBuild b;
  b.LazarusDir = f.laz;
  b.ConfigDir = f.cfg;
  try {
    ReadBuildFiles(b);
    for (const auto& p : b.Inventory(f.root + "/store"))
      if (p->Name.empty()) std::abort();
  } catch (const EPkgError&) {
  }
  TBuildList found;
  TFinder finder(found);
  try {
    finder.LaunchersIn(f.root + "/apps");
    finder.Saved();
    finder.ScanFolders();
  } catch (const EPkgError&) {
  }
  for (const auto& one : found)
    if (one->Id.empty() || (one->LazarusDir.empty() && one->Compiler.empty())) std::abort();
  return 0;
}
