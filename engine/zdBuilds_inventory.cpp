// The packages an installation already knows, read from its own configuration files.
#include <algorithm>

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
  }

  void AddLinkedPackage(const std::string& file, bool ships) {
    if (!FileExists(file)) return;
    for (const auto& p : list_)
      if (p->ShipsWithLazarus && SamePath(p->FileName, file)) return;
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
