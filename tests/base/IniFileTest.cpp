/*
 * Checks pas::IniFile in two settings. The text tests build it with FromText and look at the
 * result through the read methods or Text(). The file tests open a path inside a TempFolder and
 * compare the bytes, the mode and the names left on disk. Reading rules come first, because the
 * writing tests lean on them: a written value counts as right when a second IniFile, parsed from
 * the produced text, gives it back. Each test builds its own objects, so the tests can run in any
 * order.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The order of lines matters here: "Count" must precede "count", and "[Build0]" must precede "[
// build0 ]", since the tests expect the first of each to win. A line added to [Settings] or
// [Desktop Entry] also changes the lists expected from ReadSection and ReadSectionValues.
const char* const kSample =
    "; settings of a launcher\n"
    "top=before any section\n"
    "[Settings]\n"
    "Count = 2\n"
    "count=99\n"
    "ScanRoots= /opt/a, \"/opt/with blank\"  \n"
    "\n"
    "[Build0]\n"
    "Name=\"Lazarus main\"\n"
    "Arguments=\"/a b/x\" --pcp=/c\n"
    "Hash=#not a comment ; nor this\n"
    "# Name=commented out\n"
    "no separator here\n"
    "=nameless\n"
    "Quote1='single'\n"
    "Quote2=\"\n"
    "Quote3=\"mixed'\n"
    "[ build0 ]\n"
    "Name=second section of the same name\n"
    "Extra=hidden\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Exec=lazarus-ide %F\n";

// Puts ";" after each name, so a folder holding one file gives "window.ini;". Directory iteration
// has no fixed order, so an exact comparison works only for a single entry; with more entries,
// search the result instead.
std::string filesIn(const fs::path& folder) {
  std::string names;
  for (const auto& e : fs::directory_iterator(folder)) names += e.path().filename().string() + ";";
  return names;
}

TEST(IniFile, ReadingRules) {
  const pas::IniFile ini = pas::IniFile::FromText(kSample);
  struct Case {
    const char *section, *key, *expected;
  };
  // "(default)" is the fallback handed to ReadString, so a row expecting it says that the key must
  // not be found.
  const Case cases[] = {
      {"Settings", "Count", "2"},                                // first duplicate key wins
      {"SETTINGS", "count", "2"},                                // names ignore case
      {"Settings", "ScanRoots", "/opt/a, \"/opt/with blank\""},  // trimmed
      {"Build0", "Name", "Lazarus main"},                        // one pair of quotes comes off
      {"Build0", "Arguments", "\"/a b/x\" --pcp=/c"},            // not matching at both ends
      {"Build0", "Hash", "#not a comment ; nor this"},           // no inline comments
      {"Build0", "# Name", "(default)"},                         // '#' lines are comments
      {"Build0", "Extra", "(default)"},                          // the second [build0] is not read
      {"Build0", "no separator here", "(default)"},
      {"Build0", "", "(default)"},
      {"Build0", "Quote1", "single"},
      {"Build0", "Quote2", "\""},
      {"Build0", "Quote3", "\"mixed'"},
      {"", "top", "(default)"},  // lines before any section belong to none
      {" Desktop Entry ", " Exec ", "lazarus-ide %F"},
      {"Missing", "Name", "(default)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.expected)
        << "[" << c.section << "] " << c.key;
  EXPECT_TRUE(ini.SectionExists("desktop entry"));
  // A section name has to match as a whole: "Desktop" is only the start of "Desktop Entry".
  EXPECT_FALSE(ini.SectionExists("Desktop"));
  EXPECT_TRUE(ini.ValueExists("build0", "QUOTE2"));
  EXPECT_FALSE(ini.ValueExists("build0", "Extra"));
  // Sections come in file order with the spelling of their first header. "[ build0 ]" equals
  // "Build0" once blanks and case are set aside, so it adds no fourth name.
  EXPECT_EQ(ini.ReadSections(), (Strings{"Settings", "Build0", "Desktop Entry"}));
  // The duplicate "count" is left out here too, in line with ReadString answering from the first
  // one.
  EXPECT_EQ(ini.ReadSection("settings"), (Strings{"Count", "ScanRoots"}));
  EXPECT_EQ(ini.ReadSection("nothing"), Strings{});
  EXPECT_EQ(ini.ReadSectionValues("Desktop Entry"),
            (Strings{"Type=Application", "Exec=lazarus-ide %F"}));
}

TEST(IniFile, LineBreaksAndByteOrderMark) {
  // Three line endings: CRLF after a byte order mark, CR alone, and LF mixed with CRLF. A CR left
  // on the line would make the value "v\r", and a mark left in place would keep the first line
  // from starting with "[".
  for (const char* text :
       {"\xEF\xBB\xBF[A]\r\nk=v\r\nn=1\r\n", "[A]\rk=v\rn=1", "[A]\nk=v\r\nn=1"}) {
    const pas::IniFile ini = pas::IniFile::FromText(text);
    EXPECT_EQ(ini.ReadString("a", "k", ""), "v") << text;
    EXPECT_EQ(ini.ReadInteger("a", "n", 0), 1) << text;
  }
  // The added line takes over the CRLF of the existing text, and the byte order mark is written
  // out again.
  pas::IniFile crlf = pas::IniFile::FromText("\xEF\xBB\xBF[A]\r\nk=v\r\n");
  crlf.WriteString("A", "n", "2");
  EXPECT_EQ(crlf.Text(), "\xEF\xBB\xBF[A]\r\nk=v\r\nn=2\r\n");
}

TEST(IniFile, IntegersAndBooleans) {
  const pas::IniFile ini = pas::IniFile::FromText(
      "[S]\nhex=$1F\nneg=-3\nbad=12x\nquoted=\"7\"\nbig=4294967297\nempty=\n"
      "t1=1\nt2=True\nt3=yes\nt4=ON\nf1=0\nf2=false\nf3=No\nf4=off\nodd=2\n");
  // "$" marks hexadecimal as in Pascal: $1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "neg", 0), -3);
  // The value has to be a number from end to end; "12x" yields the default 5, not 12.
  EXPECT_EQ(ini.ReadInteger("S", "bad", 5), 5);
  // The quotes come off before the conversion, just as they do in ReadString.
  EXPECT_EQ(ini.ReadInteger("S", "quoted", 0), 7);
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
  EXPECT_EQ(ini.ReadInteger("S", "big", 0), 1);  // Integer keeps the low 32 bits
  EXPECT_EQ(ini.ReadInteger("S", "empty", 9), 9);
  EXPECT_EQ(ini.ReadInteger("S", "missing", -1), -1);
  // The default is the opposite of the expected answer, so a word that is not recognised fails the
  // test instead of passing by way of the default.
  for (const char* k : {"t1", "t2", "t3", "t4"}) {
    EXPECT_TRUE(ini.ReadBool("S", k, false)) << k;
  }
  for (const char* k : {"f1", "f2", "f3", "f4"}) {
    EXPECT_FALSE(ini.ReadBool("S", k, true)) << k;
  }
  // "2" is neither a true nor a false word. Asking with both defaults shows that the default
  // decides, not the number being nonzero.
  EXPECT_TRUE(ini.ReadBool("S", "odd", true));
  EXPECT_FALSE(ini.ReadBool("S", "odd", false));
  EXPECT_TRUE(ini.ReadBool("S", "empty", true));
  EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

TEST(IniFile, WritingKeepsEverythingElse) {
  pas::IniFile ini = pas::IniFile::FromText(
      "; comment\n"
      "[Window]\n"
      "Left=10\n"
      "  # note\n"
      "STRANGE LINE\n"
      "\n"
      "[Sites]\n"
      "Height=700\n");
  ini.WriteString("window", "left", "20");      // rewritten in place, spelling kept
  // The new key lands below "STRANGE LINE" and above the blank line, so the gap before [Sites]
  // survives. Lines without a "=" still count as content here.
  ini.WriteInteger("Window", "Width96", 1180);  // added after the last content line
  ini.WriteBool("Window", "Applications", true);
  // Booleans are stored as 1 and 0, which ReadBool accepts back.
  ini.WriteBool("Sites", "Shown", false);
  ini.WriteString("Look", "Theme", "dark");  // new section after a blank line
  EXPECT_EQ(ini.Text(),
            "; comment\n"
            "[Window]\n"
            "Left=20\n"
            "  # note\n"
            "STRANGE LINE\n"
            "Width96=1180\n"
            "Applications=1\n"
            "\n"
            "[Sites]\n"
            "Height=700\n"
            "Shown=0\n"
            "\n"
            "[Look]\n"
            "Theme=dark\n");
  // With no text before it, a new section gets no blank line in front.
  pas::IniFile empty = pas::IniFile::FromText("");
  empty.WriteString("A", "k", "v");
  EXPECT_EQ(empty.Text(), "[A]\nk=v\n");
}

TEST(IniFile, WrittenValuesReadBackAsGiven) {
  // Reading trims blanks and takes off one matching pair of quotes, so " leading" or "\"quoted\""
  // would come back changed if stored bare. Only the value read back is checked, not the form in
  // which it is stored.
  const std::string values[] = {
      "plain", "",      " leading", "trailing\t",       "\"quoted\"",  "'single'",
      "\"",    "a;b#c", "=x=",      "\"/a b/x\" --pcp", "caf\xC3\xA9",
  };
  pas::IniFile ini = pas::IniFile::FromText("");
  for (size_t i = 0; i < std::size(values); ++i)
    ini.WriteString("S", "k" + std::to_string(i), values[i]);
  // Parses the produced text afresh, so the check covers what would reach a file and not just the
  // state held by ini.
  const pas::IniFile back = pas::IniFile::FromText(ini.Text());
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(back.ReadString("S", "k" + std::to_string(i), "?"), values[i]) << values[i];

  // A line break would start a line of its own, such as a forged section.
  ini.WriteString("S", "Category", "x\r\n[Window]\nInstallation=evil");
  const pas::IniFile forged = pas::IniFile::FromText(ini.Text());
  // Each CR or LF turns into one blank: "\r\n" gives two before "[Window]", the single "\n" gives
  // one after it.
  EXPECT_EQ(forged.ReadString("S", "Category", ""), "x  [Window] Installation=evil");
  EXPECT_FALSE(forged.SectionExists("Window"));
}

TEST(IniFile, NamesThatCannotBeWrittenAreRefused) {
  pas::IniFile ini = pas::IniFile::FromText("[S]\nk=v\n");
  const std::string before = ini.Text();
  struct Case {
    const char *section, *key;
  };
  // Each of these names would read back as something else: "a=b" would split at its "=", ";c" and
  // "#c" would be comments, "[x]" a section header, and a line break would cut the line in two.
  const Case cases[] = {{"", "k"},   {"  ", "k"}, {"a\nb", "k"}, {"S", ""},    {"S", "a=b"},
                        {"S", ";c"}, {"S", "#c"}, {"S", "[x]"},  {"S", "a\rb"}};
  for (const Case& c : cases)
    EXPECT_THROW(ini.WriteString(c.section, c.key, "v"), std::invalid_argument)
        << c.section << "/" << c.key;
  // Refusal has to come before any change to the text; nine failed writes leave it byte for byte
  // the same.
  EXPECT_EQ(ini.Text(), before);
}

TEST(IniFile, EraseSectionAndDeleteKey) {
  pas::IniFile ini =
      pas::IniFile::FromText("[A]\nk=1\nK=2\nj=3\n[B]\nx=1\n[a]\nk=hidden\n[C]\ny=2\n");
  // Both "k=1" and "K=2" must go. Removing just the first would let the duplicate step forward as
  // the value of k.
  ini.DeleteKey("a", "k");
  EXPECT_FALSE(ini.ValueExists("A", "k"));  // both lines of the first [A] are gone
  EXPECT_EQ(ini.ReadString("A", "j", ""), "3");
  // Deleting from a section that does not exist does nothing and does not throw.
  ini.DeleteKey("missing", "k");
  // Takes out the later "[a]" together with the first "[A]"; otherwise the hidden section would
  // become readable once the first is gone.
  ini.EraseSection("A");
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_EQ(ini.Text(), "[B]\nx=1\n[C]\ny=2\n");
}

TEST(IniFile, FilesAreReadAndReplacedAtomically) {
  tvktest::TempFolder tmp;
  const std::string path = tmp.write("window.ini", "; mine\n[Window]\nLeft=1\n");
  // Sets the mode explicitly, so the check below does not depend on the umask. A replaced file
  // must end up with 0640 again.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  {
    pas::IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 1);
    ini.WriteInteger("Window", "Left", 2);  // written at once
  }
  EXPECT_EQ(tvktest::TempFolder::read(path), "; mine\n[Window]\nLeft=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(filesIn(tmp.path()), "window.ini;");  // no temporary file left

  // A missing file reads as empty and is created on the first write.
  const std::string fresh = tmp.file("fresh.ini");
  pas::IniFile created(fresh);
  EXPECT_TRUE(created.ReadSections().empty());
  // From here on, writes change only the memory and set Dirty(); nothing appears on disk until
  // UpdateFile().
  created.SetCacheUpdates(true);
  created.WriteString("A", "k", "v");
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(created.Dirty());
  created.UpdateFile();
  EXPECT_FALSE(created.Dirty());
  EXPECT_EQ(tvktest::TempFolder::read(fresh), "[A]\nk=v\n");
}

TEST(IniFile, WritingThroughALinkKeepsTheLink) {
  tvktest::TempFolder tmp;
  const std::string real = tmp.write("real.ini", "[A]\nk=1\n");
  const std::string link = tmp.file("link.ini");
  fs::create_symlink(real, link);
  pas::IniFile ini(link);
  ini.WriteString("A", "k", "2");
  // Renaming a new file onto the link itself would replace the link and leave real.ini with k=1,
  // so the write has to go to the link's target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(tvktest::TempFolder::read(real), "[A]\nk=2\n");
}

TEST(IniFile, FailedWritesLeaveNothingBehind) {
  tvktest::TempFolder tmp;
  // The target is a folder: the rename fails after the temporary file was made.
  fs::create_directory(tmp.file("taken.ini"));
  // Opening works although the folder "gone" does not exist, as a missing file reads as empty. The
  // write is what throws, and the object stays dirty because the change is still unsaved.
  pas::IniFile target(tmp.file("gone/x.ini"));
  EXPECT_THROW(target.WriteString("A", "k", "v"), std::runtime_error);  // no such folder
  EXPECT_TRUE(target.Dirty());
  EXPECT_THROW(pas::IniFile(tmp.file("taken.ini")), std::runtime_error);  // not a file

  tmp.write("keep.ini", "[A]\nk=old\n");
  // Loads while keep.ini is still a file, then puts a folder of that name in its place. The file
  // "inside" keeps that folder from being empty, and it must survive the failed write.
  pas::IniFile keep(tmp.file("keep.ini"));
  fs::remove(tmp.file("keep.ini"));
  fs::create_directory(tmp.file("keep.ini"));
  tmp.write("keep.ini/inside", "x");
  EXPECT_THROW(keep.WriteString("A", "k", "new"), std::runtime_error);
  // Looks for a name containing ".keep.ini", with the leading dot, so the folder "keep.ini" itself
  // does not match.
  EXPECT_EQ(filesIn(tmp.path()).find(".keep.ini"), std::string::npos) << filesIn(tmp.path());
  EXPECT_EQ(tvktest::TempFolder::read(tmp.file("keep.ini/inside")), "x");
}

TEST(IniFile, OversizedFilesAreRefused) {
  tvktest::TempFolder tmp;
  const std::string path = tmp.write("big.ini", "");
  // 16 MiB is 16777216 bytes; one byte more is refused, while the exact size is accepted below.
  // Resizing fills the file with zero bytes, so no content has to be written.
  fs::resize_file(path, 16 * 1024 * 1024 + 1);
  // The braces are needed: as a statement, pas::IniFile(path) would declare a new variable named
  // path instead of opening the file.
  EXPECT_THROW(pas::IniFile{path}, std::runtime_error);
  fs::resize_file(path, 16 * 1024 * 1024);
  EXPECT_NO_THROW(pas::IniFile{path});
}

}  // namespace
