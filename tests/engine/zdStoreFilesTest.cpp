/*
 * Turns small Lazarus package files into compiler search lines, review items and refusals, and
 * checks each against exact expected text. A typical test fills the fields of an Lpk, the fixture
 * writes its XML into a release folder of the test environment, and the engine function under test
 * reads that file back from disk. Results are appended to lists the test passes in, while refusals
 * arrive as EPkgError and are compared by their whole message, so a change of wording in the
 * engine needs the same change here. Further tests cover reading through a shared cache, expanding
 * path macros and searching a folder tree for package files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// An .lpk in the shape Lazarus writes, with the given pieces filled in.
struct Lpk {
  std::string name = "demo";
  // An empty string leaves its element out of the XML altogether, so a default Lpk describes a
  // package with no settings to review.
  std::string otherUnitFiles, includeFiles, unitOutput;
  std::string conditionals;  // written as the attribute text, entities and all
  std::string before, after, compilerPath, customOptions;
  // An empty name or file drops just that element; the Item around it is still written and
  // counted, which lets a test build a requirement without a name.
  std::vector<std::pair<std::string, std::string>> needs;  // name, default file
  std::string usage;                                       // raw elements inside UsageOptions
  std::string linking;  // raw elements inside CompilerOptions/Linking

  // Field values are pasted in unescaped. A test must therefore write quotes, line breaks and
  // control characters as entities such as &quot; or &#xA;, since a raw double quote would end the
  // attribute early.
  std::string Text() const {
    // Returns nothing for an empty value instead of an element with Value="", so tests exercise a
    // missing setting, not a blank one.
    auto value = [](const std::string& element, const std::string& v) {
      return v.empty() ? std::string() : "<" + element + " Value=\"" + v + "\"/>\n";
    };
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <Package Version=\"5\">\n";
    s += "    <Name Value=\"" + name + "\"/>\n    <Type Value=\"RunAndDesignTime\"/>\n";
    s += "    <CompilerOptions>\n      <Version Value=\"11\"/>\n      <SearchPaths>\n";
    s += value("OtherUnitFiles", otherUnitFiles) + value("IncludeFiles", includeFiles) +
         value("UnitOutputDirectory", unitOutput);
    s += "      </SearchPaths>\n";
    if (!linking.empty()) s += "      <Linking>\n" + linking + "      </Linking>\n";
    s += value("Conditionals", conditionals);
    s += "      <Other>\n";
    s += value("CustomOptions", customOptions) + value("CompilerPath", compilerPath);
    // The command sits one level deeper than the other settings, as a Command child, so the value
    // helper does not fit here.
    if (!before.empty())
      s += "<ExecuteBefore><Command Value=\"" + before + "\"/></ExecuteBefore>\n";
    if (!after.empty()) s += "<ExecuteAfter><Command Value=\"" + after + "\"/></ExecuteAfter>\n";
    s += "      </Other>\n    </CompilerOptions>\n";
    // Count and the Item numbers must agree: two needs give Count="2" with Item1 and Item2,
    // numbered from one.
    s += "    <RequiredPkgs Count=\"" + std::to_string(needs.size()) + "\">\n";
    int i = 0;
    for (const auto& [pkg, file] : needs) {
      ++i;
      s += "      <Item" + std::to_string(i) + ">\n" + value("PackageName", pkg) +
           value("DefaultFilename", file) + "      </Item" + std::to_string(i) + ">\n";
      // Puts a comment node among the Item elements, after the first, so a reader that takes each
      // child for a requirement would stumble in any test with needs.
      if (i == 1) s += "      <!-- a comment between requirements -->\n";
    }
    s += "    </RequiredPkgs>\n";
    if (!usage.empty()) s += "    <UsageOptions>\n" + usage + "    </UsageOptions>\n";
    s += "  </Package>\n</CONFIG>\n";
    return s;
  }
};

// Gives each test its own environment and one release folder in it. Tests that need another
// layout, such as a folder name with a space, build their paths from env_ directly.
class StoreFilesTest : public ::testing::Test {
 protected:
  std::string Release() const { return env_.Path("store/demo-1.0"); }
  // Creates the parent folders first, because ofstream does not. The temporary stream closes at
  // the end of its statement, so the file is complete on return, and a second call with the same
  // relative path replaces the earlier text.
  std::string Write(const Lpk& lpk, const std::string& relative = "demo.lpk") {
    std::string path = Release() + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << lpk.Text();
    return path;
  }
  // Runs a review and returns the refusal message, or "" when the package passes. An empty folder
  // argument stands for Release(), so a review without a folder cannot be tested through here.
  // Exceptions of types other than EPkgError escape and fail the test.
  std::string Refusal(const Lpk& lpk, const std::string& folder = "") {
    boost::json::array items;
    try {
      AddLpkReview(Write(lpk), "demo", folder.empty() ? Release() : folder, items);
    } catch (const EPkgError& e) {
      return e.what();
    }
    return "";
  }

  tvk_test::TestEnv env_;
};

TEST_F(StoreFilesTest, SearchPathsBecomeBareCompilerOptions) {
  Lpk lpk;
  // Five entries: a plain folder, one with target macros, a blank one, one under a macro with no
  // mapping, and one with a backslash. The blank entry must yield neither a line nor a problem.
  lpk.otherUnitFiles = "src;src/$(TargetCPU)-$(TargetOS); ;$(LazarusDir)/lcl;SRC\\sub";
  lpk.includeFiles = "inc;.";
  const std::string file = Write(lpk);
  std::vector<std::string> lines, problems;
  AddLpkPaths(file, Release(), lines, problems);
  const std::string r = Release();
  // The folder of the package file comes first, as unit and include path, though the file does not
  // list it. The "." of the include paths resolves to that same folder and adds no second -Fi
  // line. Target macros turn into $FPCCPU and $FPCOS, which the compiler fills in itself, and the
  // backslash becomes a slash while the case of SRC stays.
  EXPECT_EQ(lines, (std::vector<std::string>{"-Fu" + r, "-Fi" + r, "-Fu" + r + "/src",
                                             "-Fu" + r + "/src/$FPCCPU-$FPCOS",
                                             "-Fu" + r + "/SRC/sub", "-Fi" + r + "/inc"}));
  EXPECT_EQ(problems,
            (std::vector<std::string>{"Unmapped search path in " + file + ": $(LazarusDir)/lcl"}));

  // A second package of the same release with the same folders adds nothing new.
  Lpk second;
  // Relative paths start at the folder of the package file: from sub/other.lpk, "../src" is the
  // src folder of the release, which already has its line.
  second.otherUnitFiles = "../src";
  const std::string other = Write(second, "sub/other.lpk");
  // Starts from the first result, because duplicates are recognised against the lines already in
  // the list.
  std::vector<std::string> more = lines;
  AddLpkPaths(other, Release(), more, problems);
  EXPECT_EQ(more.size(), lines.size() + 2);  // sub as unit and include path only
  EXPECT_EQ(more[lines.size()], "-Fu" + r + "/sub");
}

TEST_F(StoreFilesTest, SearchPathRefusals) {
  // The last two paths decode to a double quote and a line break. Search paths are written one
  // option per line, so "src/a", a break and "-Fu/etc" would become two options if let through.
  struct Row {
    std::string path, message;
  } rows[] = {
      {"../shared", "Compiler search path leaves package folder: ../shared"},
      {"/usr/lib/fpc", "Compiler search path leaves package folder: /usr/lib/fpc"},
      {"src/a&quot;b", "Invalid compiler search path"},
      {"src/a&#xA;-Fu/etc", "Invalid compiler search path"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    Lpk lpk;
    lpk.otherUnitFiles = row.path;
    std::vector<std::string> lines, problems;
    try {
      AddLpkPaths(Write(lpk), Release(), lines, problems);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE();
    } catch (const EPkgError& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
}

// Free Pascal keeps quotes in configuration files as part of the path; only
// bare lines find the unit in a folder whose name has a space.
TEST_F(StoreFilesTest, RealCompilerFindsUnitsThroughTheWrittenLines) {
  if (access("/usr/bin/fpc", X_OK) != 0) GTEST_SKIP() << "no fpc";
  // The space in the folder name is the point of the test. It also rules out the Write helper,
  // which places files under demo-1.0.
  const std::string release = env_.Path("store/my pkg-1.0");
  fs::create_directories(release + "/src");
  std::ofstream(release + "/src/stored.pas")
      << "unit stored;\ninterface\nfunction Answer: Integer;\nimplementation\n"
         "function Answer: Integer; begin Answer := 42; end;\nend.\n";
  Lpk lpk;
  lpk.otherUnitFiles = "src";
  std::ofstream(release + "/demo.lpk") << lpk.Text();
  std::vector<std::string> lines, problems;
  AddLpkPaths(release + "/demo.lpk", release, lines, problems);

  const std::string work = env_.MakeDir("prog");
  std::ofstream(work + "/p.pas") << "program p;\nuses stored;\nbegin writeln(Answer); end.\n";
  // Compiles p.pas with the given lines as a configuration file, passed as @file, and returns the
  // exit code. Units and program both go to the out folder, away from the sources.
  auto compile = [&](const std::vector<std::string>& cfgLines) {
    std::string cfg;
    for (const auto& line : cfgLines) cfg += line + "\n";
    std::ofstream(work + "/fpc-units.cfg", std::ios::trunc) << cfg;
    // Emptied before each run, so a unit or program left by the first, successful compile cannot
    // help the second one.
    fs::remove_all(work + "/out");
    fs::create_directories(work + "/out");
    std::string output;
    return RunCommand("/usr/bin/fpc",
                      {"@" + work + "/fpc-units.cfg", "-FU" + work + "/out", "-FE" + work + "/out",
                       work + "/p.pas"},
                      output, work, 120000);
  };
  // Fatal on failure, because the next step runs the program this compile produces.
  ASSERT_EQ(compile(lines), 0);
  std::string output;
  ASSERT_EQ(RunCommand(work + "/out/p", {}, output), 0);
  EXPECT_EQ(output, "42\n");

  std::vector<std::string> quoted;
  // The first three characters are the option, -Fu or -Fi, and the rest is the path: -Fu/a b
  // becomes -Fu"/a b".
  for (const auto& line : lines) quoted.push_back(line.substr(0, 3) + "\"" + line.substr(3) + "\"");
  EXPECT_NE(compile(quoted), 0);
}

TEST_F(StoreFilesTest, ReviewListsBuildCommandsInOrder) {
  Lpk lpk;
  // The blanks around the command are there to be trimmed: the item must show "make gen".
  lpk.before = "  make gen  ";
  lpk.after = "strip lib/x";
  lpk.compilerPath = "/usr/local/bin/ppcx64";
  // The breaks and the tab are character references because an XML parser turns literal ones
  // inside an attribute into blanks. Build macros may span lines, so these must reach the review
  // text unchanged, including the carriage return.
  lpk.conditionals =
      "if TargetOS = &apos;win32&apos; then begin&#xA;  UsageCustomOptions += "
      "&apos;-dWIN&apos;;&#xA;&#x9;CustomOptions := &apos;-O2&apos;;&#xD;&#xA;end;";
  // The unit path -Fu../x points outside the package and still passes; the folder rule for options
  // here concerns where compiled files are written, as with -FU.
  lpk.customOptions = "-dRELEASE -Fu../x -FUlib/$(TargetCPU)";
  lpk.unitOutput = "lib/$(TargetCPU)-$(TargetOS)";
  // Neither the requirements nor the output folder produce an item. They stay inside the package
  // folder, so they pass without a trace in the review.
  lpk.needs = {{"LCL", ""}, {"helper", "sub/helper.lpk"}};
  lpk.usage =
      "<UnitPath Value=\"$(PkgOutDir)\"/><IncludePath Value=\"$(PkgDir)/inc\"/>"
      "<CustomOptions Value=\"-dUSES_DEMO\"/>";
  const std::string file = Write(lpk);
  boost::json::array items;
  AddLpkReview(file, "Demo", Release(), items);
  // Two commands, the compiler program, the build macros and two sets of options make six. A wrong
  // count stops the test before the items are indexed.
  ASSERT_EQ(items.size(), 6u);
  // Compares the members common to the items. The package name must be the one passed in, "Demo",
  // not the "demo" stored in the file.
  auto expectItem = [&](size_t i, const char* kind, const char* what, const std::string& text,
                        bool consent) {
    SCOPED_TRACE(i);
    const auto& o = items[i].as_object();
    EXPECT_EQ(o.at("kind").as_string(), kind);
    EXPECT_EQ(o.at("package").as_string(), "Demo");
    EXPECT_EQ(o.at("file").as_string(), file);
    EXPECT_EQ(o.at("what").as_string(), what);
    EXPECT_EQ(o.at("text").as_string(), text);
    EXPECT_EQ(o.at("consent").as_bool(), consent);
  };
  expectItem(0, "command", "build command run before compiling", "make gen", true);
  expectItem(1, "command", "build command run after compiling", "strip lib/x", true);
  expectItem(2, "compiler", "compiler program", "/usr/local/bin/ppcx64", true);
  expectItem(3, "conditionals", "build macros",
             "if TargetOS = 'win32' then begin\n  UsageCustomOptions += '-dWIN';\n\t"
             "CustomOptions := '-O2';\r\nend;",
             true);
  expectItem(4, "options", "compiler options", "-dRELEASE -Fu../x -FUlib/$(TargetCPU)", false);
  expectItem(5, "options", "compiler options passed to the packages that use it", "-dUSES_DEMO",
             false);
  // Members in their order; the command members only for command items.
  std::vector<std::string> keys;
  for (const auto& kv : items[0].as_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "package", "file", "what", "text", "consent",
                                            "when", "command"}));
  EXPECT_EQ(items[0].as_object().at("when").as_string(), "before");
  EXPECT_EQ(items[0].as_object().at("command").as_string(), "make gen");
  EXPECT_EQ(items[1].as_object().at("when").as_string(), "after");
  EXPECT_FALSE(items[2].as_object().contains("when"));
}

TEST_F(StoreFilesTest, ReviewSkipsTheDefaultCompilerAndEmptySettings) {
  // The macro for the default compiler is matched without regard to case or surrounding blanks.
  // The Lpk is otherwise empty, so any item found here would come from the compiler path.
  for (const char* path : {"$(CompPath)", "$(COMPPATH)", "  $(compPath) "}) {
    Lpk lpk;
    lpk.compilerPath = path;
    boost::json::array items;
    AddLpkReview(Write(lpk), "demo", Release(), items);
    EXPECT_TRUE(items.empty()) << path;
  }
}

TEST_F(StoreFilesTest, ReviewRefusals) {
  // Must equal the path that Write gives for its default name, since the messages quote it.
  const std::string file = Release() + "/demo.lpk";
  // Each row changes one setting of a fresh Lpk and names the complete message. Refusals quote the
  // setting as written, so "..\..\elsewhere" keeps its backslashes, while control characters
  // appear escaped: a tab as \t, a line break as \n, others as hex like \x1B.
  struct Row {
    std::function<void(Lpk&)> set;
    std::string message;  // empty: passes
  } rows[] = {
      {[](Lpk& l) { l.customOptions = "-dA @extra.cfg"; },
       "Refused: " + file +
           " has the compiler option @extra.cfg, which reads more options from a file."},
      {[](Lpk& l) { l.customOptions = "-FDbin"; },
       "Refused: " + file +
           " has the compiler option -FDbin, which names the folder or program of a tool the "
           "compiler runs."},
      {[](Lpk& l) { l.customOptions = "-e/tmp"; },
       "Refused: " + file +
           " has the compiler option -e/tmp, which names the folder or program of a tool the "
           "compiler runs."},
      {[](Lpk& l) { l.customOptions = "-XP/opt/cross-"; },
       "Refused: " + file +
           " has the compiler option -XP/opt/cross-, which names the folder or program of a tool "
           "the compiler runs."},
      {[](Lpk& l) { l.customOptions = "-oprog"; },
       "Refused: " + file +
           " has the compiler option -oprog, which names a file the compiler writes."},
      {[](Lpk& l) { l.customOptions = "-FWout.wpo"; },
       "Refused: " + file +
           " has the compiler option -FWout.wpo, which names a file the compiler writes."},
      {[](Lpk& l) { l.customOptions = "-FU../lib"; },
       "Refused: " + file +
           " has the compiler option -FU../lib, which writes compiled files outside the package "
           "folder."},
      {[](Lpk& l) { l.customOptions = "-FU$(LazarusDir)/x"; },
       "Refused: " + file +
           " has the compiler option -FU$(LazarusDir)/x, which writes compiled files outside the "
           "package folder."},
      {[](Lpk& l) { l.customOptions = "&quot;-FE/tmp/x y&quot;"; },
       "Refused: " + file +
           " has the compiler option -FE/tmp/x y, which writes compiled files outside the package "
           "folder."},
      {[](Lpk& l) { l.customOptions = "-FUlib/$(TargetCPU) -FE$(PkgOutDir)"; }, ""},
      {[](Lpk& l) { l.unitOutput = "lib/$(TargetCPU)-$(TargetOS)"; }, ""},
      {[](Lpk& l) { l.unitOutput = "$(PkgOutDir)"; }, ""},
      {[](Lpk& l) { l.unitOutput = "~/out"; },
       "Refused: " + file + " writes compiled files outside the package folder: ~/out"},
      {[](Lpk& l) { l.unitOutput = "..\\..\\elsewhere"; },
       "Refused: " + file + " writes compiled files outside the package folder: ..\\..\\elsewhere"},
      {[](Lpk& l) { l.unitOutput = "$(ConfDir)/units"; },
       "Refused: " + file + " writes compiled files outside the package folder: $(ConfDir)/units"},
      {[](Lpk& l) {
         // Seen from store/demo-1.0 this is store/other/other.lpk, a sibling of the release
         // folder, hence refused.
         l.needs = {{"other", "../other/other.lpk"}};
       },
       "Refused: " + file + " requires a package file outside its own folder: ../other/other.lpk"},
      {[](Lpk& l) {
         // A default file in a subfolder stays within the package and passes, although no such
         // file exists here.
         l.needs = {{"other", "sub/other.lpk"}};
       },
       ""},
      {[](Lpk& l) { l.before = "make&#x9;all"; },
       "Refused: the build command run before compiling in " + file +
           " holds control characters: make\\tall"},
      {[](Lpk& l) { l.after = "a&#xA;rm -rf ~"; },
       "Refused: the build command run after compiling in " + file +
           " holds control characters: a\\nrm -rf ~"},
      {[](Lpk& l) { l.compilerPath = "/bin/ppc&#x1b;[2J"; },
       "Refused: the compiler program in " + file + " holds control characters: /bin/ppc\\x1B[2J"},
      {[](Lpk& l) { l.conditionals = "x := 1;&#x7; y := 2;"; },
       "Refused: the build macros in " + file + " holds control characters: x := 1;\\x07 y := 2;"},
      {[](Lpk& l) { l.customOptions = "-dA&#xA;-dB"; },
       "Refused: the compiler options in " + file + " holds control characters: -dA\\n-dB"},
      // Usage options reach the packages that use this one.
      {[](Lpk& l) { l.usage = "<CustomOptions Value=\"-FU/tmp/evil\"/>"; },
       "Refused: " + file +
           " has the compiler option -FU/tmp/evil, which writes compiled files outside the package "
           "folder."},
      {[](Lpk& l) { l.usage = "<CustomOptions Value=\"@/etc/opts\"/>"; },
       "Refused: " + file +
           " has the compiler option @/etc/opts, which reads more options from a file."},
      {[](Lpk& l) { l.usage = "<UnitPath Value=\"$(PkgOutDir);../../other/lib\"/>"; },
       "Refused: " + file +
           " gives the packages that use it a search path outside its own folder: ../../other/lib"},
      {[](Lpk& l) { l.usage = "<IncludePath Value=\"$(PkgDir)/include;inc2\"/>"; }, ""},
  };
  for (const auto& row : rows) {
    // Names the row in a failure report; rows expected to pass have an empty message and can be
    // told apart only by their position.
    SCOPED_TRACE(row.message);
    Lpk lpk;
    row.set(lpk);
    EXPECT_EQ(Refusal(lpk), row.message);
  }
}

// Options that start another program or load code, however they are
// written: split by blanks, tabs and line breaks, quoted, glued to other -X
// letters, set by build macros or by the linker settings.
TEST_F(StoreFilesTest, OptionsThatRunProgramsAreRefusedHoweverWritten) {
  const std::string file = Release() + "/demo.lpk";
  const std::string tool = ", which names the folder or program of a tool the compiler runs.";
  const std::string linker =
      ", which hands options to the linker or names the program that starts the compiled one.";
  // Builds the message for an option found in the option or linker settings. The text is the
  // single offending option with its quotes removed, not the whole setting.
  const auto option = [&](const std::string& text, const std::string& why) {
    return "Refused: " + file + " has the compiler option " + text + why;
  };
  // Options set by build macros are reported with one common reason, whichever kind of option it
  // is.
  const auto macro = [&](const std::string& text) {
    return "Refused: the build macros in " + file + " set the compiler option " + text +
           ", which names a program or file the compiler or linker uses.";
  };
  struct Row {
    const char* what;
    std::function<void(Lpk&)> set;
    std::string message;  // empty: passes
  };
  // Option letters after -X can be combined, so in -XsP/tmp/x- the P still starts a tool prefix.
  // In -XMPascalMain the M takes the rest as its value, and that P must not count.
  const Row rows[] = {
      {"compiler folder", [](Lpk& l) { l.customOptions = "-O2 -Xp/tmp/evil"; },
       option("-Xp/tmp/evil", tool)},
      {"compiler suffix", [](Lpk& l) { l.customOptions = "-V3.3.1-evil"; },
       option("-V3.3.1-evil", tool)},
      {"linker options", [](Lpk& l) { l.customOptions = "-k--plugin=/tmp/evil.so"; },
       option("-k--plugin=/tmp/evil.so", linker)},
      {"dynamic linker", [](Lpk& l) { l.customOptions = "-FL/tmp/ld.so"; },
       option("-FL/tmp/ld.so", linker)},
      {"prefix after other -X letters", [](Lpk& l) { l.customOptions = "-XsP/tmp/x-"; },
       option("-XsP/tmp/x-", tool)},
      {"compiler folder after other -X letters", [](Lpk& l) { l.customOptions = "-Xtp/tmp"; },
       option("-Xtp/tmp", tool)},
      {"a value that merely holds P", [](Lpk& l) { l.customOptions = "-XMPascalMain -XLAc=d"; },
       ""},
      {"double quotes", [](Lpk& l) { l.customOptions = "&quot;-Xp/tmp/x y&quot;"; },
       option("-Xp/tmp/x y", tool)},
      {"single quotes", [](Lpk& l) { l.customOptions = "-dA '-k-T/tmp/x.ld'"; },
       option("-k-T/tmp/x.ld", linker)},
      // Read here as one quoted value, by Lazarus as an option of its own.
      {"behind an escaped quote",
       [](Lpk& l) { l.customOptions = "&quot;-dA\\&quot; -Xp/tmp/evil &quot;"; },
       option("-Xp/tmp/evil", tool)},
      {"after a line break", [](Lpk& l) { l.customOptions = "-dA&#xA;-Xp/tmp/x"; },
       option("-Xp/tmp/x", tool)},
      {"after a tab", [](Lpk& l) { l.usage = "<CustomOptions Value=\"-dA&#x9;-V9\"/>"; },
       option("-V9", tool)},
      {"usage options", [](Lpk& l) { l.usage = "<CustomOptions Value=\"-k-lc -dB\"/>"; },
       option("-k-lc", linker)},
      {"macros", [](Lpk& l) { l.conditionals = "CustomOptions += &apos;-Xp/tmp/evil&apos;;"; },
       macro("-Xp/tmp/evil")},
      {"macros over lines and tabs",
       [](Lpk& l) {
         // Here the option follows a blank inside the literal, and the statement is spread over a
         // line break and a tab.
         l.conditionals =
             "if TargetOS = &apos;linux&apos; then&#xA;&#x9;LinkerOptions += &apos; "
             "-k--plugin=x.so&apos;;";
       },
       macro("-k--plugin=x.so")},
      {"macros split in two literals",
       [](Lpk& l) {
         // Neither literal holds the whole option: '-X' and 'p/x' give -Xp/x only once joined, so
         // checking literals one at a time would miss it.
         l.conditionals = "CustomOptions += &apos;-dA&apos; + &apos;-X&apos; + &apos;p/x&apos;;";
       },
       macro("-Xp/x")},
      {"macros with a character constant",
       [](Lpk& l) { l.conditionals = "CustomOptions += &apos;-dA&apos;#9&apos;-V1&apos;;"; },
       macro("-V1")},
      {"macros behind a quote in a comment",
       [](Lpk& l) {
         // The apostrophes in "don't" and "it's" belong to comments. Taken for string quotes they
         // would swap what counts as inside and outside a literal, and -FL/x would go unseen.
         l.conditionals = "// don&apos;t&#xA;CustomOptions += &apos;-FL/x&apos;; { it&apos;s }";
       },
       macro("-FL/x")},
      {"macros that only define",
       [](Lpk& l) {
         // A row against refusing too much: "-Fu../x-kit" contains "-k" in the middle of a path,
         // which is not a linker option, and the comment again holds a lone apostrophe.
         l.conditionals =
             "// the user&apos;s choice&#xA;if TargetOS = &apos;win32&apos; then "
             "CustomOptions += &apos;-dWIN -O2 -Fu../x-kit&apos;;";
       },
       ""},
      {"linker options passed",
       [](Lpk& l) {
         // With PassLinkerOptions set, the linker text counts as if given through -k, so the
         // message shows the option with that prefix.
         l.linking =
             "<Options><PassLinkerOptions Value=\"True\"/>"
             "<LinkerOptions Value=\"--plugin=/tmp/evil.so\"/></Options>";
       },
       option("-k--plugin=/tmp/evil.so", linker)},
      {"linker options kept back",
       [](Lpk& l) {
         // The same linker text without PassLinkerOptions does not take effect and is not refused.
         l.linking = "<Options><LinkerOptions Value=\"--plugin=/tmp/evil.so\"/></Options>";
       },
       ""},
      {"usage linker options", [](Lpk& l) { l.usage = "<LinkerOptions Value=\"-lfoo\"/>"; },
       option("-k-lfoo", linker)},
      {"plain options", [](Lpk& l) { l.customOptions = "-O3 -Sd -vewn -dDEMO -Cg -gl"; }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Lpk lpk;
    row.set(lpk);
    // Forbidden options take precedence over control characters: "-dA", a line break and
    // "-Xp/tmp/x" is refused for the option, whereas "-dA", a break and "-dB" in ReviewRefusals is
    // refused for the break.
    EXPECT_EQ(Refusal(lpk), row.message);
  }
}

TEST_F(StoreFilesTest, ReviewWithoutAFolderChecksNoPaths) {
  Lpk lpk;
  // With a folder given, each of these four settings is refused, as the like rows of
  // ReviewRefusals show. An empty folder leaves nothing to measure paths against.
  lpk.unitOutput = "~/out";
  lpk.customOptions = "-FU../lib";
  lpk.needs = {{"other", "../other/other.lpk"}};
  lpk.usage = "<UnitPath Value=\"/elsewhere\"/>";
  boost::json::array items;
  AddLpkReview(Write(lpk), "demo", "", items);
  // The custom options remain as the one item; paths that would have been refused are not listed.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].as_object().at("kind").as_string(), "options");
  // Options refused by name still cannot hide control characters.
  lpk.customOptions = "@x&#x9;y";
  EXPECT_THROW(AddLpkReview(Write(lpk), "demo", "", items), EPkgError);
}

TEST_F(StoreFilesTest, ReadsNameRequirementsAndDefaultFiles) {
  Lpk lpk;
  lpk.name = "Demo&#x1b;Pkg";
  // Each entry differs in one way: no file, no name, blanks around the file, a repeated name with
  // an unknown macro, and a file outside the release.
  lpk.needs = {{"LCL", ""},
               {"", "x.lpk"},
               {"helper", " sub/helper.lpk "},
               {"LCL", "$(Unknown)/a.lpk"},
               {"up", "../up/up.lpk"}};
  const std::string file = Write(lpk);
  EXPECT_EQ(LpkName(file), "Demo\\x1BPkg");
  std::vector<std::string> names{"kept"};
  LpkRequires(file, names);
  // Names are appended after what the list held, in file order. The nameless requirement is
  // skipped, and the second LCL is kept, so a caller that wants distinct names must remove repeats
  // itself.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "LCL", "helper", "LCL", "up"}));
  std::vector<std::string> files;
  LpkDefaultFiles(file, files);
  // The nameless entry still supplies its file, while the one with an unknown macro is dropped.
  // Paths are resolved from the package folder, and "../up/up.lpk" is returned without complaint:
  // refusing such files is left to the review.
  EXPECT_EQ(files, (std::vector<std::string>{Release() + "/x.lpk", Release() + "/sub/helper.lpk",
                                             env_.Path("store/up/up.lpk")}));

  // Unclosed elements make this invalid XML, which throws. The next file is well formed but has no
  // package in it, and that merely gives an empty name.
  std::ofstream(Release() + "/broken.lpk") << "<CONFIG><Package>";
  EXPECT_THROW(LpkName(Release() + "/broken.lpk"), EPkgError);
  std::ofstream(Release() + "/none.lpk") << "<Other/>";
  EXPECT_EQ(LpkName(Release() + "/none.lpk"), "");
}

// A job reads each package file once: what it asks later comes from that
// read, and a refused file is refused again at every ask.
TEST_F(StoreFilesTest, AJobReadsEachPackageFileOnce) {
  Lpk lpk;
  lpk.name = "First";
  lpk.needs = {{"LCL", ""}};
  const std::string file = Write(lpk);
  const std::string broken = Release() + "/broken.lpk";
  std::ofstream(broken) << "<CONFIG><Package>";
  TLpkFiles lpks;
  // Bound as a reference, not a copy, because the address is compared further down to show that
  // the second ask returns the same object.
  const TLpkFile& read = lpks.Get(file);
  EXPECT_EQ(read.Name(), "First");
  lpk.name = "Second";
  lpk.needs = {};
  // Replaces the file on disk with another name and no requirements, so a fresh read could not be
  // mistaken for the cached one.
  Write(lpk);
  EXPECT_EQ(&lpks.Get(file), &read);
  EXPECT_EQ(lpks.Get(file).Name(), "First");
  std::vector<std::string> names;
  lpks.Get(file).Requires(names);
  EXPECT_EQ(names, std::vector<std::string>{"LCL"});
  EXPECT_EQ(LpkName(file), "Second");  // a read of its own sees the file as it is now
  for (int ask = 0; ask < 2; ++ask) EXPECT_THROW(lpks.Get(broken), ELpkUnreadable) << ask;
}

TEST_F(StoreFilesTest, ExpandLpkPathResolvesMacros) {
  const std::string pkg = "/s/pkg";
  // The output folder macro stands for lib inside the package, whatever the file itself sets.
  EXPECT_EQ(ExpandLpkPath("$(PkgOutDir)", pkg), "/s/pkg/lib");
  EXPECT_EQ(ExpandLpkPath("$(pkgdir)/../pkg/src", pkg), "/s/pkg/src");
  // Target macros become the placeholder "x", since their values are not known here. Names match
  // in any case, and the backslash turns into a slash.
  EXPECT_EQ(ExpandLpkPath("lib\\$(TargetCPU)-$(TARGETOS)-$(LCLWidgetType)", pkg),
            "/s/pkg/lib/x-x-x");
  EXPECT_EQ(ExpandLpkPath("$(FPCVer)/$(BuildMode)/$(SrcOS)/", pkg), "/s/pkg/x/x/x");
  // An empty result means the path cannot be resolved: an unknown macro, a stray dollar sign or a
  // leading "~". Callers must tell this apart from a usable path.
  EXPECT_EQ(ExpandLpkPath("$(LazarusDir)/lcl", pkg), "");
  EXPECT_EQ(ExpandLpkPath("a$b", pkg), "");
  EXPECT_EQ(ExpandLpkPath("~/x", pkg), "");
  // An absolute path comes back as it is, even outside the package, so success alone does not show
  // that a path lies within the folder.
  EXPECT_EQ(ExpandLpkPath("/abs/x", pkg), "/abs/x");
}

TEST_F(StoreFilesTest, FindPackageFilesWalksWithoutLinks) {
  const std::string top = env_.MakeDir("release");
  for (const char* f :
       {"pkg.lpk", "B/Pkg.LPK", "a/deeper/z.lpk", "a/notes.txt", "a/x.lpkg", "_extra.lpk"}) {
    // The extension matches in any case, so B/Pkg.LPK counts, but it must match whole: a/x.lpkg
    // does not.
    fs::create_directories(fs::path(top + "/" + f).parent_path());
    std::ofstream(top + "/" + f) << "<x/>";
  }
  const std::string elsewhere = env_.MakeDir("elsewhere");
  std::ofstream(elsewhere + "/linked.lpk") << "<x/>";
  // One link leads to a folder and one straight to a package file. Neither may add an entry, so
  // files outside the release stay out of the result.
  fs::create_symlink(elsewhere, top + "/linkdir");
  fs::create_symlink(elsewhere + "/linked.lpk", top + "/link.lpk");
  // An entry already in the list must stay in front. Sorting the whole list would move it to the
  // end, because "/" comes before "f".
  std::vector<std::string> files{"first"};
  FindPackageFiles(top, files);
  // A string list's order: letters fold to lower case, so "_" comes first.
  EXPECT_EQ(files, (std::vector<std::string>{"first", top + "/_extra.lpk", top + "/a/deeper/z.lpk",
                                             top + "/B/Pkg.LPK", top + "/pkg.lpk"}));

  std::string deep = top;
  // Built after the order check above. The chain is 41 folders deep and holds no package file, so
  // the depth alone must cause the refusal.
  for (int i = 0; i < 41; ++i) deep += "/d";
  fs::create_directories(deep);
  EXPECT_THROW(
      {
        try {
          FindPackageFiles(top, files);
        } catch (const EPkgError& e) {
          EXPECT_EQ(std::string(e.what()), "Folders nested too deeply in " + top);
          // Thrown again so that the surrounding EXPECT_THROW still sees it; the inner catch is
          // there to compare the message, which names the starting folder and not the deep one.
          throw;
        }
      },
      EPkgError);
}

}  // namespace
