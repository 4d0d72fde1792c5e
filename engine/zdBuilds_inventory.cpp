// The packages an installation already knows, read from its own configuration files.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/zdBuilds.h"

using namespace zdbs;

namespace {

// A malformed file ends the inventory with an error naming it.
void ReadXml(pugi::xml_document& doc, const std::string& file) {
  const std::string text = ReadText(file);
  const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
  if (!r) throw EPkgError(file + ": " + r.description());
}

std::string LinkPath(const std::string& text, const std::string& lazarusDir) {
  return AbsoluteFrom(ReplaceTextAscii(text, "$(LazarusDir)", lazarusDir), lazarusDir);
}

// ---- the packages of a Lazarus folder's own tree ---------------------------------------

// Lazarus finds its base packages (LazUtils, LCLBase, LCL, FCL, IDEIntf and
// the rest) in its own tree, with no global link; Debian ships no global
// links at all. A catalog package of such a name, linked by the user, would
// shadow it in every project.
constexpr const char* kTreeFolders[] = {"components", "lcl", "packager", "ide"};
// Deeper than any package of the tree lies; a loop of folders ends here.
constexpr int kTreeDepth = 8;

struct TTreePackage {
  std::string Name, Version, FileName;
};
using TTreePackages = std::vector<TTreePackage>;

void TreePackageFiles(const std::string& folder, int depth, std::vector<std::string>& files) {
  if (depth > kTreeDepth) return;
  for (const std::string& name : FolderNames(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st;
    // Linked folders are not followed: the tree is the folder's own.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      TreePackageFiles(path, depth + 1, files);
    } else if (name.size() > 4 && pas::sameText(name.substr(name.size() - 4), ".lpk") &&
               FileExists(path)) {
      files.push_back(path);
    }
  }
}

TTreePackages ReadTreePackages(const std::string& lazarusDir) {
  std::vector<std::string> files;
  for (const char* folder : kTreeFolders) TreePackageFiles(lazarusDir + "/" + folder, 0, files);
  std::sort(files.begin(), files.end());
  TTreePackages packages;
  for (const std::string& file : files) {
    pugi::xml_document doc;
    // A damaged file of the tree is no package Lazarus would find.
    try {
      ReadXml(doc, file);
    } catch (const EPkgError&) {
      continue;
    }
    const pugi::xml_node package = doc.document_element().child("Package");
    const std::string name = package ? XmlValue(package, "Name", "") : std::string();
    if (!name.empty()) packages.push_back({name, LpkVersion(package.child("Version")), file});
  }
  return packages;
}

// When the folder or one of its package folders last changed: an upgrade of
// Lazarus in place reads the tree again.
std::string TreeStamp(const std::string& lazarusDir) {
  std::vector<std::string> folders{lazarusDir};
  for (const char* folder : kTreeFolders) folders.push_back(lazarusDir + "/" + folder);
  std::string stamp;
  for (const std::string& folder : folders) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
      stamp += "-;";
      continue;
    }
    stamp += std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + ";";
  }
  return stamp;
}

// The tree is read once per Lazarus folder and kept beside the inventories
// made from it.
std::shared_ptr<const TTreePackages> TreePackages(const std::string& lazarusDir) {
  static std::mutex lock;
  static std::map<std::string, std::pair<std::string, std::shared_ptr<const TTreePackages>>> kept;
  const std::string folder = ExcludeTrailingSlash(ExpandFileName(lazarusDir));
  const std::string stamp = TreeStamp(folder);
  {
    const std::lock_guard<std::mutex> guard(lock);
    const auto it = kept.find(folder);
    if (it != kept.end() && it->second.first == stamp) return it->second.second;
  }
  auto read = std::make_shared<const TTreePackages>(ReadTreePackages(folder));
  const std::lock_guard<std::mutex> guard(lock);
  kept[folder] = {stamp, read};
  return read;
}

class Lister {
 public:
  Lister(const TBuild& build, TKnownPackageList& list) : b_(build), list_(list) {}

  void UserLinks() {
    const std::string file = b_.ConfigDir + "/packagefiles.xml";
    if (!FileExists(file)) return;
    pugi::xml_document doc;
    ReadXml(doc, file);
    for (pugi::xml_node child : Child(doc.document_element(), "UserPkgLinks").children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string name = XmlValue(child, "Name", "");
      if (name.empty()) continue;
      auto p = std::make_unique<TKnownPackage>();
      p->Name = name;
      p->Version = LpkVersion(child.child("Version"));
      p->UserLink = true;
      p->FileName = LinkPath(XmlValue(child, "Filename", ""), b_.LazarusDir);
      list_.push_back(std::move(p));
    }
  }

  void ShippedPackages() {
    const std::string folder = b_.LazarusDir + "/packager/globallinks";
    for (const std::string& name : FolderNames(folder)) {
      const std::string lpl = folder + "/" + name;
      if (!MatchesMask(name, "*.lpl") || !FileExists(lpl)) continue;
      AddLinkedPackage(LinkPath(TrimControls(ReadText(lpl)), b_.LazarusDir), true);
    }
    for (const TTreePackage& t : *TreePackages(b_.LazarusDir)) {
      if (Listed(t.FileName)) continue;
      auto p = std::make_unique<TKnownPackage>();
      p->Name = t.Name;
      p->Version = t.Version;
      p->FileName = t.FileName;
      p->ShipsWithLazarus = true;
      list_.push_back(std::move(p));
    }
  }

  // Asked for every package of the tree and every global link: a set of the
  // shipped packages' path keys, not a pass over the list each time (a
  // Lazarus tree holds hundreds of packages).
  bool Listed(const std::string& file) {
    for (; shippedSeen_ < list_.size(); ++shippedSeen_) {
      const TKnownPackage& p = *list_[shippedSeen_];
      if (p.ShipsWithLazarus && !p.FileName.empty()) shipped_.insert(SamePathKey(p.FileName));
    }
    return !file.empty() && shipped_.count(SamePathKey(file)) > 0;
  }

  void AddLinkedPackage(const std::string& file, bool ships) {
    if (!FileExists(file) || Listed(file)) return;
    pugi::xml_document doc;
    ReadXml(doc, file);
    const pugi::xml_node package = doc.document_element().child("Package");
    if (!package) return;
    auto p = std::make_unique<TKnownPackage>();
    p->Name = XmlValue(package, "Name", "");
    p->Version = LpkVersion(package.child("Version"));
    p->FileName = file;
    p->ShipsWithLazarus = ships;
    list_.push_back(std::move(p));
  }

  void OptionsIDEPackages() {
    const std::string file = b_.ConfigDir + "/miscellaneousoptions.xml";
    if (!FileExists(file)) return;
    pugi::xml_document doc;
    ReadXml(doc, file);
    const pugi::xml_node list =
        Child(doc.document_element(),
              "MiscellaneousOptions/BuildLazarusOptions/StaticAutoInstallPackages");
    for (pugi::xml_node child : list.children()) {
      const std::string value = Attr(child, "Value", "");
      if (!value.empty()) MarkInIDE(value);
    }
  }

  void GeneratedIDEPackages() {
    const std::string file = b_.ConfigDir + "/staticpackages.inc";
    if (!FileExists(file)) return;
    const std::string text = ReadText(file);
    size_t from = 0;
    while (from <= text.size()) {
      size_t end = text.find_first_of("\r\n", from);
      if (end == std::string::npos) end = text.size();
      MarkLine(text.substr(from, end - from));
      from = end + 1;
    }
  }

  void StorePackages(const std::string& storeRoot) {
    for (const auto& p : list_) {
      if (p->FileName.empty()) continue;
      std::string folder = ExtractFileDir(ExpandFileName(p->FileName));
      while (!folder.empty() && PathInside(storeRoot, folder)) {
        if (FileExists(folder + "/.tvk.json")) {
          p->InStore = true;
          break;
        }
        if (folder == "/") break;
        folder = ExtractFileDir(folder);
      }
    }
  }

 private:
  void MarkLine(const std::string& line) {
    std::string t = TrimControls(line);
    const size_t comment = t.find("//");
    if (comment != std::string::npos) t = TrimControls(t.substr(0, comment));
    if (!t.empty() && t.back() == ',') MarkInIDE(TrimControls(t.substr(0, t.size() - 1)));
    const std::string call = "RegisterPackage('";
    const size_t at = line.find(call);
    if (at != std::string::npos) {
      const size_t start = at + call.size();
      const size_t q = line.find('\'', start);
      if (q != std::string::npos) MarkInIDE(line.substr(start, q - start));
    }
  }

  void MarkInIDE(const std::string& name) {
    bool found = false;
    for (const auto& p : list_) {
      if (pas::sameText(p->Name, name)) {
        p->InIDE = true;
        found = true;
      }
    }
    if (!found && !name.empty()) {
      auto p = std::make_unique<TKnownPackage>();
      p->Name = name;
      p->InIDE = true;
      list_.push_back(std::move(p));
    }
  }

  const TBuild& b_;
  TKnownPackageList& list_;
  // The shipped packages' path keys, of the list's first shippedSeen_ rows.
  std::unordered_set<std::string> shipped_;
  size_t shippedSeen_ = 0;
};

}  // namespace

TKnownPackageList TBuild::Inventory(const std::string& StoreRoot) const {
  TKnownPackageList list;
  if (LazarusDir.empty()) {
    for (const char* name : {"FCL", "RTL"}) {
      auto p = std::make_unique<TKnownPackage>();
      p->Name = name;
      p->Version = FpcVersion;
      p->FileName = Compiler;
      p->ShipsWithLazarus = true;
      list.push_back(std::move(p));
    }
    return list;
  }
  Lister lister(*this, list);
  lister.UserLinks();
  lister.ShippedPackages();
  lister.OptionsIDEPackages();
  lister.GeneratedIDEPackages();
  lister.StorePackages(StoreRoot);
  return list;
}
