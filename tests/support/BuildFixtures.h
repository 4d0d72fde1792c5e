// Fixture builders for installation tests: a hermetic sandbox (HOME, XDG_*, PATH,
// TVK_SYSTEM_ROOT), Lazarus folders, configuration folders, compiler trees, launcher and
// installer settings, .desktop files, and fake fpc/lazbuild executables that log every call.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"
#include "base/HtmlText.h"

namespace buildfix {

namespace fs = std::filesystem;

inline void MakeDir(const std::string& path) {
  fs::create_directories(path);
}

inline void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644) {
  MakeDir(fs::path(path).parent_path().string());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("fixture: cannot write " + path);
    out << text;
  }
  chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Link(const std::string& target, const std::string& link) {
  MakeDir(fs::path(link).parent_path().string());
  fs::create_symlink(target, link);
}

// A text in single quotes for a shell script.
inline std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string XmlEscaped(const std::string& s) {
  return html::Escaped(s, html::Specials::WithQuotes);
}

// A temporary root with its own home, system root and tool folder, on top of the shared test
// environment: PATH holds only the tool folder, XDG_DATA_DIRS the system root's usr/share, and
// PPC_CONFIG_PATH is unset so compilers look for their fpc.cfg the usual way.
class Sandbox {
 public:
  Sandbox()
      : root(env_.Root()),
        home(env_.Home() + "/"),
        sys(env_.Path("system")),
        bin(env_.Path("bin")),
        log(root + "/tools.log") {
    env_.SetEnv("XDG_DATA_DIRS", sys + "/usr/share");
    env_.SetPath(bin);
    env_.UnsetEnv("PPC_CONFIG_PATH");
    if (chdir(root.c_str()) != 0) throw std::runtime_error("fixture: cannot enter " + root);
  }

  // Later tests of the same process must not run in the deleted root.
  ~Sandbox() {
    if (!previous_.empty()) (void)!chdir(previous_.c_str());
  }

  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Every call any fake tool received, one line each.
  std::vector<std::string> ToolCalls() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  tvk_test::TestEnv env_;  // first: the paths below are taken from it

 public:
  const std::string root, home, sys, bin, log;

 private:
  const std::string previous_ = CurrentFolder();

  static std::string CurrentFolder() {
    std::error_code ec;
    return fs::current_path(ec).string();
  }
};

// How a fake tool answers. Answers are printed for their query; misbehaviour on demand.
struct FakeTool {
  std::string version = "3.2.2";  // -iV of fpc, --version of lazbuild
  std::string cpu = "x86_64";     // -iTP
  std::string os = "linux";       // -iTO
  int exitCode = 0;
  std::string banner;    // a line printed before every answer
  bool hang = false;     // never ends
  size_t hugeBytes = 0;  // bytes of "x" printed after the answer

  FakeTool& Version(std::string v) {
    version = std::move(v);
    return *this;
  }
  FakeTool& Cpu(std::string v) {
    cpu = std::move(v);
    return *this;
  }
  FakeTool& Os(std::string v) {
    os = std::move(v);
    return *this;
  }
  FakeTool& ExitCode(int v) {
    exitCode = v;
    return *this;
  }
  FakeTool& Banner(std::string v) {
    banner = std::move(v);
    return *this;
  }
  FakeTool& Hang() {
    hang = true;
    return *this;
  }
  FakeTool& Huge(size_t bytes) {
    hugeBytes = bytes;
    return *this;
  }
};

// A shell script that logs "tool|argv|cwd|PATH" and answers as told.
inline void WriteFakeTool(const std::string& path, const std::string& kind, const FakeTool& t,
                          const std::string& log) {
  std::string s = "#!/bin/sh\n";
  s += "printf '%s|%s|%s|%s\\n' " + ShellQuoted(kind) + " \"$*\" \"$PWD\" \"$PATH\" >> " +
       ShellQuoted(log) + "\n";
  if (!t.banner.empty()) s += "printf '%s\\n' " + ShellQuoted(t.banner) + "\n";
  s += "case \"$1\" in\n";
  s += "  -iV|--version) printf '%s\\n' " + ShellQuoted(t.version) + " ;;\n";
  s += "  -iTP) printf '%s\\n' " + ShellQuoted(t.cpu) + " ;;\n";
  s += "  -iTO) printf '%s\\n' " + ShellQuoted(t.os) + " ;;\n";
  s += "esac\n";
  if (t.hugeBytes > 0)
    s += "/usr/bin/head -c " + std::to_string(t.hugeBytes) + " /dev/zero | /usr/bin/tr '\\0' x\n";
  if (t.hang) s += "exec /bin/sleep 1000\n";
  s += "exit " + std::to_string(t.exitCode) + "\n";
  WriteFile(path, s, 0755);
}

inline void WriteFakeFpc(const std::string& path, const Sandbox& sb, const FakeTool& t = {}) {
  WriteFakeTool(path, "fpc", t, sb.log);
}

inline void WriteFakeLazbuild(const std::string& path, const Sandbox& sb, FakeTool t = {}) {
  if (t.version == "3.2.2") t.version = "3.4";
  WriteFakeTool(path, "lazbuild", t, sb.log);
}

#ifdef TVK_FAKE_LAZBUILD
// The compiled stand-in lazbuild (tests/fixtures/fake_lazbuild) copied to path. It accepts only
// the broker's command lines, logs each call as a JSON line to the file named by
// TVK_FAKE_LAZBUILD_LOG, and leaves the traces an inventory reads; see its source for the
// variables that make it fail or talk more.
inline void WriteCompiledLazbuild(const std::string& path) {
  MakeDir(fs::path(path).parent_path().string());
  fs::copy_file(TVK_FAKE_LAZBUILD, path, fs::copy_options::overwrite_existing);
  chmod(path.c_str(), 0755);
}

// One call the compiled stand-in received.
struct LazbuildCall {
  std::vector<std::string> argv;  // argv[0] included
  std::string cwd, path;
};

inline std::vector<LazbuildCall> LazbuildCalls(const std::string& log) {
  std::vector<LazbuildCall> calls;
  std::istringstream in(ReadFile(log));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const boost::json::object o = boost::json::parse(line).as_object();
    LazbuildCall c;
    for (const auto& a : o.at("argv").as_array()) c.argv.emplace_back(a.as_string());
    c.cwd = o.at("cwd").as_string();
    c.path = o.at("path").as_string();
    calls.push_back(std::move(c));
  }
  return calls;
}
#endif

// A Lazarus folder: lazbuild, the IDE executable, ide/version.inc, optional lazarus.cfg.
struct LazarusFolder {
  std::string version = "3.4";  // empty: no version.inc
  bool lazbuild = true;
  bool ide = true;
  std::string lazarusCfg;  // text of lazarus.cfg beside the IDE, empty: none

  static LazarusFolder WithVersion(std::string v) {
    LazarusFolder f;
    f.version = std::move(v);
    return f;
  }
};

inline void MakeLazarusFolder(const std::string& dir, const Sandbox& sb,
                              const LazarusFolder& f = {}) {
  MakeDir(dir);
  if (f.lazbuild) WriteFakeLazbuild(dir + "/lazbuild", sb);
  if (f.ide) WriteFakeTool(dir + "/lazarus", "lazarus", FakeTool{}, sb.log);
  if (!f.version.empty()) WriteFile(dir + "/ide/version.inc", "'" + f.version + "'\n");
  if (!f.lazarusCfg.empty()) WriteFile(dir + "/lazarus.cfg", f.lazarusCfg);
}

// A package file (.lpk) with a name and a version (zero parts left out, as Lazarus writes).
inline void WriteLpk(const std::string& path, const std::string& name, int major = 1, int minor = 0,
                     int release = 0, int build = 0) {
  std::string v = "<Version";
  if (major) v += " Major=\"" + std::to_string(major) + "\"";
  if (minor) v += " Minor=\"" + std::to_string(minor) + "\"";
  if (release) v += " Release=\"" + std::to_string(release) + "\"";
  if (build) v += " Build=\"" + std::to_string(build) + "\"";
  v += "/>";
  WriteFile(path,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <Package Version=\"5\">\n"
            "    <Name Value=\"" +
                XmlEscaped(name) + "\"/>\n    " + v + "\n  </Package>\n</CONFIG>\n");
}

// A global link of a Lazarus folder: packager/globallinks/<file>.lpl naming a package file.
inline void WriteGlobalLink(const std::string& lazarusDir, const std::string& lplName,
                            const std::string& target) {
  WriteFile(lazarusDir + "/packager/globallinks/" + lplName, target + "\n");
}

inline void WriteEnvironmentOptions(const std::string& configDir, const std::string& lazarusDir,
                                    const std::string& compiler) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <EnvironmentOptions>\n";
  if (!lazarusDir.empty())
    s += "    <LazarusDirectory Value=\"" + XmlEscaped(lazarusDir) + "\"/>\n";
  if (!compiler.empty()) s += "    <CompilerFilename Value=\"" + XmlEscaped(compiler) + "\"/>\n";
  s += "  </EnvironmentOptions>\n</CONFIG>\n";
  WriteFile(configDir + "/environmentoptions.xml", s);
}

struct UserLink {
  std::string name;
  std::string file;
  std::string versionAttrs;  // e.g. Major="1" Minor="2"; empty: no Version element
};

inline void WritePackageFiles(const std::string& configDir, const std::vector<UserLink>& links) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <UserPkgLinks Version=\"3\" "
      "Count=\"" +
      std::to_string(links.size()) + "\">\n";
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string item = "Item" + std::to_string(i + 1);
    s += "    <" + item + ">\n      <Name Value=\"" + XmlEscaped(links[i].name) + "\"/>\n";
    if (!links[i].versionAttrs.empty()) s += "      <Version " + links[i].versionAttrs + "/>\n";
    s += "      <Filename Value=\"" + XmlEscaped(links[i].file) + "\"/>\n";
    s += "      <LastUsed Value=\"2026/12/15 21:04:52\"/>\n    </" + item + ">\n";
  }
  s += "  </UserPkgLinks>\n  <GlobalPkgLinks Version=\"3\"/>\n</CONFIG>\n";
  WriteFile(configDir + "/packagefiles.xml", s);
}

inline void WriteMiscOptions(const std::string& configDir, const std::vector<std::string>& names) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <MiscellaneousOptions>\n"
      "    <BuildLazarusOptions>\n      <StaticAutoInstallPackages Count=\"" +
      std::to_string(names.size()) + "\">\n";
  for (size_t i = 0; i < names.size(); ++i)
    s += "        <Item" + std::to_string(i + 1) + " Value=\"" + XmlEscaped(names[i]) + "\"/>\n";
  s += "      </StaticAutoInstallPackages>\n    </BuildLazarusOptions>\n  </MiscellaneousOptions>\n"
       "</CONFIG>\n";
  WriteFile(configDir + "/miscellaneousoptions.xml", s);
}

inline void WriteStaticPackages(const std::string& configDir, const std::string& text) {
  WriteFile(configDir + "/staticpackages.inc", text);
}

// A compiler tree: <root>/bin/fpc (fake driver), <root>/lib/fpc/<version>/ppcx64, etc/fpc.cfg.
inline void MakeCompilerTree(const std::string& root, const Sandbox& sb,
                             const std::string& version = "3.2.2", const FakeTool& t = {}) {
  WriteFakeFpc(root + "/bin/fpc", sb, t);
  WriteFakeFpc(root + "/lib/fpc/" + version + "/ppcx64", sb, t);
  WriteFile(root + "/etc/fpc.cfg", "# fpc.cfg\n");
}

// The launcher's settings.ini under XDG_CONFIG_HOME.
inline void WriteLauncherSettings(const Sandbox& sb, const std::string& text) {
  WriteFile(sb.home + ".config/quorvel/settings.ini", text);
}

inline void WriteFpcupdeluxeIni(const std::string& folder, const std::string& installDirectory) {
  WriteFile(folder + "/fpcupdeluxe.ini", "[General]\nInstallDirectory=" + installDirectory + "\n");
}

inline void WriteDesktopFile(const std::string& folder, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string s = "[Desktop Entry]\n";
  for (const auto& [k, v] : keys) s += k + "=" + v + "\n";
  WriteFile(folder + "/" + name, s);
}

// The system Lazarus folder the real lazbuild accepts (it needs lazbuild and the lcl sources),
// or empty.
inline std::string SystemLazarusFolder() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/lazarus", ec)) {
    const std::string dir = e.path().string();
    if (fs::is_regular_file(dir + "/lazbuild") && fs::is_directory(dir + "/lcl")) return dir;
  }
  return "";
}

}  // namespace buildfix
