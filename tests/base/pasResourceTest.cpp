/*
 * Exercises the translation of resource strings from gettext .po text: loading a table, looking
 * texts up, and choosing the language and its file. A lookup tries the identifier first, then the
 * English text as msgid, and finally returns the English text itself. The loaded table is shared
 * by the whole program, so the fixture clears it around each test, and the tests load what they
 * need before looking anything up. The last test reads from several threads while the table is
 * being replaced.
 */
#include "base/pasResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/TempFolder.h"

namespace {

constexpr pas::ResString rsNoSite{"rsNoSite", "No site is configured."};
// The German text has the same identifier but a different msgid, so a translation can be found
// here only through the name.
constexpr pas::ResString rsRenamed{"rsRenamed", "The new English text."};
// The reverse case: the identifier does not occur in the German text, but the msgid "Done." does,
// under another name.
constexpr pas::ResString rsByText{"rsNotInFile", "Done."};
constexpr pas::ResString rsFuzzy{"rsFuzzy", "Fuzzy one"};
constexpr pas::ResString rsEmpty{"rsEmpty", "Untranslated"};
constexpr pas::ResString rsLines{"rsLines", "Line one\nsaid \"hi\"\\"};
constexpr pas::ResString rsContext{"rsContext", "Same text"};

// Shaped like the files Lazarus writes: lower-case "unit.name" references,
// msgctxt for texts that occur twice, continued strings.
const char* const kGermanPo =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "#: zdstrings.rsnosite\n"
    "msgid \"No site is configured.\"\n"
    "msgstr \"Keine Seite ist eingerichtet.\"\n"
    "\n"
    "#: zdstrings.rsrenamed\n"
    "msgid \"The old English text.\"\n"
    "msgstr \"Der Text nach Namen.\"\n"
    "\n"
    "#: zdstrings.rsother\n"
    "msgid \"Done.\"\n"
    "msgstr \"Fertig.\"\n"
    "\n"
    "#: zdstrings.rsfuzzy\n"
    "#, fuzzy, object-pascal-format\n"
    "msgid \"Fuzzy one\"\n"
    "msgstr \"Unsicher\"\n"
    "\n"
    "#: zdstrings.rsempty\n"
    "msgid \"Untranslated\"\n"
    "msgstr \"\"\n"
    "\n"
    "#: zdstrings.rslines\n"
    "msgid \"\"\n"
    "\"Line one\\n\"\n"
    "\"said \\\"hi\\\"\\\\\"\n"
    "msgstr \"\"\n"
    "\"Zeile eins\\n\"\n"
    "\"sagte \\\"hallo\\\"\\t\\101\\x42\"\n"
    "\n"
    "#: zdstrings.rscontext\n"
    "msgctxt \"zdstrings.rscontext\"\n"
    "msgid \"Same text\"\n"
    "msgstr \"Erster Kontext\"\n"
    "\n"
    "msgctxt \"zdwstrings.rswcontext\"\n"
    "msgid \"Same text\"\n"
    "msgstr \"Zweiter Kontext\"\n"
    "\n"
    "#: tzdwmainform.installbutton.caption\n"
    "msgid \"Install\"\n"
    "msgstr \"Installieren\"\n"
    "\n"
    "msgid \"file\"\n"
    "msgid_plural \"files\"\n"
    "msgstr[0] \"Datei\"\n"
    "msgstr[1] \"Dateien\"\n"
    "\n"
    "#~ msgid \"Gone\"\n"
    "#~ msgstr \"Weg\"\n";

// The table outlives a single test. Clearing it before and after keeps one test's German from
// leaking into another, and into tests outside this fixture.
class PasResource : public ::testing::Test {
 protected:
  void SetUp() override { pas::ClearTranslation(); }
  void TearDown() override { pas::ClearTranslation(); }
  tvktest::TempFolder tmp;
};

TEST_F(PasResource, EnglishWithoutATable) {
  EXPECT_EQ(pas::LoadResString(rsNoSite), "No site is configured.");
  // With no table and no identifier, the given text comes back unchanged.
  EXPECT_EQ(pas::Translate("", "x"), "x");
}

TEST_F(PasResource, LooksUpByIdentifierThenByText) {
  ASSERT_TRUE(pas::LoadTranslation(tmp.write("tovrik.de.po", kGermanPo)));
  EXPECT_EQ(pas::LoadResString(rsNoSite), "Keine Seite ist eingerichtet.");
  // The identifier wins even when the English text has changed since.
  EXPECT_EQ(pas::LoadResString(rsRenamed), "Der Text nach Namen.");
  // An identifier the file does not know falls back to the msgid.
  EXPECT_EQ(pas::LoadResString(rsByText), "Fertig.");
  // Unit-qualified identifiers and letter case do not matter.
  EXPECT_EQ(pas::Translate("ZDStrings.rsNoSite", "?"), "Keine Seite ist eingerichtet.");
  // A property path is matched as a whole with letter case ignored, and its last part alone does
  // not count as a name, as the next check shows. Otherwise the many captions would all share one
  // translation.
  EXPECT_EQ(pas::Translate("TZdwMainForm.InstallButton.Caption", "Install"), "Installieren");
  EXPECT_EQ(pas::Translate("caption", "Other"), "Other");  // no bare name for property paths
}

// Entries without a usable translation must act as if they were absent, so the English text comes
// back instead of an empty or doubtful one.
TEST_F(PasResource, SkipsFuzzyEmptyPluralObsoleteAndHeader) {
  ASSERT_TRUE(pas::LoadTranslation(tmp.write("tovrik.de.po", kGermanPo)));
  EXPECT_EQ(pas::LoadResString(rsFuzzy), "Fuzzy one");
  EXPECT_EQ(pas::LoadResString(rsEmpty), "Untranslated");
  EXPECT_EQ(pas::Translate("", "file"), "file");
  EXPECT_EQ(pas::Translate("", "Gone"), "Gone");
  // The header has an empty msgid, so an empty text would pull in the header's Content-Type line
  // if that entry were stored.
  EXPECT_EQ(pas::Translate("", ""), "");
}

TEST_F(PasResource, ContinuedStringsAndEscapes) {
  ASSERT_TRUE(pas::LoadTranslation(tmp.write("tovrik.de.po", kGermanPo)));
  // The reader sees \101 and \x42 as escapes, octal 101 and hexadecimal 42, which are the letters
  // A and B.
  EXPECT_EQ(pas::LoadResString(rsLines), "Zeile eins\nsagte \"hallo\"\tAB");
  // Found by its msgid, too, which proves the msgid was unescaped the same way.
  EXPECT_EQ(pas::Translate("", "Line one\nsaid \"hi\"\\"), "Zeile eins\nsagte \"hallo\"\tAB");
}

TEST_F(PasResource, ContextNamesTheIdentifier) {
  ASSERT_TRUE(pas::LoadTranslation(tmp.write("tovrik.de.po", kGermanPo)));
  EXPECT_EQ(pas::LoadResString(rsContext), "Erster Kontext");
  // The second entry has no "#:" line, so its msgctxt is the only source of the identifier. Both
  // entries share one msgid, and the name has to tell them apart.
  EXPECT_EQ(pas::Translate("rswContext", "Same text"), "Zweiter Kontext");
  EXPECT_EQ(pas::Translate("rsUnknown", "Same text"), "Erster Kontext");  // first msgid wins
}

// The same table is saved with a UTF-8 byte order mark and CR LF line ends. A carriage return left
// on a line would show up in the translated texts or spoil the parsing of quoted strings.
TEST_F(PasResource, CrLfAndByteOrderMark) {
  std::string crlf = "\xEF\xBB\xBF";
  for (const char* p = kGermanPo; *p; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  ASSERT_TRUE(pas::LoadTranslation(tmp.write("crlf.po", crlf)));
  EXPECT_EQ(pas::LoadResString(rsNoSite), "Keine Seite ist eingerichtet.");
  EXPECT_EQ(pas::LoadResString(rsLines), "Zeile eins\nsagte \"hallo\"\tAB");
}

// A load that fails returns false and keeps the earlier translation, whether the path is missing
// or names a folder.
TEST_F(PasResource, MissingFileLeavesTheTableAlone) {
  ASSERT_TRUE(pas::LoadTranslation(tmp.write("tovrik.de.po", kGermanPo)));
  EXPECT_FALSE(pas::LoadTranslation(tmp.file("nothing.po")));
  EXPECT_FALSE(pas::LoadTranslation(tmp.path().string()));  // a folder
  EXPECT_EQ(pas::LoadResString(rsNoSite), "Keine Seite ist eingerichtet.");
}

TEST_F(PasResource, MalformedTextNeverBreaksTheReader) {
  // Contains a missing closing quote, keywords without a string, a stray string, bad escapes and a
  // backslash as the very last character. The reader must get through all of it and still keep the
  // entries it can make sense of.
  pas::LoadTranslationText(
      "msgid \"a\nmsgstr \"b\\\n\"\"\"\nmsgid\nmsgstr\n\"stray\"\n#: x.y\nmsgid \"q\\x\"\n"
      "msgstr \"r\\777\"\nmsgid \"unterminated\nmsgstr \"end\\");
  EXPECT_EQ(pas::Translate("", "a"), "b\\");  // a backslash ending the line stands for itself
  // Octal 777 is 511, of which the low eight bits, 0xFF, remain. The entry is found by y, the part
  // after the dot in "#: x.y".
  EXPECT_EQ(pas::Translate("y", ""), std::string("r\xFF"));
  EXPECT_EQ(pas::Translate("", "unterminated"), "end\\");
  // \x without a hexadecimal digit after it yields a plain x, so the msgid reads "qx".
  EXPECT_EQ(pas::Translate("", "qx"), std::string("r\xFF"));
}

TEST_F(PasResource, PicksTheFileForALanguage) {
  const std::string folder = tmp.path().string();
  tmp.write("tovrik.de.po", "#: zdstrings.rsnosite\nmsgid \"x\"\nmsgstr \"de\"\n");
  tmp.write("pt_BR/tovrik.po", "#: zdstrings.rsnosite\nmsgid \"x\"\nmsgstr \"pt_BR\"\n");
  tmp.write("tovrik.fr_FR.po", "#: zdstrings.rsnosite\nmsgid \"x\"\nmsgstr \"fr_FR\"\n");
  tmp.write("tovrik.fr.po", "#: zdstrings.rsnosite\nmsgid \"x\"\nmsgstr \"fr\"\n");
  // Its name fits neither the tovrik.<language>.po pattern nor the language folder pattern, and no
  // row may end up with its text.
  tmp.write("evil.po", "#: zdstrings.rsnosite\nmsgid \"x\"\nmsgstr \"evil\"\n");

  struct Case {
    const char* language;
    const char* file;  // relative to the folder, "" for none
    const char* text;
  };
  // The encoding and the @ modifier are dropped, and the full language_COUNTRY form is tried
  // before the bare language. So fr_FR gets its own file, while fr_CA@euro falls back to fr. Names
  // with path separators select nothing.
  const Case cases[] = {
      {"de_DE.UTF-8", "tovrik.de.po", "de"},
      {"de", "tovrik.de.po", "de"},
      {"fr_FR", "tovrik.fr_FR.po", "fr_FR"},
      {"fr_CA@euro", "tovrik.fr.po", "fr"},
      {"pt_BR", "pt_BR/tovrik.po", "pt_BR"},
      {"it_IT", "", "No site is configured."},
      {"", "", "No site is configured."},
      {"../evil", "", "No site is configured."},
      {"x/../../evil", "", "No site is configured."},
  };
  for (const Case& c : cases) {
    // Every row starts from a loaded table. When no file fits, the call must return an empty path
    // and also drop this table, so that English appears and not "stale". This differs from
    // LoadTranslation, which keeps the old table on failure.
    pas::LoadTranslationText("#: zdstrings.rsnosite\nmsgid \"x\"\nmsgstr \"stale\"\n");
    const std::string expected = *c.file ? folder + "/" + c.file : "";
    EXPECT_EQ(pas::LoadTranslationForLanguage(folder, "tovrik", c.language), expected)
        << c.language;
    EXPECT_EQ(pas::LoadResString(rsNoSite), c.text) << c.language;
  }
}

TEST_F(PasResource, LanguageFromEnvironmentAndArguments) {
  struct EnvCase {
    const char *lcAll, *lcMessages, *lang, *expected;
  };
  // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty value counts as not set. C and
  // POSIX name no language, so they give an empty result.
  const EnvCase envCases[] = {
      {"", "", "de_DE.UTF-8", "de_DE"},
      {"", "fr_FR@euro", "de_DE", "fr_FR"},
      {"nl_NL", "fr_FR", "de_DE", "nl_NL"},
      {"", "", "C.UTF-8", ""},
      {"", "", "POSIX", ""},
      {"", "", "", ""},
  };
  for (const EnvCase& c : envCases) {
    // These variables belong to the whole process and stay set after the test; the last row leaves
    // all three empty.
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LC_MESSAGES", c.lcMessages, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(pas::SystemLanguage(), c.expected) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
  using Args = std::vector<std::string>;
  // Both spellings of the long option and the short one are accepted, also after unrelated
  // options. An option with no value behind it gives an empty language.
  EXPECT_EQ(pas::LanguageFromArguments(Args{"tovrik", "--lang", "de"}), "de");
  EXPECT_EQ(pas::LanguageFromArguments(Args{"tovrik", "--lang=pt_BR"}), "pt_BR");
  EXPECT_EQ(pas::LanguageFromArguments(Args{"tovrik", "-x", "-l", "fr"}), "fr");
  EXPECT_EQ(pas::LanguageFromArguments(Args{"tovrik", "-l"}), "");
  EXPECT_EQ(pas::LanguageFromArguments(Args{"-l", "de"}), "");  // the program name is skipped
  EXPECT_EQ(pas::LanguageFromArguments(Args{"tovrik"}), "");
}

// Four readers look up one string while this thread alternately loads and clears the table 200
// times. Either language is a valid answer at any moment, so only a third text, such as one from a
// half-replaced table, counts as bad.
TEST_F(PasResource, ReadersSeeWholeTablesWhileOneLoads) {
  const std::string german = tmp.write("de.po", kGermanPo);
  std::atomic<bool> stop{false};
  // Atomic because the four readers may increment it at the same time.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string s = pas::LoadResString(rsNoSite);
        if (s != "No site is configured." && s != "Keine Seite ist eingerichtet.") ++bad;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    if (i % 2 == 0) {
      ASSERT_TRUE(pas::LoadTranslation(german));
    } else {
      pas::ClearTranslation();
    }
  }
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
