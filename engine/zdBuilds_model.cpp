// The installation model: identity, default widget set, configuration folders, which fpc.cfg
// a compiler reads and what a compiler's folder layout tells about it. Files only, no tools.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "engine/zdBuilds.h"

using namespace zdbs;

namespace {

// A value enclosed in the quote character loses it; doubled quotes inside stand for one.
std::string Dequoted(const std::string& s, char q) {
  // Text without the quote at both ends, or too short to hold a pair, comes back unchanged.
  if (s.size() < 2 || s.front() != q || s.back() != q) return s;
  std::string out;
  // Only the inside is copied: 'it''s' becomes it's. The i + 2 test keeps the closing quote from
  // being taken as the second of a pair.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out += s[i];
    if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) ++i;
  }
  return out;
}

// Each match overwrites the one before, so the last option offered wins; any other option leaves
// found and named alone.
void OfferOption(const std::string& option, const std::string& base, bool dequote,
                 std::string& found, bool& named) {
  std::string rest;
  // 6 and 22 are the lengths of the two prefixes.
  if (pas::startsText("--pcp=", option))
    rest = option.substr(6);
  else if (pas::startsText("--primary-config-path=", option))
    rest = option.substr(22);
  else
    return;
  // Single quotes go first, then double ones: '"/a"' becomes /a, while "'/a'" keeps its inner
  // quotes.
  if (dequote) rest = Dequoted(Dequoted(rest, '\''), '"');
  found = AbsoluteFrom(rest, base);
  named = true;
}

std::string ParentOf(const std::string& folder) {
  return ExtractFileDir(folder);
}

// The cast matters: a negative char passed to isalnum is undefined behaviour.
bool IsLetterOrDigit(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// version_nr, release_nr and patch_nr of a compiler's version.pas, joined with ".".
std::string VersionFromSource(const std::string& file) {
  std::string text;
  try {
    text = ReadText(file);
  } catch (const std::exception&) {
    return "";
  }
  std::string version;
  // Each name must be followed by a quoted single digit, so '3', '2' and '2' give 3.2.2. Anything
  // else gives an empty version rather than a partial one.
  for (const char* name : {"version_nr", "release_nr", "patch_nr"}) {
    const size_t at = text.find(name);
    if (at == std::string::npos) return "";
    const size_t q = text.find('\'', at);
    if (q == std::string::npos || q + 2 >= text.size()) return "";
    if (!std::isdigit(static_cast<unsigned char>(text[q + 1])) || text[q + 2] != '\'') return "";
    if (!version.empty()) version += '.';
    version += text[q + 1];
  }
  return version;
}

}  // namespace

// The configuration folder is part of the identity, so one Lazarus folder used with two
// configurations counts as two installations.
std::string TBuild::Identity() const {
  if (!LazarusDir.empty()) return LazarusDir + "|" + ConfigDir;
  return "fpc:" + Compiler;
}

std::string TBuild::DefaultWidgetSet() const {
  std::string os = pas::lowerCase(OS);
  // An unknown system is treated as darwin and so gets cocoa.
  if (os.empty()) os = "darwin";
  if (os.rfind("win", 0) == 0) return "win32";
  if (os == "darwin") return "cocoa";
  const std::string file = LazarusDir + "/components/lazutils/lazversion.pas";
  if (!LazarusDir.empty() && FileExists(file)) {
    const std::string text = ReadText(file);
    const size_t directive = text.find("{$IFNDEF WidgetSetDefined}");
    if (directive != std::string::npos) {
      // The first "lp" after the directive starts the name, which runs to the first character that
      // is no letter or digit: lpQt5 gives qt5. A bare "lp" falls through to gtk2.
      const size_t lp = text.find("lp", directive);
      if (lp != std::string::npos) {
        size_t end = lp + 2;
        while (end < text.size() && IsLetterOrDigit(text[end])) ++end;
        if (end > lp + 2) return pas::lowerCase(text.substr(lp + 2, end - lp - 2));
      }
    }
  }
  return "gtk2";
}

std::string DefaultLazarusConfig() {
  return UserHome() + ".lazarus";
}

std::string FollowLinks(const std::string& Path) {
  std::string cur = Path;
  // The limit ends a loop of links. A relative target counts from the folder of the link that
  // holds it.
  for (int i = 0; i < 32; ++i) {
    const std::string target = ReadLink(cur);
    if (target.empty()) break;
    cur = AbsoluteFrom(target, ExtractFileDir(cur));
  }
  return cur;
}

// The lines of lazarus.cfg are offered before the arguments, so an argument overrides the file.
// ConfigDir is left untouched when neither names a folder.
bool FindPrimaryConfig(const std::string& Exe, const std::string& Args, const std::string& ArgsBase,
                       std::string& ConfigDir) {
  std::string found;
  bool named = false;
  // Links are followed first, so lazarus.cfg is sought beside the real executable.
  const std::string cfgFolder = ExtractFileDir(FollowLinks(Exe));
  const std::string cfg = pas::includeTrailingPathDelimiter(cfgFolder) + "lazarus.cfg";
  if (FileExists(cfg)) {
    for (const std::string& line : SplitLines(ReadText(cfg)))
      if (!line.empty() && line[0] == '-')
        OfferOption(TrimControls(line), cfgFolder, true, found, named);
  }
  for (const std::string& arg : SplitArguments(Args))
    OfferOption(arg, ArgsBase, false, found, named);
  if (named) ConfigDir = found;
  return named;
}

std::string ConfigOf(const std::string& Exe, const std::string& Args, const std::string& ArgsBase) {
  std::string dir;
  if (FindPrimaryConfig(Exe, Args, ArgsBase, dir)) return dir;
  return DefaultLazarusConfig();
}

std::string CompilerConfigFile(const std::string& Compiler) {
  if (!FileExists(Compiler)) return "";
  const std::string compiler = ExpandFileName(Compiler);
  const std::string folder = ExtractFileDir(compiler);
  struct stat st;
  // A file this small may be a shell script that starts the compiler; the limit avoids reading a
  // whole binary.
  if (stat(compiler.c_str(), &st) == 0 && st.st_size <= 4096) {
    std::string text;
    try {
      text = ReadText(compiler);
    } catch (const std::exception&) {
      text.clear();
    }
    // With -n the compiler skips its default configuration, so the first word starting with @
    // names the file: "fpc -n @/opt/fpc.cfg" gives /opt/fpc.cfg. It is returned without a check
    // that it exists.
    if (text.rfind("#!", 0) == 0 && text.find(" -n ") != std::string::npos) {
      // Line ends become blanks, so a word at the end of a line is cut off cleanly.
      for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
      size_t from = 0;
      while (from <= text.size()) {
        size_t sp = text.find(' ', from);
        if (sp == std::string::npos) sp = text.size();
        const std::string piece = text.substr(from, sp - from);
        if (piece.size() > 1 && piece[0] == '@') return AbsoluteFrom(piece.substr(1), folder);
        from = sp + 1;
      }
    }
  }
  // Order matters, as the first existing file is returned. PPC_CONFIG_PATH, when set, replaces
  // both ../etc places, but /etc/fpc.cfg stays the last resort.
  std::vector<std::string> candidates{UserHome() + ".fpc.cfg"};
  const char* ppc = std::getenv("PPC_CONFIG_PATH");
  if (ppc) {
    candidates.push_back(pas::includeTrailingPathDelimiter(ppc) + "fpc.cfg");
  } else {
    candidates.push_back(
        ExpandFileName(pas::includeTrailingPathDelimiter(folder) + "../etc/fpc.cfg"));
    // For a linked compiler this is the etc folder near its target: /usr/bin/fpc leading to
    // /opt/fpc/bin/fpc gives /opt/fpc/etc/fpc.cfg.
    candidates.push_back(
        ExpandFileName(pas::includeTrailingPathDelimiter(ExtractFileDir(FollowLinks(compiler))) +
                       "../etc/fpc.cfg"));
  }
  candidates.push_back(SystemPath("/etc/fpc.cfg"));
  for (const std::string& c : candidates)
    if (FileExists(c)) return c;
  return "";
}

bool IsVersionName(const std::string& Text) {
  if (Text.empty() || Text.front() == '.' || Text.back() == '.') return false;
  int dots = 0;
  for (char c : Text) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  // At least one dot is needed, so 3.2 and 3.2.2 pass and a plain 3 does not.
  return dots >= 1 && dots <= 3;
}

void CompilerFromFiles(const std::string& Compiler, std::string& Version, std::string& CPU,
                       std::string& OS) {
  // Cleared first, so whatever the files do not tell comes back empty.
  Version.clear();
  CPU.clear();
  OS.clear();
  const std::string r = FollowLinks(ExpandFileName(Compiler));
  const std::string d = ExtractFileDir(r);
  const std::string l = pas::extractFileName(d);

  // A folder such as bin/x86_64-linux names both, split at its last dash: x86_64 and linux.
  const size_t dash = l.rfind('-');
  if (dash != std::string::npos && dash > 0 &&
      pas::sameText(pas::extractFileName(ParentOf(d)), "bin")) {
    CPU = pas::lowerCase(l.substr(0, dash));
    OS = pas::lowerCase(l.substr(dash + 1));
  }
  if (CPU.empty()) {
    std::string base = pas::lowerCase(pas::extractFileName(r));
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    // Otherwise the last three letters of a ppc name tell the processor, as in ppcx64; OS stays
    // empty then.
    if (base.rfind("ppc", 0) == 0 && base.size() >= 3) {
      const std::string end = base.substr(base.size() - 3);
      if (end == "x64")
        CPU = "x86_64";
      else if (end == "386")
        CPU = "i386";
      else if (end == "a64")
        CPU = "aarch64";
      else if (end == "arm")
        CPU = "arm";
    }
  }

  std::string f = d;
  // The compiler's own folder and three above it are tried, so 3.2.2/bin/x86_64-linux/fpc still
  // finds 3.2.2.
  for (int i = 0; i < 4; ++i) {
    if (IsVersionName(pas::extractFileName(f))) {
      Version = pas::extractFileName(f);
      return;
    }
    f = ParentOf(f);
  }
  for (const std::string& top : {ParentOf(d), ParentOf(ParentOf(d))}) {
    std::vector<std::string> versions;
    const std::string lib = pas::includeTrailingPathDelimiter(top) + "lib/fpc";
    for (const std::string& name : FolderNames(lib))
      if (IsVersionName(name) && DirectoryExists(lib + "/" + name)) versions.push_back(name);
    // Several version folders would leave open which one belongs to this compiler, so only a
    // single one counts.
    if (versions.size() == 1) {
      Version = versions[0];
      return;
    }
    for (const std::string& src :
         {pas::includeTrailingPathDelimiter(top) + "../fpcsrc/compiler/version.pas",
          pas::includeTrailingPathDelimiter(top) + "fpcsrc/compiler/version.pas"}) {
      // The first source file that exists decides for this folder; if no version can be read from
      // it, the next folder up is tried.
      if (FileExists(src)) {
        Version = VersionFromSource(src);
        break;
      }
    }
    if (!Version.empty()) return;
  }
}

std::string LpkVersion(pugi::xml_node Node) {
  std::string text;
  // An absent part counts as 0, so the text has four parts: Major 1 and Minor 2 alone give
  // 1.2.0.0.
  for (const char* part : {"Major", "Minor", "Release", "Build"}) {
    if (!text.empty()) text += '.';
    text += Attr(Node, part, "0");
  }
  return text;
}
