// Every change to a Lazarus installation goes through its lazbuild: one
// command line formed, logged, recorded in a plan and run, its failure turned
// into an ELazbuild, and a build result kept around one step.

#include "base/pasStrings.h"
#include "engine/zdBuilds.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

namespace json = boost::json;

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void TBroker::LazCommand(const TBuild& build, const std::string& action,
                         const std::string& fileName, bool dryRun, const std::string& widgetset) {
  std::vector<std::string> args{"--lazarusdir=" + build.LazarusDir, "--pcp=" + build.ConfigDir};
  if (!build.Compiler.empty()) args.push_back("--compiler=" + build.Compiler);
  if (!widgetset.empty()) args.push_back("--widgetset=" + widgetset);
  if (!action.empty()) args.push_back(action);
  if (!fileName.empty()) args.push_back(fileName);

  LogAs(lkCommand, CommandText(build.Lazbuild, args));
  if (Recorder) {
    json::value* commands = Recorder->if_contains("commands");
    if (!commands || !commands->is_array()) {
      Recorder->erase("commands");
      commands = &Recorder->emplace("commands", json::array()).first->value();
    }
    json::array line;
    line.reserve(args.size() + 1);
    line.emplace_back(build.Lazbuild);
    for (const std::string& a : args) line.emplace_back(a);
    commands->as_array().push_back(std::move(line));
  }
  if (dryRun) return;

  std::string pathPrefix;
  if (!build.Compiler.empty()) {
    const std::string folder = FolderOf(build.Compiler);
    if (!folder.empty() && zdbs::DirectoryExists(folder)) pathPrefix = folder;
  }
  TLogEvent onLine;
  if (StreamToolOutput) onLine = [this](const std::string& line) { ToolLine(line); };
  std::string output;
  int code = 0;
  std::string putBack;
  {
    // lazbuild rewrites these files in place: a full disk or a kill cuts
    // them short, and every link the user had in them becomes unreadable.
    TConfigKeeper keeper(build.ConfigDir, action.rfind("--build-ide", 0) == 0);
    code = RunCommand(build.Lazbuild, args, output, "", 0, pathPrefix, onLine);
    putBack = TrimControls(keeper.Restore(code != 0));
  }
  if (!putBack.empty()) LogAs(lkWarning, putBack);
  if (code == 0) {
    if (!putBack.empty()) throw ELazbuild(putBack, std::move(output));
    return;
  }
  if (AntivirusOutput(output)) {
    ELazbuild e(Text(rsLazbuildBlocked, {AntivirusName(), pas::extractFileName(fileName)}) +
                    AntivirusMore(),
                "");
    e.AntivirusHit = ahBlocked;
    throw e;
  }
  // The message first: the output then moves into the error, not copied.
  std::string message = StreamToolOutput ? Text(rsLazbuildFailedLine, {code, ToolFailure(output)})
                                         : Text(rsLazbuildFailedOutput, {code, "\n", output});
  if (!putBack.empty()) message += "\n" + putBack;
  throw ELazbuild(message, std::move(output));
}

std::string TBroker::PackageFile(const TCatalogPackage& package) const {
  std::string path = Store->EntryFolder(*package.Entry) + "/";
  if (!package.Path.empty()) path += NativePath(package.Path) + "/";
  return path + package.File;
}

void TBroker::Keep(const TCatalogPackage& package, const std::string& outcome,
                   const std::string& logText, const TBuild& build,
                   const TInstallOptions& options) {
  if (options.DryRun) return;
  // A result is kept for the sites; one that cannot be written (a full disk
  // most often) is told, and never takes the place of what lazbuild did:
  // its own failure, or a package that did compile.
  try {
    KeepResult(*package.Entry, package.Name, outcome, logText, build, options.Widgetset);
  } catch (const std::exception& notKept) {
    LogAs(lkWarning, Text(rsResultNotKept, {TrimControls(notKept.what())}));
    return;
  }
  ++KeptResults;
}

void TBroker::Step(const TBuild& build, const TCatalogPackage& package, const std::string& action,
                   const std::string& fileName, const std::string& successOutcome,
                   const std::string& failureOutcome, const TInstallOptions& options) {
  try {
    LazCommand(build, action, fileName, options.DryRun, options.Widgetset);
  } catch (const ELazbuild& e) {
    Keep(package, failureOutcome, e.Output, build, options);
    throw;
  }
  if (!successOutcome.empty()) Keep(package, successOutcome, "", build, options);
}
