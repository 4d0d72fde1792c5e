// Installation discovery: every Lazarus installation and compiler on the machine, each once,
// in a fixed order of sources. Files and kept answers only; tools run for hand-added ones.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/pasStrings.h"
#include "engine/zdBuilds.h"

using namespace zdbs;

namespace {

// More than a label: AddFolder compares the source with it to decide whether the tools may be run.
const char* const kByHand = "added by hand";

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : def;
}

// The parts of a colon-separated list; empty parts are kept.
std::vector<std::string> SplitColons(const std::string& text) {
  // "a::b" gives "a", "" and "b"; an empty text gives one empty part, so the result always has at
  // least one.
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(':', from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Empty parts are dropped here: in PATH they stand for the current folder, which would make the
// result depend on where the program was started.
std::vector<std::string> PathParts() {
  const char* p = std::getenv("PATH");
  std::vector<std::string> parts;
  if (!p) return parts;
  for (auto& part : SplitColons(p))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  return pas::includeTrailingPathDelimiter(folder) + name;
}

}  // namespace

std::string LauncherSettingsFile() {
  // The home folder is joined without a slash, here and in the sources below, so UserHome must end
  // in one.
  return EnvOr("XDG_CONFIG_HOME", UserHome() + ".config") + "/quorvel/settings.ini";
}

// Takes "lazarus", "startlazarus" and names such as "lazarus-ide", without regard to case.
// "lazbuild" is no launcher here, though OnPath looks for it too.
bool IsLazarusLauncher(const std::string& Path) {
  const std::string name = pas::extractFileName(Path);
  return pas::sameText(name, "lazarus") || pas::sameText(name, "startlazarus") ||
         pas::startsText("lazarus-", name);
}

// The list is borrowed and must outlive the finder.
TFinder::TFinder(TBuildList& builds) : Builds(builds) {}
TFinder::~TFinder() = default;

bool TFinder::SeenHas(const std::string& key) const {
  return Seen.count(pas::lowerCase(key)) > 0;
}
void TFinder::SeenAdd(const std::string& key) {
  Seen.insert(pas::lowerCase(key));
}

// ---- primitives ----------------------------------------------------------------------------

void TFinder::SubFolders(const std::string& Folder, const std::string& Pattern,
                         std::vector<std::string>& List) const {
  // Cleared first, so a caller can use one list for several searches, as ConfigFolders does. The
  // sort makes the order of discovery, and so which duplicate is kept, independent of the order
  // the folder is read in.
  List.clear();
  for (const std::string& name : FolderNames(Folder))
    if (MatchesMask(name, Pattern) && DirectoryExists(Join(Folder, name))) List.push_back(name);
  std::sort(List.begin(), List.end(), [](const std::string& a, const std::string& b) {
    return pas::lowerCase(a) < pas::lowerCase(b);
  });
}

// The one way a Lazarus installation enters the list. The configuration folder is settled before
// the duplicate check because it is part of the key, and the files are read only for an
// installation that is new.
void TFinder::AddFolder(const std::string& Folder, const std::string& Args,
                        const std::string& WorkDir, const std::string& ConfigDir,
                        const std::string& Name, const std::string& Id, const std::string& Source) {
  if (Folder.empty()) return;
  const std::string d = ExcludeTrailingSlash(ExpandFileName(Folder));
  // Either program is enough: a folder with only the IDE or only lazbuild still counts.
  if (!FileExists(d + "/lazbuild") && !FileExists(d + "/lazarus")) return;

  std::string c;
  // A given folder wins, then one named by lazarus.cfg or the arguments, then config_lazarus
  // inside the Lazarus folder, then beside it, and last the default. Relative arguments count from
  // the working directory, or from the Lazarus folder when there is none.
  if (!ConfigDir.empty()) {
    c = ExcludeTrailingSlash(ExpandFileName(ConfigDir));
  } else if (!FindPrimaryConfig(d + "/lazarus", Args, WorkDir.empty() ? d : WorkDir, c)) {
    if (DirectoryExists(d + "/config_lazarus"))
      c = d + "/config_lazarus";
    else if (DirectoryExists(Join(ExtractFileDir(d), "config_lazarus")))
      c = Join(ExtractFileDir(d), "config_lazarus");
    else
      c = DefaultLazarusConfig();
  }

  // One Lazarus folder with two configuration folders makes two installations, while two links to
  // the same pair make one. The first source to find a pair gives it its name, ID and source, so
  // the order of the sources matters.
  const std::string key = RealPath(d) + "|" + RealPath(c);
  if (SeenHas(key)) return;
  SeenAdd(key);

  auto owned = std::make_unique<TBuild>();
  TBuild& b = *owned;
  b.LazarusDir = d;
  b.ConfigDir = c;
  b.Source = Source;
  b.Name = Name;
  b.Id = Id;
  // Ids stay unique within the run, also when a launcher's saved entries repeat an ID.
  const std::string last = pas::extractFileName(d);
  // Made from the folder's name and the configuration path alone, so the ID is the same in the
  // next run as long as neither changes.
  if (b.Id.empty()) b.Id = last + "-" + HashText(c).substr(0, 8);
  for (const auto& earlier : Builds) {
    // /opt/a/lazarus and /opt/b/lazarus sharing one configuration folder would both get the same
    // ID. The later one takes a hash of both paths instead, while the earlier keeps its own.
    if (earlier->Id == b.Id) {
      b.Id = last + "-" + HashText(key).substr(0, 8);
      break;
    }
  }
  // Only the pointer moves; the object stays on the heap, so the reference b is still good below.
  Builds.push_back(std::move(owned));
  ReadBuildFiles(b);
  // Must come after the files are read, since AskBuild fills what they left empty, and before the
  // naming below, which uses the version.
  if (Source == kByHand) AskBuild(b);
  if (b.Name.empty())
    b.Name = "Lazarus " + (b.LazarusVersion.empty() ? pas::extractFileName(d) : b.LazarusVersion);
}

void TFinder::AddExecutable(const std::string& Exe, const std::string& Args,
                            const std::string& WorkDir, const std::string& Name,
                            const std::string& Id, const std::string& Source) {
  if (Exe.empty() || !FileExists(Exe)) return;
  // Links are followed because a launcher on the PATH is often a link into the Lazarus folder, and
  // it is that folder which counts. The empty configuration folder lets AddFolder work it out from
  // the arguments.
  AddFolder(ExtractFileDir(FollowLinks(ExpandFileName(Exe))), Args, WorkDir, "", Name, Id, Source);
}

void TFinder::AddCompiler(const std::string& Compiler, const std::string& Source) {
  if (Compiler.empty() || !FileExists(Compiler)) return;
  const std::string p = FollowLinks(ExpandFileName(Compiler));
  // The prefix keeps compiler keys apart from the folder keys of AddFolder in the same set.
  const std::string key = "fpc:" + RealPath(p);
  if (SeenHas(key)) return;
  SeenAdd(key);
  auto b = std::make_unique<TBuild>();
  b->Compiler = p;
  b->Source = Source;
  b->Id = "fpc-" + HashText(p).substr(0, 8);
  b->Name = "FPC " + p;
  // The compiler is set before this call, so no other is searched for, and the empty LazarusDir
  // marks a compiler alone.
  ReadBuildFiles(*b);
  Builds.push_back(std::move(b));
}

// Tries each layout in turn: a root holding lazarus and fpc folders, the Lazarus folder itself,
// and a compiler folder. The tries may overlap, since the keys drop what is already listed.
void TFinder::AddInstall(const std::string& Folder, const std::string& Source) {
  if (!DirectoryExists(Folder)) return;
  const std::string r = pas::includeTrailingPathDelimiter(Folder);
  // In an installation root "lazarus" is a folder; in the Lazarus folder itself it is the program.
  // The root's name labels the first kind: /home/u/trunk gives "Lazarus trunk".
  if (DirectoryExists(r + "lazarus"))
    AddFolder(r + "lazarus", "", "", "",
              "Lazarus " + pas::extractFileName(ExcludeTrailingSlash(ExpandFileName(Folder))), "",
              Source);
  else
    AddExecutable(r + "lazarus", "", "", "", "", Source);
  AddFolder(r, "", "", "", "", "", Source);
  AddCompiler(r + "fpc", Source);
  AddCompiler(r + "bin/fpc", Source);
  std::vector<std::string> targets;
  SubFolders(r + "fpc/bin", "*", targets);
  for (const std::string& s : targets) AddCompiler(r + "fpc/bin/" + s + "/fpc", Source);
}

// Goes one level down only: the matching folders are tried, not the folders inside them.
void TFinder::AddEach(const std::string& Folder, const std::string& Pattern,
                      const std::string& Source) {
  std::vector<std::string> list;
  SubFolders(Folder, Pattern, list);
  for (const std::string& s : list) AddInstall(Join(Folder, s), Source);
}

// ---- sources -------------------------------------------------------------------------------

void TFinder::ByHand() {
  const boost::json::object settings = LoadSettings();
  const auto* v = settings.if_contains("builds");
  if (!v || !v->is_array()) return;
  for (const auto& e : v->get_array()) {
    if (!e.is_object()) continue;
    const auto& o = e.get_object();
    // No ID is passed, so AddFolder makes one. An entry without a configuration folder gets the
    // one AddFolder finds.
    AddFolder(JsonString(o, "lazarus"), "", "", JsonString(o, "config"), JsonString(o, "name"), "",
              kByHand);
  }
}

void TFinder::Saved() {
  const IniFile ini(LauncherSettingsFile());
  const int64_t count = ini.ReadInteger("Settings", "Count", 0);
  // An entry without its section has no executable and adds nothing, so only the entries
  // whose section is present are visited: a damaged "Count" of two thousand million must not
  // stall the search.
  std::vector<int64_t> present;
  for (const std::string& section : ini.ReadSections()) {
    // "Build12" gives 12; "Build" alone and "Build-1" are refused. The name is then built again
    // from the number, since that is the section read below: "Build007" counts only when "Build7"
    // exists.
    int64_t n = 0;
    if (section.size() > 5 && pas::startsText("Build", section) &&
        section.find_first_not_of("0123456789", 5) == std::string::npos &&
        pas::tryStrToInt64(section.substr(5), n) && n < count &&
        ini.SectionExists("Build" + std::to_string(n)))
      present.push_back(n);
  }
  std::sort(present.begin(), present.end());
  // "Build7" and "Build07" both give 7, which must be visited once.
  present.erase(std::unique(present.begin(), present.end()), present.end());
  for (const int64_t i : present) {
    const std::string section = "Build" + std::to_string(i);
    AddExecutable(
        ini.ReadString(section, "Executable", ""), ini.ReadString(section, "Arguments", ""),
        ini.ReadString(section, "WorkingDirectory", ""), ini.ReadString(section, "Name", "Lazarus"),
        ini.ReadString(section, "ID", ""), "saved");
  }
}

void TFinder::ScanFolders() {
  const IniFile ini(LauncherSettingsFile());
  for (const std::string& root : CommaTextItems(ini.ReadString("Settings", "ScanRoots", ""))) {
    if (!DirectoryExists(root)) continue;
    // The root may itself be an installation, so it is tried before the folders in it.
    AddInstall(ExpandFileName(root), "scan folder");
    FpcupdeluxeSettings(root);
    AddEach(root, "*", "scan folder");
    LaunchersIn(root);
  }
}

void TFinder::Fpcupdeluxe() {
  FpcupdeluxeUnder(UserHome());
}

void TFinder::FpcupdeluxeUnder(const std::string& Folder) {
  if (!DirectoryExists(Folder)) return;
  // Folders with the telling name are tried as installations. The settings files then lead to
  // those installed elsewhere, whether the file lies in this folder or one level down.
  AddEach(Folder, "fpcupdeluxe*", "fpcupdeluxe");
  FpcupdeluxeSettings(Folder);
  std::vector<std::string> list;
  SubFolders(Folder, "*", list);
  for (const std::string& s : list) FpcupdeluxeSettings(Join(Folder, s));
}

void TFinder::FpcupdeluxeSettings(const std::string& Folder) {
  const std::string file = Join(Folder, "fpcupdeluxe.ini");
  if (!FileExists(file)) return;
  const IniFile ini(file);
  const std::string dir = ini.ReadString("General", "InstallDirectory", "");
  // A relative install directory counts from the folder of the settings file, not from the current
  // one.
  if (!dir.empty()) AddInstall(AbsoluteFrom(dir, Folder), "fpcupdeluxe");
}

void TFinder::StandardFolders() {
  const char* const s = "standard folder";
  AddInstall(SystemPath("/Applications/Lazarus"), s);
  AddExecutable(SystemPath("/Applications/Lazarus.app/Contents/MacOS/lazarus"), "", "", "", "", s);
  AddExecutable(SystemPath("/Applications/Lazarus/lazarus.app/Contents/MacOS/lazarus"), "", "", "",
                "", s);
  AddInstall(UserHome() + "lazarus", s);
}

void TFinder::Installer() {}  // no installer records on this platform

// The user's own entries come before the system's, so for an installation named by both the user's
// name for it is kept.
void TFinder::Launchers() {
  LaunchersIn(UserHome() + "Desktop");
  LaunchersIn(EnvOr("XDG_DATA_HOME", UserHome() + ".local/share") + "/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list =
      dirs ? std::string(dirs) : SystemPath("/usr/local/share") + ":" + SystemPath("/usr/share");
  for (const std::string& part : SplitColons(list)) LaunchersIn(part + "/applications");
}

void TFinder::LaunchersIn(const std::string& Folder) {
  for (const std::string& file : FolderNames(Folder)) {
    const std::string path = Join(Folder, file);
    if (!MatchesMask(file, "*.desktop") || !FileExists(path)) continue;
    const IniFile ini(path);
    const char* const entry = "Desktop Entry";
    if (ini.ReadString(entry, "Type", "") != "Application") continue;
    // A hidden entry is one the user has deleted, so it must not bring an installation back.
    if (ini.ReadBool(entry, "Hidden", false)) continue;
    std::vector<std::string> parts;
    try {
      // An Exec line that cannot be split costs only its own entry; the rest of the folder is
      // still read.
      parts = SplitArguments(ini.ReadString(entry, "Exec", ""));
    } catch (const EPkgError&) {
      continue;
    }
    if (parts.empty() || !IsLazarusLauncher(parts[0])) continue;
    std::string exe = parts[0];
    // A bare program name is looked up first. If nothing is found, AddExecutable drops the empty
    // path.
    if (exe.find('/') == std::string::npos) exe = SearchPath(exe);
    std::string args;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].find('%') != std::string::npos) continue;  // field codes
      // Escaped the way the argument splitter reads them back, so a quote or backslash in a
      // part survives; doubled quotes would be lost when the arguments are split again.
      std::string quoted;
      for (char c : parts[i]) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      // Quoted so that a part with blanks stays whole: --pcp=/home/u/my conf is read back as one
      // argument and still names the configuration folder.
      args += " \"" + quoted + "\"";
    }
    AddExecutable(exe, args, ini.ReadString(entry, "Path", ""),
                  ini.ReadString(entry, "Name", "Lazarus"), "", "launcher");
  }
}

void TFinder::OnPath() {
  // Only the folder of the program found matters, so several of these names in one folder lead to
  // the same key and one installation.
  for (const std::string& part : PathParts())
    for (const char* name : {"lazarus", "startlazarus", "lazarus-ide", "lazbuild"})
      AddExecutable(Join(part, name), "", "", "", "", "PATH");
}

// Works the other way round from the other sources: it starts at a configuration folder and asks
// it for its Lazarus folder. This finds installations whose program lies in no usual place.
void TFinder::ConfigFolders() {
  const std::string home = UserHome();
  ConfigFolder(DefaultLazarusConfig());
  std::vector<std::string> list;
  SubFolders(home, ".lazarus*", list);
  for (const std::string& s : list) ConfigFolder(home + s);
  ConfigFolder(home + "config_lazarus");
  SubFolders(home, "*", list);
  for (const std::string& s : list) ConfigFolder(home + s + "/config_lazarus");
  ConfigFolder(home + "Library/Application Support/lazarus");
}

void TFinder::ConfigFolder(const std::string& Folder) {
  const std::string file = Folder + "/environmentoptions.xml";
  if (!FileExists(file)) return;
  const std::string text = ReadText(file);
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return;  // a malformed file is skipped
  const std::string dir =
      TrimControls(XmlValue(doc.document_element(), "EnvironmentOptions/LazarusDirectory", ""));
  // A macro cannot be resolved here, as it may stand for the very folder being looked for.
  if (dir.empty() || dir.find("$(") != std::string::npos) return;
  // The folder is passed as the configuration folder, so AddFolder does not search for another.
  AddFolder(AbsoluteFrom(dir, Folder), "", "", Folder, "", "", "config folder");
}

void TFinder::Compilers() {
  // The compiler drivers come before the version folders, because CompilersIn leaves out the
  // compilers of a driver already listed.
  for (const std::string& part : PathParts()) AddCompiler(Join(part, "fpc"), "PATH");
  AddCompiler(SystemPath("/usr/bin/fpc"), "standard folder");
  AddCompiler(SystemPath("/usr/local/bin/fpc"), "standard folder");
  CompilersIn(SystemPath("/usr/lib/fpc"));
  CompilersIn(SystemPath("/usr/local/lib/fpc"));
  const std::string home = UserHome();
  std::vector<std::string> list;
  SubFolders(home, ".fpc*", list);
  for (const std::string& s : list) {
    AddInstall(home + s, "standard folder");
    CompilersIn(home + s + "/lib/fpc");
  }
  // Fixed before the loop, so the compilers it adds are not visited themselves. Running last, it
  // lists only those compilers of Lazarus installations that no source above has found.
  const size_t count = Builds.size();
  for (size_t i = 0; i < count; ++i) {
    // Copied first: adding a compiler may grow the list.
    const std::string compiler = Builds[i]->Compiler, id = Builds[i]->Id;
    if (!Builds[i]->LazarusDir.empty()) AddCompiler(compiler, "used by " + id);
  }
}

void TFinder::CompilersIn(const std::string& Folder) {
  // From /usr/lib/fpc this is /usr/bin/fpc, the driver that starts the ppc compilers under that
  // folder. When it is listed already, they are not added as installations of their own.
  const std::string driverKey = "fpc:" + RealPath(ExpandFileName(Folder) + "/../../bin/fpc");
  std::vector<std::string> versions;
  SubFolders(Folder, "*", versions);
  for (const std::string& s : versions) {
    const std::string dir = Join(Folder, s);
    for (const std::string& name : FolderNames(dir)) {
      // Takes files such as ppcx64 and passes over folders whose names also begin with ppc.
      if (!MatchesMask(name, "ppc*") || DirectoryExists(Join(dir, name))) continue;
      if (!SeenHas(driverKey)) AddCompiler(Join(dir, name), "standard folder");
    }
  }
}

// The order decides which source names an installation found twice. Hand-added ones come first, so
// the user's names win and their tools are asked. Compilers must stay last, since it walks the
// installations the others have found.
TBuildList DiscoverBuilds() {
  TBuildList builds;
  TFinder finder(builds);
  finder.ByHand();
  finder.Saved();
  finder.ScanFolders();
  finder.Fpcupdeluxe();
  finder.StandardFolders();
  finder.Installer();
  finder.Launchers();
  finder.OnPath();
  finder.ConfigFolders();
  finder.Compilers();
  return builds;
}
