// The Lazarus configuration files that lazbuild rewrites in place: copies
// kept around each run, so a run cut short (a full disk, a kill) never leaves
// the user's file worse than it was found.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdBuilds.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace {

constexpr char kKeptSuffix[] = ".tvk-kept";

bool EndsWithXml(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

std::function<int64_t(const std::string&)>& freeSpaceProbe() {
  static std::function<int64_t(const std::string&)> probe;
  return probe;
}

int64_t ConfigDiskSpace(const std::string& folder) {
  if (const auto& probe = freeSpaceProbe()) return probe(folder);
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

bool ConfigFileThere(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gone, or an XML file that no longer parses.
bool ConfigFileUnsound(const std::string& path) {
  return !ConfigFileThere(path) || (EndsWithXml(path) && !XmlFileFault(path).empty());
}

// Whether the file as it is now is broken against the copy kept of it.
bool KeptFileBroken(const std::string& path, const std::string& kept, bool runFailed) {
  if (ConfigFileUnsound(path)) return true;
  if (!runFailed) return false;
  try {
    return ReadText(path).size() < kept.size();
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

std::vector<std::string> LazarusConfigFiles(bool ideRebuild) {
  std::vector<std::string> names{"packagefiles.xml", "environmentoptions.xml",
                                 "miscellaneousoptions.xml"};
  if (ideRebuild) {
    names.emplace_back("idemake.cfg");
    names.emplace_back("staticpackages.inc");
  }
  return names;
}

std::string XmlFileFault(const std::string& path) {
  std::string text;
  try {
    text = ReadText(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (parsed) return {};
  return zdengine::Text(rsXmlFault,
                        {std::string(parsed.description()), static_cast<int64_t>(parsed.offset)});
}

void SetFreeSpaceProbe(std::function<int64_t(const std::string&)> probe) {
  freeSpaceProbe() = std::move(probe);
}

TConfigKeeper::TConfigKeeper(const std::string& configDir, bool ideRebuild)
    : configDir_(configDir) {
  for (const std::string& name : LazarusConfigFiles(ideRebuild)) {
    TKept kept;
    kept.file = configDir + "/" + name;
    kept.copy = configDir + "/." + name + kKeptSuffix;
    RecoverEarlierRun(kept);
    kept.existed = ConfigFileThere(kept.file);
    if (kept.existed) {
      try {
        kept.bytes = ReadText(kept.file);
      } catch (const std::exception&) {
        continue;  // what cannot be read cannot be kept, nor put back
      }
      // On the disk as well: it outlives a kill, and it goes back with a
      // rename, which needs no free space.
      try {
        WriteText(kept.copy, kept.bytes, false);
        kept.onDisk = true;
      } catch (const std::exception&) {
        kept.onDisk = false;
      }
    }
    kept_.push_back(std::move(kept));
  }
}

TConfigKeeper::~TConfigKeeper() {
  for (const TKept& kept : kept_)
    if (kept.onDisk) ::unlink(kept.copy.c_str());
}

void TConfigKeeper::RecoverEarlierRun(const TKept& kept) {
  if (!ConfigFileThere(kept.copy)) return;
  // A run killed before it could look at its work: the file goes back when
  // that run broke it.
  if (ConfigFileUnsound(kept.file))
    ::rename(kept.copy.c_str(), kept.file.c_str());
  else
    ::unlink(kept.copy.c_str());
}

std::string TConfigKeeper::Restore(bool runFailed) {
  std::string said;
  for (TKept& kept : kept_) {
    if (!kept.existed) {
      // A file the run made and left broken goes; where none was, none stays.
      if (ConfigFileThere(kept.file) && ConfigFileUnsound(kept.file)) {
        ::unlink(kept.file.c_str());
        said += Sentence(rsConfigBrokenRemoved, kept.file);
      }
      continue;
    }
    if (!KeptFileBroken(kept.file, kept.bytes, runFailed)) continue;
    bool back = false;
    if (kept.onDisk) {
      back = ::rename(kept.copy.c_str(), kept.file.c_str()) == 0;
      if (back) kept.onDisk = false;
    }
    if (!back) {
      try {
        WriteText(kept.file, kept.bytes, false);
        back = true;
      } catch (const std::exception&) {
        back = false;
      }
    }
    said += Sentence(back ? rsConfigPutBack : rsConfigNotPutBack, kept.file);
  }
  return said;
}

std::string TConfigKeeper::Sentence(const pas::ResString& what, const std::string& file) const {
  std::string text = zdengine::Text(what, {file});
  const int64_t space = ConfigDiskSpace(configDir_);
  if (space >= 0 && space < kFullBelowBytes) text += " " + zdengine::Text(rsDiskFull, {configDir_});
  return text + "\n";
}
