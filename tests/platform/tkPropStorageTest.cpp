// window.ini through the property storage: raw values with commas and
// semicolons come back as written, unknown keys and other sections stay in
// place, and each write replaces the file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/TempFolder.h"
#include "platform/tkPropStorage.h"

namespace {

// Binary mode keeps the bytes as they are on disk, so line ends can be compared exactly. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowIni, ValuesRoundTripAsWritten) {
  tvktest::TempFolder folder;
  const std::string file = folder.file("window.ini");
  const std::pair<std::string, std::string> values[] = {
      {"Category", "Graphics, Images"},
      {"ToldGone", "a/b;c/d;"},
      {"PortfolioFile", "/home/u/my ;odd; folder/tvk.json"},
      {"Installation", " leading and trailing blanks "},
      {"Quoted", "\"in quotes\""},
      {"Empty", ""},
      {"Hash", "#not a comment"},
  };
  {
    // The inner block ends this storage before the next one opens the file, so the values checked
    // below come from disk and not from this object's memory.
    tk::IniPropStorage storage(file, "Window");
    for (const auto& [key, value] : values) storage.WriteString(key, value);
    storage.WriteInteger("Width96", 1180);
  }
  tk::IniPropStorage again(file, "Window");
  // The default "?" is none of the stored values, so the key Empty must be found with its empty
  // text; a lost key would answer "?" instead.
  for (const auto& [key, value] : values) EXPECT_EQ(again.ReadString(key, "?"), value) << key;
  EXPECT_EQ(again.ReadInteger("Width96", 0), 1180);
  EXPECT_EQ(again.ReadInteger("Missing", 370), 370);
  EXPECT_EQ(again.ReadString("category", "?"), "Graphics, Images");  // keys ignore case
  EXPECT_TRUE(again.ValueExists("EMPTY"));
  EXPECT_FALSE(again.ValueExists("Tested"));
  // Reading back through the same class could hide quoting that it adds and removes itself, so the
  // raw lines are checked too.
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("Category=Graphics, Images\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ToldGone=a/b;c/d;\n"), std::string::npos) << text;
}

TEST(WindowIni, UnknownKeysAndOtherSectionsStayInPlace) {
  tvktest::TempFolder folder;
  const std::string file = folder.write("window.ini",
                                        "; kept comment\n"
                                        "[Window]\n"
                                        "Future=kept value\n"
                                        "Sort=2\n"
                                        "\n"
                                        "[Sites]\n"
                                        "ZdwSitesForm_Height=700\n");
  tk::IniPropStorage window(file, "Window");
  tk::IniPropStorage sites(file, "Sites");
  EXPECT_EQ(window.ReadInteger("Sort", 0), 2);
  // A key already there changes on its own line, Sort=2 to Sort=3, while a new one goes after the
  // section's last key and before the blank line that precedes [Sites].
  window.WriteStrings({{"Sort", "3"}, {"Applications", "1"}});
  // The second storage read the file before the first wrote; its write keeps
  // what the first wrote.
  sites.WriteInteger(tk::IniPropStorage::FormKey("ZdwSitesForm", "Width"), 580);
  // Comparing the whole text also pins the comment, the blank line, the unknown key Future and the
  // form key, joined with an underscore as ZdwSitesForm_Width.
  EXPECT_EQ(ReadAll(file),
            "; kept comment\n"
            "[Window]\n"
            "Future=kept value\n"
            "Sort=3\n"
            "Applications=1\n"
            "\n"
            "[Sites]\n"
            "ZdwSitesForm_Height=700\n"
            "ZdwSitesForm_Width=580\n");
  // No temporary file is left beside it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(WindowIni, AMissingFileReadsAsEmptyAndAnUnwritableOneThrows) {
  tvktest::TempFolder folder;
  // The folder "none" is never created, so opening finds no file and writing has nowhere to put
  // one.
  tk::IniPropStorage storage(folder.file("none/window.ini"), "Window");
  EXPECT_EQ(storage.ReadString("Look", "auto"), "auto");
  EXPECT_THROW(storage.WriteString("Look", "dark"), std::runtime_error);
  // The failed write leaves no trace in memory either: "dark" is not returned, only the default.
  EXPECT_EQ(storage.ReadString("Look", "auto"), "auto");
}

}  // namespace
