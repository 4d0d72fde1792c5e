// Installations: what a Lazarus installation or a bare compiler is, how it is found on the
// machine, what its tools answer (kept in answers.json), the installations the user added by
// hand, and the packages an installation already knows.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/zdBuilds_support.h"

// ---- the installation model --------------------------------------------------------------

class TKnownPackage;
using TKnownPackageList = std::vector<std::unique_ptr<TKnownPackage>>;

// One installation: a Lazarus folder with lazbuild, its primary configuration folder and the
// compiler it uses, or a compiler alone (empty LazarusDir).
class TBuild {
 public:
  std::string Id;
  std::string Name;
  std::string LazarusDir;
  std::string ConfigDir;
  std::string Lazbuild;
  std::string LazarusVersion;
  std::string Compiler;
  std::string FpcVersion;
  std::string Source;
  std::string CPU;
  std::string OS;
  std::string FpcConfig;
  bool Asked = false;

  // The key under which package uses and provider choices of this installation are kept.
  std::string Identity() const;
  // The LCL widget set used when the user names none.
  std::string DefaultWidgetSet() const;
  // The packages this installation already knows, in the order they were found.
  TKnownPackageList Inventory(const std::string& StoreRoot) const;
};

using TBuildList = std::vector<std::unique_ptr<TBuild>>;

std::string DefaultLazarusConfig();

// ---- the configuration files lazbuild rewrites ------------------------------------------

// The files of a primary configuration folder that a lazbuild run may rewrite.
std::vector<std::string> LazarusConfigFiles(bool ideRebuild);
// Empty when the XML file can be read and is well-formed; else why not.
std::string XmlFileFault(const std::string& path);
// Tests only: stands in for the free space of a folder's disk.
void SetFreeSpaceProbe(std::function<int64_t(const std::string&)> probe);

// Keeps a copy of each configuration file while lazbuild runs on a folder:
// in memory and beside the file (so it survives a kill and goes back with a
// rename, which needs no space). A copy left by an earlier run that was killed
// is put back first when its file no longer parses.
class TConfigKeeper {
 public:
  TConfigKeeper(const std::string& configDir, bool ideRebuild);
  ~TConfigKeeper();
  TConfigKeeper(const TConfigKeeper&) = delete;
  TConfigKeeper& operator=(const TConfigKeeper&) = delete;

  // Puts back each file the run broke: no longer well-formed, gone, or
  // shorter after a failed run. One line per file put back, saying why when
  // the disk is full; empty when every file is as sound as it was.
  std::string Restore(bool runFailed);

  // Free space below which the disk counts as full.
  static constexpr int64_t kFullBelowBytes = 1 << 20;

 private:
  struct TKept {
    std::string file, copy, bytes;
    bool existed = false, onDisk = false;
  };
  static void RecoverEarlierRun(const TKept& kept);
  std::string Sentence(const pas::ResString& what, const std::string& file) const;

  std::string configDir_;
  std::vector<TKept> kept_;
};
// The path with symbolic links of its last component followed (at most 32 steps).
std::string FollowLinks(const std::string& Path);
// The primary configuration folder named by lazarus.cfg beside Exe or by the launch arguments.
bool FindPrimaryConfig(const std::string& Exe, const std::string& Args, const std::string& ArgsBase,
                       std::string& ConfigDir);
std::string ConfigOf(const std::string& Exe, const std::string& Args, const std::string& ArgsBase);
// The fpc.cfg the compiler reads, or empty.
std::string CompilerConfigFile(const std::string& Compiler);
bool IsVersionName(const std::string& Text);
// Version, CPU and OS from the compiler's folder layout and sources; each may stay empty.
void CompilerFromFiles(const std::string& Compiler, std::string& Version, std::string& CPU,
                       std::string& OS);
// A package version from a Version element; a missing node gives 0.0.0.0.
std::string LpkVersion(pugi::xml_node Node);

// ---- tool queries and the answers cache --------------------------------------------------

inline constexpr int QueryTimeout = 10000;  // ms, one tool query

// The tool's first answer line; a tool still running after timeLimitMs answers nothing.
std::string QueryTool(const std::string& Exe, const std::string& Arg, const std::string& Folder,
                      int64_t timeLimitMs = QueryTimeout);
std::string AnswersFile();
std::string ExecutableStamp(const std::string& Exe);
std::string CachedAnswer(const std::string& Exe, const std::string& Name);
void SaveAnswers(const std::string& Exe,
                 const std::vector<std::pair<std::string, std::string>>& Pairs);
int PruneAnswers(bool DryRun);
void ReadBuildFiles(TBuild& Build);
void AskBuild(TBuild& Build);

// ---- hand-added installations ------------------------------------------------------------

std::unique_ptr<TBuild> ManualBuild(const std::string& LazarusDir, const std::string& ConfigDir);
std::unique_ptr<TBuild> CompilerBuild(const std::string& Compiler);
void AddBuildByHand(const std::string& LazarusDir, const std::string& ConfigDir,
                    const std::string& Name);
std::string AddFromFpcupdeluxe(const std::string& IniFile, const std::string& Name);
bool RemoveBuildByHand(const std::string& Name);

// ---- discovery ---------------------------------------------------------------------------

std::string LauncherSettingsFile();
bool IsLazarusLauncher(const std::string& Path);

// Finds installations for one discovery run; each source is one method.
class TFinder {
 public:
  explicit TFinder(TBuildList& Builds);
  ~TFinder();

  // Primitives.
  void SubFolders(const std::string& Folder, const std::string& Pattern,
                  std::vector<std::string>& List) const;
  void AddFolder(const std::string& Folder, const std::string& Args, const std::string& WorkDir,
                 const std::string& ConfigDir, const std::string& Name, const std::string& Id,
                 const std::string& Source);
  void AddExecutable(const std::string& Exe, const std::string& Args, const std::string& WorkDir,
                     const std::string& Name, const std::string& Id, const std::string& Source);
  void AddCompiler(const std::string& Compiler, const std::string& Source);
  void AddInstall(const std::string& Folder, const std::string& Source);
  void AddEach(const std::string& Folder, const std::string& Pattern, const std::string& Source);

  // Sources, in the order DiscoverBuilds runs them.
  void ByHand();
  void Saved();
  void ScanFolders();
  void Fpcupdeluxe();
  void StandardFolders();
  void Installer();
  void Launchers();
  void OnPath();
  void ConfigFolders();
  void Compilers();

  // Per-folder steps.
  void FpcupdeluxeSettings(const std::string& Folder);
  void FpcupdeluxeUnder(const std::string& Folder);
  void LaunchersIn(const std::string& Folder);
  void ConfigFolder(const std::string& Folder);
  void CompilersIn(const std::string& Folder);

 private:
  bool SeenHas(const std::string& key) const;
  void SeenAdd(const std::string& key);

  TBuildList& Builds;
  std::unordered_set<std::string> Seen;  // keys lower-cased: looked up without regard to case
};

// Every installation found on the machine, each once, in the order of the sources.
TBuildList DiscoverBuilds();

// ---- inventory ---------------------------------------------------------------------------

// One package an installation knows.
class TKnownPackage {
 public:
  std::string Name;
  std::string Version;
  std::string FileName;
  bool UserLink = false;
  bool InIDE = false;
  bool ShipsWithLazarus = false;
  bool InStore = false;
};
