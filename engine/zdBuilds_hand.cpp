// Installations the user adds by hand: the only ones kept, in the settings' "builds" list.
#include "engine/zdBuilds.h"
#include "engine/zdStrings.h"

using namespace zdbs;

namespace {

// The "builds" array of the settings; a member of another kind is refused rather than
// overwritten, so nothing the user keeps there is lost.
boost::json::array& BuildsArray(boost::json::object& settings) {
  auto* v = settings.if_contains("builds");
  // A missing member is created empty and looked up again, since the first lookup gave null. The
  // returned reference points into settings, which must outlive it.
  if (!v) {
    settings["builds"] = boost::json::array();
    v = settings.if_contains("builds");
  }
  if (!v->is_array()) throw EPkgError(rsInvalidSettings, {SettingsFile()});
  return v->get_array();
}

}  // namespace

// Both folders are made absolute and lose a trailing slash, so AddBuildByHand can compare them as
// plain text. A folder without lazbuild throws before ReadBuildFiles and AskBuild run.
std::unique_ptr<TBuild> ManualBuild(const std::string& LazarusDir, const std::string& ConfigDir) {
  auto b = std::make_unique<TBuild>();
  b->LazarusDir = ExcludeTrailingSlash(ExpandFileName(LazarusDir));
  b->Name = pas::extractFileName(b->LazarusDir);
  b->Id = b->Name;
  // With no folder given, ConfigOf looks for one named in a lazarus.cfg and otherwise takes the
  // default.
  if (!ConfigDir.empty())
    b->ConfigDir = ExcludeTrailingSlash(ExpandFileName(ConfigDir));
  else
    b->ConfigDir = ConfigOf(b->LazarusDir + "/lazarus", "", b->LazarusDir);
  if (!FileExists(b->LazarusDir + "/lazbuild")) throw EPkgError(rsNoLazbuildIn, {LazarusDir});
  ReadBuildFiles(*b);
  AskBuild(*b);
  return b;
}

std::unique_ptr<TBuild> CompilerBuild(const std::string& Compiler) {
  auto b = std::make_unique<TBuild>();
  b->Compiler = Compiler;
  ReadBuildFiles(*b);
  AskBuild(*b);
  b->Id = "fpc-" + HashText(b->Compiler).substr(0, 8);
  b->Name = "FPC " + b->Compiler;
  return b;
}

void AddBuildByHand(const std::string& LazarusDir, const std::string& ConfigDir,
                    const std::string& Name) {
  // Built before the lock: asking the tools may take a while.
  const std::unique_ptr<TBuild> b = ManualBuild(LazarusDir, ConfigDir);
  // Held from load to save, so the list written back is the one read here plus this change.
  StateLock lock;
  boost::json::object settings = LoadSettings();
  const std::string name = Name.empty() ? "Lazarus " + pas::extractFileName(b->LazarusDir) : Name;
  boost::json::array& builds = BuildsArray(settings);
  // Going backwards keeps the indexes still to visit valid after an erase, and an empty array runs
  // no pass. An entry with the same name, or with the same pair of folders, gives way to the new
  // one.
  for (size_t i = builds.size(); i-- > 0;) {
    if (!builds[i].is_object()) continue;
    const auto& e = builds[i].get_object();
    if (pas::sameText(JsonString(e, "name"), name) ||
        (JsonString(e, "lazarus") == b->LazarusDir && JsonString(e, "config") == b->ConfigDir))
      builds.erase(builds.begin() + static_cast<std::ptrdiff_t>(i));
  }
  boost::json::object entry;
  entry["name"] = name;
  entry["lazarus"] = b->LazarusDir;
  entry["config"] = b->ConfigDir;
  builds.push_back(std::move(entry));
  SaveSettings(settings);
}

std::string AddFromFpcupdeluxe(const std::string& IniFile, const std::string& Name) {
  if (!FileExists(IniFile)) throw EPkgError(rsNoSuchFile, {IniFile});
  const zdbs::IniFile ini{std::string(IniFile)};
  const std::string dir = TrimControls(ini.ReadString("General", "InstallDirectory", ""));
  if (dir.empty()) throw EPkgError(rsNoInstallDirectory, {IniFile});
  // A relative InstallDirectory counts from the ini file's folder, not from the working directory.
  // The trailing delimiter lets folder names be appended directly.
  const std::string root =
      pas::includeTrailingPathDelimiter(AbsoluteFrom(dir, ExtractFileDir(ExpandFileName(IniFile))));
  if (!DirectoryExists(root + "lazarus"))
    throw EPkgError(rsNoLazarusFolder, {ExcludeTrailingSlash(root)});
  // Named after the root, because AddBuildByHand would take the last folder and call it "Lazarus
  // lazarus" each time.
  const std::string name =
      Name.empty() ? "Lazarus " + pas::extractFileName(ExcludeTrailingSlash(root)) : Name;
  AddBuildByHand(root + "lazarus", root + "config_lazarus", name);
  return name;
}

bool RemoveBuildByHand(const std::string& Name) {
  StateLock lock;
  boost::json::object settings = LoadSettings();
  auto* v = settings.if_contains("builds");
  // Unlike BuildsArray, a missing or foreign member is neither created nor refused: there is
  // nothing to remove.
  if (!v || !v->is_array()) return false;
  boost::json::array& builds = v->get_array();
  bool removed = false;
  for (size_t i = builds.size(); i-- > 0;) {
    if (builds[i].is_object() && pas::sameText(JsonString(builds[i].get_object(), "name"), Name)) {
      builds.erase(builds.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  }
  if (removed) SaveSettings(settings);
  return removed;
}
