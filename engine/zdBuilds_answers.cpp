// Tool queries and the answers cache: a build is filled from files and kept answers first, and
// its tools are asked only when a caller needs their answers, once per build object.
#include <sys/stat.h>

#include <ctime>

#include "engine/zdBuilds.h"

using namespace zdbs;

namespace {

// Longer or control-laden answers are noise (a banner, a crash dump), never a version.
std::string Acceptable(const std::string& answer) {
  // The limit counts bytes. A refused answer becomes empty, which callers read as no answer:
  // AskBuild then saves no record for that tool.
  if (answer.size() > 60 || HasControls(answer)) return "";
  return answer;
}

// A path that still holds a macro names no file, so ReadBuildFiles and AskBuild neither test nor
// run such a compiler.
bool HoldsMacro(const std::string& s) {
  return s.find("$(") != std::string::npos;
}

// The folder of compiler target files beside an fpcupdeluxe Lazarus folder on this platform.
#if defined(__aarch64__)
#define TVK_HOST_CPU "aarch64"
#else
#define TVK_HOST_CPU "x86_64"
#endif
#if defined(__APPLE__)
constexpr const char* kHostTarget = TVK_HOST_CPU "-darwin";
#else
constexpr const char* kHostTarget = TVK_HOST_CPU "-linux";
#endif
#undef TVK_HOST_CPU

// A missing file, or one whose root is not an object, gives an empty object. An exception from the
// read passes through; both callers catch it.
boost::json::object ReadAnswers() {
  const std::string file = AnswersFile();
  if (!FileExists(file)) return {};
  boost::json::value v = ReadJSON(file);
  if (!v.is_object()) return {};
  return std::move(v.get_object());
}

std::string CompilerFromOptions(const TBuild& b, const std::string& options) {
  // A file that cannot be read is passed on; a malformed one names no compiler.
  const std::string text = ReadText(options);
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return "";
  std::string c =
      TrimControls(XmlValue(doc.document_element(), "EnvironmentOptions/CompilerFilename", ""));
  c = ReplaceTextAscii(c, "$(LazarusDir)", b.LazarusDir);
  // Tested first, so the search for fpc runs only when the option names the macro, in either case.
  if (pas::lowerCase(c).find("$(fpc)") != std::string::npos)
    c = ReplaceTextAscii(c, "$(FPC)", SearchPath("fpc"));
  // An unknown macro is handed back as it stands. The compiler is then not empty, so
  // ReadBuildFiles does not put another compiler in its place.
  if (c.empty() || HoldsMacro(c)) return c;
  // With the Lazarus folder /opt/laz, a plain "fpc" means /opt/laz/fpc when that file exists;
  // otherwise the name goes to SearchPath.
  if (c.find('/') != std::string::npos ||
      FileExists(pas::includeTrailingPathDelimiter(b.LazarusDir) + c))
    return AbsoluteFrom(c, b.LazarusDir);
  return SearchPath(c);
}

}  // namespace

std::string QueryTool(const std::string& Exe, const std::string& Arg, const std::string& Folder,
                      int64_t timeLimitMs) {
  std::string output, answer;
  try {
    // Output counts only with exit code 0; a failed run and an exception both end as an empty
    // answer.
    if (RunCommand(Exe, {Arg}, output, Folder, timeLimitMs) == 0) answer = TrimControls(output);
  } catch (const std::exception&) {
    answer.clear();
  }
  // The cut comes before the final check, which refuses control characters and would otherwise
  // throw away an answer followed by further lines.
  const size_t lf = answer.find('\n');
  if (lf != std::string::npos) answer = TrimControls(answer.substr(0, lf));
  return Acceptable(answer);
}

std::string AnswersFile() {
  return CacheRoot() + "/answers.json";
}

// The stamp is the size, a slash and the modification time in fourteen digits, so a replaced tool
// no longer matches its kept answers. Links are followed first, so the stamp is the target's. The
// time is local: after a change of time zone the tools are asked again.
std::string ExecutableStamp(const std::string& Exe) {
  const std::string path = FollowLinks(Exe);
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return "";
  std::tm local{};
  const std::time_t t = st.st_mtime;
  localtime_r(&t, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local);
  return std::to_string(static_cast<long long>(st.st_size)) + "/" + when;
}

std::string CachedAnswer(const std::string& Exe, const std::string& Name) {
  try {
    const boost::json::object answers = ReadAnswers();
    const auto* record = answers.if_contains(FollowLinks(Exe));
    if (!record || !record->is_object()) return "";
    const auto& r = record->get_object();
    const auto* stamp = r.if_contains("stamp");
    const std::string now = ExecutableStamp(Exe);
    // An empty stamp never matches. SaveAnswers can store one when the file has vanished, and two
    // empty stamps would otherwise pass as equal.
    if (!stamp || !stamp->is_string() || now.empty() || stamp->get_string() != now) return "";
    const auto* value = r.if_contains(Name);
    if (!value || !value->is_string()) return "";
    return Acceptable(std::string(value->get_string()));
  } catch (const std::exception&) {
    return "";
  }
}

// Replaces the whole record of the executable: a name left out of Pairs is forgotten. Answers that
// belong together must come in one call, as AskBuild does with version, CPU and OS.
void SaveAnswers(const std::string& Exe,
                 const std::vector<std::pair<std::string, std::string>>& Pairs) {
  // Taken before the read and held past the write, so records saved by another holder of the lock
  // in between are not overwritten.
  StateLock lock;
  boost::json::object answers;
  try {
    answers = ReadAnswers();
  } catch (const std::exception&) {
    answers = {};  // a damaged cache is simply replaced
  }
  const std::string key = FollowLinks(Exe);
  // Order-keeping erase: the other records stay where they are.
  answers.stable_erase(key);
  boost::json::object record;
  record["stamp"] = ExecutableStamp(Exe);
  for (const auto& [name, value] : Pairs) {
    record.stable_erase(name);
    record[name] = value;
  }
  answers[key] = std::move(record);
  WriteJSON(AnswersFile(), answers);
}

// Returns how many records name an executable that no longer exists. A dry run counts them without
// writing; a missing or damaged file gives 0 and stays as it is.
int PruneAnswers(bool DryRun) {
  StateLock lock;
  boost::json::object answers;
  try {
    if (!FileExists(AnswersFile())) return 0;
    boost::json::value v = ReadJSON(AnswersFile());
    if (!v.is_object()) return 0;
    answers = std::move(v.get_object());
  } catch (const std::exception&) {
    return 0;
  }
  std::vector<std::string> gone;
  for (auto it = answers.end(); it != answers.begin();) {
    --it;
    const std::string name(it->key());
    if (!FileExists(name)) gone.push_back(name);
  }
  if (!DryRun && !gone.empty()) {
    // Erased only after the walk, since erasing during it would invalidate the iterator.
    for (const auto& name : gone) answers.stable_erase(name);
    WriteJSON(AnswersFile(), answers);
  }
  return static_cast<int>(gone.size());
}

// Needs LazarusDir and ConfigDir set for a Lazarus installation, or Compiler for a bare one. It
// starts no tool through QueryTool, so versions may stay empty until AskBuild.
void ReadBuildFiles(TBuild& Build) {
  TBuild& b = Build;
  if (!b.LazarusDir.empty()) {
    b.Lazbuild = b.LazarusDir + "/lazbuild";
    for (const char* rel : {"/ide/packages/ideconfig/version.inc", "/ide/version.inc"}) {
      const std::string file = b.LazarusDir + rel;
      if (!FileExists(file)) continue;
      const std::string text = TrimControls(ReadText(file));
      const size_t q1 = text.find('\'');
      // A missing first quote carries over into q2, so one test covers both. A file holding '3.0'
      // gives 3.0; with no closing quote the next file is tried.
      const size_t q2 = q1 == std::string::npos ? q1 : text.find('\'', q1 + 1);
      if (q2 != std::string::npos) b.LazarusVersion = text.substr(q1 + 1, q2 - q1 - 1);
      if (!b.LazarusVersion.empty()) break;
    }
    if (b.LazarusVersion.empty() && FileExists(b.Lazbuild))
      b.LazarusVersion = CachedAnswer(b.Lazbuild, "version");
    const std::string options = b.ConfigDir + "/environmentoptions.xml";
    if (FileExists(options)) b.Compiler = CompilerFromOptions(b, options);
    // The configured compiler comes first, then the one beside the Lazarus folder, last the one
    // SearchPath finds. On x86_64 Linux, /home/u/dev/lazarus leads to
    // /home/u/dev/fpc/bin/x86_64-linux/fpc.
    if (b.Compiler.empty()) {
      const std::string beside = ExtractFileDir(ExcludeTrailingSlash(b.LazarusDir)) + "/fpc/bin/" +
                                 pas::lowerCase(kHostTarget) + "/fpc";
      if (FileExists(beside)) b.Compiler = beside;
    }
  }
  if (b.Compiler.empty()) b.Compiler = SearchPath("fpc");
  if (!b.Compiler.empty() && !HoldsMacro(b.Compiler) && FileExists(b.Compiler)) {
    b.FpcVersion = CachedAnswer(b.Compiler, "version");
    // The version decides for all three values: they come together from the kept record or
    // together from the files, never mixed.
    if (!b.FpcVersion.empty()) {
      b.CPU = CachedAnswer(b.Compiler, "cpu");
      b.OS = CachedAnswer(b.Compiler, "os");
    } else {
      CompilerFromFiles(b.Compiler, b.FpcVersion, b.CPU, b.OS);
    }
    b.FpcConfig = CompilerConfigFile(b.Compiler);
  }
}

void AskBuild(TBuild& Build) {
  TBuild& b = Build;
  if (b.Asked) return;
  // Set before the tools run, so one that fails or hangs is not asked again for this object. Up to
  // four queries may run, each with its own time limit.
  b.Asked = true;
  if (!b.LazarusDir.empty() && b.LazarusVersion.empty() && FileExists(b.Lazbuild)) {
    b.LazarusVersion = QueryTool(b.Lazbuild, "--version", b.LazarusDir);
    if (!b.LazarusVersion.empty()) SaveAnswers(b.Lazbuild, {{"version", b.LazarusVersion}});
  }
  // Asks whenever no version is kept, even if ReadBuildFiles read one from the folder layout: the
  // compiler's own answer replaces it. When the compiler gives none, the values from the files
  // stand.
  if (!b.Compiler.empty() && !HoldsMacro(b.Compiler) && FileExists(b.Compiler) &&
      CachedAnswer(b.Compiler, "version").empty()) {
    const std::string folder = ExtractFileDir(ExpandFileName(b.Compiler));
    const std::string version = QueryTool(b.Compiler, "-iV", folder);
    if (!version.empty()) {
      b.FpcVersion = version;
      b.CPU = QueryTool(b.Compiler, "-iTP", folder);
      b.OS = QueryTool(b.Compiler, "-iTO", folder);
      SaveAnswers(b.Compiler, {{"version", b.FpcVersion}, {"cpu", b.CPU}, {"os", b.OS}});
    }
  }
}
