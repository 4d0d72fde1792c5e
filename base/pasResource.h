// Resource strings: named message texts that a translation table can replace.
//
// The table is process-wide. It is loaded from a gettext .po file as Lazarus
// writes them, where an entry names its resource string in a "#:" reference or
// in msgctxt ("zdstrings.rsnosite"), and is read from any thread afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pas {

// A resource string is its identifier and its English text; the text shown is
// looked up through the translation table loaded at start-up.
struct ResString {
  std::string_view id;
  std::string_view text;
};

// The text of a resource string in the current language.
std::string LoadResString(const ResString& rs);

// The translation of a text known by an identifier: a resource string's name
// ("rsNoSite", or with its unit, "zdstrings.rsNoSite") or a form property path
// ("tzdwmainform.installbutton.caption"). The identifier is looked up first
// (ignoring letter case), then the English text as msgid; without a usable
// translation the English text is returned.
std::string Translate(std::string_view id, std::string_view text);

// Replaces the table with the entries of a .po file. Entries marked fuzzy, with
// an empty msgstr, or with plural forms are left out, as is the header. False,
// with the table unchanged, when the file cannot be read.
bool LoadTranslation(const std::string& path);

// Replaces the table with the parsed text of a .po file (what LoadTranslation
// does after reading it).
void LoadTranslationText(std::string_view poText);

// Picks the translation file for a language code such as "de_DE.UTF-8" in
// folder: <base>.de_DE.po, then <folder>/de_DE/<base>.po, then the same two
// for the language without its region ("de"). Returns the file loaded, or an
// empty text (and an empty table: English) when there is none or the code is
// not a plain language code.
std::string LoadTranslationForLanguage(const std::string& folder, std::string_view baseName,
                                       std::string_view language);

// Back to the English texts.
void ClearTranslation();

// The language code of the environment: LC_ALL, LC_MESSAGES, then LANG,
// without its encoding or modifier ("de_DE.UTF-8@euro" gives "de_DE"); empty
// for "C", "POSIX" or nothing set.
std::string SystemLanguage();

// The language asked for on the command line: "--lang xx", "--lang=xx" or
// "-l xx"; empty when none is given. The first argument (the program) is not
// looked at.
std::string LanguageFromArguments(const std::vector<std::string>& args);

}  // namespace pas
