// Package file inspection: finding .lpk files, reading their facts, compiler
// search paths for fpc-units.cfg and the build-command review.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/AsciiChars.h"
#include "base/Unicode.h"
#include "base/pasStringList.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "engine/zdStrings.h"

using namespace store_fs;

namespace {

// Replaces every occurrence of macro, in any ASCII case, by value.
std::string replaceMacro(std::string text, std::string_view macro, std::string_view value) {
  size_t at = 0;
  while (at + macro.size() <= text.size()) {
    if (pas::sameText(std::string_view(text).substr(at, macro.size()), macro)) {
      text.replace(at, macro.size(), value);
      at += value.size();
    } else {
      ++at;
    }
  }
  return text;
}

std::string backslashesToSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string folderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

// The ";"-separated parts of a value with outer blanks removed, empty ones
// skipped.
std::vector<std::string> pathParts(const std::string& value) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= value.size()) {
    size_t semi = value.find(';', at);
    if (semi == std::string::npos) semi = value.size();
    std::string part = TrimControls(std::string_view(value).substr(at, semi - at));
    if (!part.empty()) parts.push_back(std::move(part));
    at = semi + 1;
  }
  return parts;
}

}  // namespace

struct TLpkFile::Document {
  pugi::xml_document doc;
  pugi::xml_node root;
};

namespace {

void loadLpk(const std::string& lpk, TLpkFile::Document& out) {
  const std::string text = ReadText(lpk);
  // The default options normalise white space in attribute values as XML
  // says; character references (&#xA;) keep their line breaks. The document
  // type is kept as a node only so that it can be refused.
  const pugi::xml_parse_result result =
      out.doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype);
  std::string reason;
  if (!result)
    reason = std::string(result.description()) + " at byte " + std::to_string(result.offset);
  // Lazarus writes none, and Lazarus's own reader expands the entities one
  // declares, nested as deep as the file likes, before it looks at anything.
  for (pugi::xml_node node = out.doc.first_child(); result && node; node = node.next_sibling())
    if (node.type() == pugi::node_doctype) reason = pas::LoadResString(rsLpkDoctype);
  if (!reason.empty())
    throw ELpkUnreadable(EPkgError(rsLpkInvalid, {Printable(lpk, false), reason}).what(), reason);
  out.root = out.doc.document_element();
}

// Each element child of "Package/RequiredPkgs", in file order.
std::vector<pugi::xml_node> requirements(pugi::xml_node root) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child = Child(root, "Package/RequiredPkgs").first_child(); child;
       child = child.next_sibling())
    if (child.type() == pugi::node_element) out.push_back(child);
  return out;
}

void addPath(const std::string& lpk, const std::string& folder, const std::string& option,
             const std::string& written, std::vector<std::string>& lines,
             std::vector<std::string>& problems) {
  std::string value = backslashesToSlashes(written);
  value = replaceMacro(value, "$(TargetCPU)", "$FPCCPU");
  value = replaceMacro(value, "$(TargetOS)", "$FPCOS");
  if (value.find("$(") != std::string::npos) {
    problems.push_back(EPkgError(rsUnmappedSearchPath, {lpk, Printable(written, false)}).what());
    return;
  }
  if (value.find_first_of("\n\r\"") != std::string::npos) throw EPkgError(rsInvalidSearchPath);
  const std::string abs = AbsoluteFrom(value, folderOf(lpk));
  if (!PathInside(folder, abs)) throw EPkgError(rsSearchPathLeaves, {Printable(written, false)});
  // Free Pascal reads each configuration line as one option and keeps quotes
  // literally, so the path goes in bare (spaces and all).
  const std::string line = option + abs;
  for (const auto& have : lines)
    if (pas::sameText(have, line)) return;
  lines.push_back(line);
}

struct ReviewItem {
  const char* kind;
  const char* what;
  const pas::ResString& controls;
  bool consent;
  const char* when;  // command items only
};

const ReviewItem kBefore{"command", "build command run before compiling", rsControlsBefore, true,
                         "before"};
const ReviewItem kAfter{"command", "build command run after compiling", rsControlsAfter, true,
                        "after"};
const ReviewItem kCompiler{"compiler", "compiler program", rsControlsCompiler, true, nullptr};
const ReviewItem kMacros{"conditionals", "build macros", rsControlsMacros, true, nullptr};
const ReviewItem kOptions{"options", "compiler options", rsControlsOptions, false, nullptr};
const ReviewItem kUsageOptions{"options", "compiler options passed to the packages that use it",
                               rsControlsOptions, false, nullptr};

void addItem(const ReviewItem& item, const std::string& lpk, const std::string& package,
             const std::string& text, boost::json::array& items) {
  // Build macros are a script: real packages write them over several lines,
  // indented, so line breaks and tabs belong there. Every other setting is a
  // single line.
  bool controls;
  if (&item == &kMacros) {
    std::string lines = text;
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    controls = Printable(lines, true) != lines;
  } else {
    controls = HasControls(text);
  }
  if (controls) throw EPkgError(item.controls, {lpk, Printable(text, false)});
  boost::json::object o;
  o["kind"] = item.kind;
  o["package"] = package;
  o["file"] = lpk;
  o["what"] = item.what;
  o["text"] = text;
  o["consent"] = item.consent;
  if (item.when) {
    o["when"] = item.when;
    o["command"] = text;
  }
  items.push_back(std::move(o));
}

bool insideFolder(const std::string& folder, const std::string& value,
                  const std::string& packageFolder) {
  const std::string abs = ExpandLpkPath(value, packageFolder);
  return !abs.empty() && PathInside(folder, abs);
}

void walkPackages(const std::string& top, const std::string& path, int depth,
                  std::vector<std::string>& found) {
  if (depth > kStoreDepthLimit) throw EPkgError(rsFolderTooDeep, {top});
  for (const auto& item : ListFolderNoFollow(path)) {
    const std::string full = path + "/" + item.name;
    if (item.kind == FolderItem::Folder) {
      walkPackages(top, full, depth + 1, found);
    } else if (item.kind == FolderItem::File) {
      const size_t dot = item.name.find_last_of('.');
      if (dot != std::string::npos && pas::sameText(item.name.substr(dot), ".lpk"))
        found.push_back(full);
    }
  }
}

}  // namespace

void FindPackageFiles(const std::string& folder, std::vector<std::string>& files) {
  std::vector<std::string> found;
  walkPackages(folder, folder, 0, found);
  // A string list's order; names equal but for case keep the byte order
  // in which the walk met them.
  pas::StringList sorted(std::move(found));
  sorted.sort();
  files.insert(files.end(), sorted.begin(), sorted.end());
}

TLpkFile::TLpkFile(const std::string& lpk) : path_(lpk), doc_(std::make_unique<Document>()) {
  loadLpk(lpk, *doc_);
}

TLpkFile::~TLpkFile() = default;

const TLpkFile& TLpkFiles::Get(const std::string& lpk) {
  Read& read = files_[lpk];
  if (!read.file && !read.refusal) {
    try {
      read.file = std::make_unique<TLpkFile>(lpk);
    } catch (const ELpkUnreadable&) {
      read.refusal = std::current_exception();
    }
  }
  if (read.refusal) std::rethrow_exception(read.refusal);
  return *read.file;
}

std::string TLpkFile::Name() const {
  return Printable(XmlValue(doc_->root, "Package/Name", ""), false);
}

std::string LpkName(const std::string& lpk) {
  return TLpkFile(lpk).Name();
}

void TLpkFile::Requires(std::vector<std::string>& names) const {
  for (pugi::xml_node r : requirements(doc_->root)) {
    std::string name = XmlValue(r, "PackageName", "");
    if (!name.empty()) names.push_back(std::move(name));
  }
}

void LpkRequires(const std::string& lpk, std::vector<std::string>& names) {
  TLpkFile(lpk).Requires(names);
}

void TLpkFile::DefaultFiles(std::vector<std::string>& files) const {
  const std::string packageFolder = folderOf(path_);
  for (pugi::xml_node r : requirements(doc_->root)) {
    const std::string value = TrimControls(XmlValue(r, "DefaultFilename", ""));
    if (value.empty()) continue;
    std::string abs = ExpandLpkPath(value, packageFolder);
    if (!abs.empty()) files.push_back(std::move(abs));
  }
}

std::string ExpandLpkPath(const std::string& value, const std::string& packageFolder) {
  std::string text = backslashesToSlashes(value);
  text = replaceMacro(text, "$(PkgOutDir)", packageFolder + "/lib");
  text = replaceMacro(text, "$(PkgDir)", packageFolder);
  for (const char* macro :
       {"$(TargetCPU)", "$(TargetOS)", "$(FPCVer)", "$(LCLWidgetType)", "$(BuildMode)", "$(SrcOS)"})
    text = replaceMacro(text, macro, "x");
  if (text.find('$') != std::string::npos || (!text.empty() && text[0] == '~')) return "";
  return AbsoluteFrom(text, packageFolder);
}

void LpkDefaultFiles(const std::string& lpk, std::vector<std::string>& files) {
  TLpkFile(lpk).DefaultFiles(files);
}

void TLpkFile::AddPaths(const std::string& folder, std::vector<std::string>& lines,
                        std::vector<std::string>& problems) const {
  const std::string& lpk = path_;
  const pugi::xml_node paths = Child(doc_->root, "Package/CompilerOptions/SearchPaths");
  addPath(lpk, folder, "-Fu", ".", lines, problems);
  addPath(lpk, folder, "-Fi", ".", lines, problems);
  for (const auto& part : pathParts(XmlValue(paths, "OtherUnitFiles", "")))
    addPath(lpk, folder, "-Fu", part, lines, problems);
  for (const auto& part : pathParts(XmlValue(paths, "IncludeFiles", "")))
    addPath(lpk, folder, "-Fi", part, lines, problems);
}

namespace {

// Options by their start that make the compiler or the linker start another
// program, load code or read or write files of their own choosing; Free
// Pascal reads an option's value up to the option's end.
struct RefusedOption {
  std::string_view prefix;
  const pas::ResString& refusal;
};
const RefusedOption kRefusedOptions[] = {
    {"@", rsOptionReadsFile},
    // Utilities' folder, resource compiler, resource linker, binutils prefix,
    // executables' folder; the fpc driver's compiler folder and version.
    {"-FD", rsOptionToolFolder},
    {"-FC", rsOptionToolFolder},
    {"-FR", rsOptionToolFolder},
    {"-XP", rsOptionToolFolder},
    {"-Xp", rsOptionToolFolder},
    {"-e", rsOptionToolFolder},
    {"-V", rsOptionToolFolder},
    // Options for the linker (plugins, scripts, its own programs) and the
    // dynamic linker written into the program.
    {"-k", rsOptionLinker},
    {"-FL", rsOptionLinker},
    {"-o", rsOptionWritesFile},
    {"-Fe", rsOptionWritesFile},
    {"-FW", rsOptionWritesFile},
};

// The -X options take letters one after the other ("-XsP..." sets the
// binutils prefix as "-XP..." does); these take the rest as their value.
constexpr std::string_view kXValueLetters = "MRrL";
constexpr std::string_view kXProgramLetters = "Pp";

// The refusal of the option by its start, or null.
const pas::ResString* OptionRefusal(std::string_view arg) {
  for (const RefusedOption& r : kRefusedOptions)
    if (arg.substr(0, r.prefix.size()) == r.prefix) return &r.refusal;
  if (arg.substr(0, 2) == "-X") {
    for (const char letter : arg.substr(2)) {
      if (kXProgramLetters.find(letter) != std::string_view::npos) return &rsOptionToolFolder;
      if (kXValueLetters.find(letter) != std::string_view::npos) break;
    }
  }
  return nullptr;
}

bool OptionSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every place an option may begin however the text is split into options:
// its start and each "-" or "@" after a blank, a quote or a boundary given.
// Each is cut at the next blank or quote.
std::vector<std::string_view> OptionStarts(std::string_view text,
                                           const std::vector<size_t>& boundaries = {}) {
  std::vector<std::string_view> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-' && text[i] != '@') continue;
    const bool boundary = i == 0 || OptionSpace(text[i - 1]) || text[i - 1] == '"' ||
                          text[i - 1] == '\'' ||
                          std::find(boundaries.begin(), boundaries.end(), i) != boundaries.end();
    if (!boundary) continue;
    size_t end = i;
    while (end < text.size() && !OptionSpace(text[end]) && text[end] != '"' && text[end] != '\'')
      ++end;
    starts.push_back(text.substr(i, end - i));
  }
  return starts;
}

// The texts of the string literals of build macros, one after the other,
// with the character constants between them; where each literal begins.
// Comments are skipped, so a quote inside one starts no literal.
std::string MacroLiterals(std::string_view script, std::vector<size_t>& boundaries) {
  std::string out;
  size_t i = 0;
  const auto skipTo = [&](std::string_view end) {
    const size_t at = script.find(end, i);
    i = at == std::string_view::npos ? script.size() : at + end.size();
  };
  while (i < script.size()) {
    const char c = script[i];
    if (script.substr(i, 2) == "//") {
      skipTo("\n");
    } else if (c == '{') {
      skipTo("}");
    } else if (script.substr(i, 2) == "(*") {
      skipTo("*)");
    } else if (c == '\'') {
      boundaries.push_back(out.size());
      for (++i; i < script.size(); ++i) {
        if (script[i] != '\'') {
          out += script[i];
        } else if (i + 1 < script.size() && script[i + 1] == '\'') {
          out += '\'';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else if (c == '#') {
      // #9, #$0A: a character glued to the literals around it.
      size_t end = i + 1;
      const bool hex = end < script.size() && script[end] == '$';
      if (hex) ++end;
      uint32_t code = 0;
      while (end < script.size() &&
             (hex ? ascii::isHexDigit(script[end]) : ascii::isDigit(script[end]))) {
        code = std::min<uint32_t>(
            255, code * (hex ? 16 : 10) + static_cast<uint32_t>(ascii::hexValue(script[end])));
        ++end;
      }
      out += static_cast<char>(code);
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace

void CheckLpkOptions(const std::string& options, const std::string& packageFolder,
                     const std::string& folder, const std::string& lpk) {
  std::vector<std::string> args;
  SplitArguments(options, args);
  auto startsWith = [](const std::string& arg, std::string_view prefix) {
    return arg.compare(0, prefix.size(), prefix) == 0;
  };
  for (const auto& arg : args) {
    if (arg.empty()) continue;
    auto refuse = [&](const pas::ResString& rs) {
      throw EPkgError(rs, {lpk, Printable(arg, false)});
    };
    if (const pas::ResString* refusal = OptionRefusal(arg)) refuse(*refusal);
    if ((startsWith(arg, "-FU") || startsWith(arg, "-FE")) &&
        !insideFolder(folder, arg.substr(3), packageFolder))
      refuse(rsOptionOutputDir);
  }
  // Quotes and backslashes are read otherwise by other tools: an option
  // hidden inside what reads here as one quoted value is refused too.
  for (const std::string_view start : OptionStarts(options))
    if (const pas::ResString* refusal = OptionRefusal(start))
      throw EPkgError(*refusal, {lpk, Printable(start, false)});
}

void CheckLpkMacros(const std::string& script, const std::string& lpk) {
  std::vector<size_t> boundaries;
  const std::string literals = MacroLiterals(script, boundaries);
  for (const std::string_view start : OptionStarts(literals, boundaries))
    if (OptionRefusal(start)) throw EPkgError(rsMacrosOption, {lpk, Printable(start, false)});
}

void AddLpkPaths(const std::string& lpk, const std::string& folder, std::vector<std::string>& lines,
                 std::vector<std::string>& problems) {
  TLpkFile(lpk).AddPaths(folder, lines, problems);
}

void AddLpkReview(const std::string& lpk, const std::string& package, const std::string& folder,
                  boost::json::array& items) {
  TLpkFile(lpk).AddReview(package, folder, items);
}

void TLpkFile::AddReview(const std::string& package, const std::string& folder,
                         boost::json::array& items) const {
  const std::string& lpk = path_;
  const pugi::xml_node options = Child(doc_->root, "Package/CompilerOptions");
  const pugi::xml_node other = Child(options, "Other");
  const std::string packageFolder = folderOf(lpk);

  const std::string before = TrimControls(XmlValue(other, "ExecuteBefore/Command", ""));
  if (!before.empty()) addItem(kBefore, lpk, package, before, items);
  const std::string after = TrimControls(XmlValue(other, "ExecuteAfter/Command", ""));
  if (!after.empty()) addItem(kAfter, lpk, package, after, items);

  const std::string compiler = TrimControls(XmlValue(other, "CompilerPath", ""));
  if (!compiler.empty() && !pas::sameText(compiler, "$(CompPath)"))
    addItem(kCompiler, lpk, package, compiler, items);

  const std::string macros = TrimControls(XmlValue(options, "Conditionals", ""));
  if (!macros.empty()) {
    if (!folder.empty()) CheckLpkMacros(macros, lpk);
    addItem(kMacros, lpk, package, macros, items);
  }

  // Linker options reach the linker as -k options, the usage ones in every
  // project that uses the package.
  if (!folder.empty()) {
    const pugi::xml_node linking = Child(options, "Linking/Options");
    const std::string linker = TrimControls(XmlValue(linking, "LinkerOptions", ""));
    if (!linker.empty() && pas::sameText(XmlValue(linking, "PassLinkerOptions", ""), "True"))
      throw EPkgError(rsOptionLinker, {lpk, Printable("-k" + linker, false)});
    const std::string usageLinker =
        TrimControls(XmlValue(doc_->root, "Package/UsageOptions/LinkerOptions", ""));
    if (!usageLinker.empty())
      throw EPkgError(rsOptionLinker, {lpk, Printable("-k" + usageLinker, false)});
  }

  const std::string custom = TrimControls(XmlValue(other, "CustomOptions", ""));
  if (!custom.empty()) {
    if (!folder.empty()) CheckLpkOptions(custom, packageFolder, folder, lpk);
    addItem(kOptions, lpk, package, custom, items);
  }

  const std::string output = TrimControls(XmlValue(options, "SearchPaths/UnitOutputDirectory", ""));
  if (!output.empty() && !folder.empty() && !insideFolder(folder, output, packageFolder))
    throw EPkgError(rsRefusedOutputDir, {lpk, Printable(output, false)});

  for (pugi::xml_node r : requirements(doc_->root)) {
    const std::string file = TrimControls(XmlValue(r, "DefaultFilename", ""));
    if (!file.empty() && !folder.empty() && !insideFolder(folder, file, packageFolder))
      throw EPkgError(rsRefusedDefaultFile, {lpk, Printable(file, false)});
  }

  // Usage options reach every package that uses this one and the IDE build:
  // their custom options get the same checks, and their search paths must
  // stay in the package's own folder.
  const pugi::xml_node usage = Child(doc_->root, "Package/UsageOptions");
  const std::string usageCustom = TrimControls(XmlValue(usage, "CustomOptions", ""));
  if (!usageCustom.empty()) {
    if (!folder.empty()) CheckLpkOptions(usageCustom, packageFolder, folder, lpk);
    addItem(kUsageOptions, lpk, package, usageCustom, items);
  }
  if (!folder.empty()) {
    for (const char* key : {"UnitPath", "IncludePath", "ObjectPath", "LibraryPath", "SrcPath"}) {
      for (const auto& part : pathParts(XmlValue(usage, key, "")))
        if (!insideFolder(folder, part, packageFolder))
          throw EPkgError(rsRefusedUsagePath, {lpk, Printable(part, false)});
    }
  }
}

void ReadLpkPackages(const std::string& folder, TCatalogEntry& entry,
                     std::vector<std::string>* problems) {
  std::vector<std::string> files;
  FindPackageFiles(folder, files);
  for (const std::string& lpk : files) {
    std::string relative = lpk.substr(folder.size() + 1);
    try {
      auto package = std::make_unique<TCatalogPackage>();
      package->Entry = &entry;
      const size_t slash = relative.rfind('/');
      package->File = slash == std::string::npos ? relative : relative.substr(slash + 1);
      package->Path = slash == std::string::npos ? "" : relative.substr(0, slash);
      SafeRelative(package->Path, true);
      SafeComponent(package->File);
      TLpkFile::Document d;
      loadLpk(lpk, d);
      package->Name = XmlValue(d.root, "Package/Name", "");
      package->Version = LpkVersion(Child(d.root, "Package/Version"));
      const std::string type = pas::lowerCase(XmlValue(d.root, "Package/Type", ""));
      if (package->Name.empty() || HasControls(package->Name) ||
          uni::HasFormatCharacters(package->Name) ||
          package->Name.find_first_of("/\\") != std::string::npos)
        throw EPkgError(rsNoUsableName);
      (void)CompareVersions(package->Version, package->Version);
      package->Kind = type == "runanddesigntime" ? TPackageKind::RunAndDesignTime
                      : type == "designtime"     ? TPackageKind::DesignTime
                      : type == "runtimeonly"    ? TPackageKind::RunTimeOnly
                                                 : TPackageKind::RunTime;
      entry.Packages.push_back(std::move(package));
    } catch (const EPkgError& e) {
      if (problems)
        problems->push_back(Printable(relative, false) + ": " + Printable(e.what(), false));
    }
  }
}
