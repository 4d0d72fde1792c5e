// Language names of code blocks and the scanning rules of each language.
#include <span>
#include <string>
#include <string_view>

#include "Drimble/DrimCode.h"
#include "base/pasStrings.h"

namespace {

// The blanks at both ends matter: InList searches for the name with a blank on each side, so a
// form at the edge of the string would not be found without them.
struct Alias {
  const char* canonical;
  const char* forms;  // blank-delimited, a blank at both ends
};

// The first row that lists the name wins. A name found in no row passes through unchanged, so
// canonical names need no entry for themselves. "c" is left out of the C++ row and stays "c",
// which the rule tables know by that name. Plain-text names map to "markdown", which is not
// coloured.
const Alias kAliases[] = {
    {"pascal", " pas pp dpr lpr inc delphi objectpascal object-pascal fpc lazarus "},
    {"cpp", " c++ cxx cc hpp h cpp "},
    {"csharp", " cs c# "},
    {"javascript", " js jsx mjs node "},
    {"typescript", " ts tsx "},
    {"python", " py "},
    {"ruby", " rb "},
    {"shell", " sh bash zsh shell console terminal "},
    {"yaml", " yml "},
    {"go", " golang "},
    {"rust", " rs "},
    {"kotlin", " kt kts "},
    {"html", " xml svg xhtml htm "},
    {"css", " scss less "},
    {"ini", " conf cfg toml dosini "},
    {"diff", " patch udiff "},
    {"markdown", " md text txt plain plaintext none "},
};

// Serves both unnamed code and languages no table knows. Both ignore case, so the words must be in
// lower case to be found. As in the other lists, each piece of the literal ends with a blank;
// without it the last word would fuse with the first word of the next piece.
const char* const kGeneric =
    " abstract and array as begin bool boolean break byte case catch char class const "
    "constructor continue def default define defer del delete do done double elif else elseif "
    "elsif end endif ensure enum except exit export extends false final finally fi float fn for "
    "foreach from func function global goto if implements import in include inherited init "
    "inline instanceof int integer interface is lambda let library local long match module "
    "namespace new next nil none not null nullptr object of or override package pass print "
    "private procedure program protected public raise range record register repeat require "
    "return select self set shared short signed sizeof static string struct super switch "
    "template then this throw to true try type typedef undef union unless unsigned until use "
    "using var virtual void when where while with yield ";
// Lower case throughout, because Pascal is matched with IgnoreCase and Scanner lowers the word
// from the code before its second lookup.
const char* const kPascal =
    " and array asm begin case class const constructor destructor div do downto else end except "
    "exports false file finally for function goto if implementation in inherited initialization "
    "interface is label library mod nil not object of on operator or out overload override "
    "packed procedure program property raise record repeat resourcestring self set shl shr "
    "string then threadvar to true try type unit until uses var virtual while with xor ";
const char* const kJson = " true false null ";
// Python is matched with its case, so "None" is a keyword and "none" is not.
const char* const kPython =
    " False None True and as assert async await break class cls continue def del elif else "
    "except finally for from global if import in is lambda nonlocal not or pass raise return "
    "self try while with yield ";
// "defined?" is listed with its question mark; Scanner keeps a trailing mark only for words listed
// that way.
const char* const kRuby =
    " alias and begin break case class def defined? do else elsif end ensure false for if in "
    "module next nil not or redo rescue retry return self super then true undef unless until "
    "when while yield ";
// Shared by shell and PowerShell through ShellLike.
const char* const kShell =
    " case do done elif else esac exit export fi for function if in local read readonly return "
    "select shift source then time until while ";
// SQL ignores case, so "SELECT" is found through "select".
const char* const kSql =
    " add all alter and as asc between by case cast column commit constraint count create cross "
    "default delete desc distinct drop else end exists foreign from full group having in index "
    "inner insert into is join key left like limit max min not null offset on or order outer "
    "primary references right rollback select set sum table then union unique update values view "
    "when where with ";
const char* const kLua =
    " and break do else elseif end false for function goto if in local nil not or repeat return "
    "then true until while ";
const char* const kHaskell =
    " case class data deriving do else if import in instance let module newtype of then type "
    "where ";
const char* const kCpp =
    " auto bool break case catch char class const constexpr continue default delete do double "
    "else enum explicit extern false float for friend goto if inline int long namespace new "
    "nullptr operator private protected public register return short signed sizeof static struct "
    "switch template this throw true try typedef typename union unsigned using virtual void "
    "volatile while ";
const char* const kCsharp =
    " abstract as async await base bool break byte case catch char checked class const continue "
    "decimal default delegate do double else enum event explicit extern false finally fixed "
    "float for foreach get goto if implicit in int interface internal is lock long namespace new "
    "null object operator out override params private protected public readonly ref return "
    "sealed set short sizeof static string struct switch this throw true try typeof uint ulong "
    "ushort using var virtual void while yield ";
// Shared by Java, Kotlin, Scala, Groovy, Dart and Swift, so a word added here is coloured in all
// six.
const char* const kJava =
    " abstract assert boolean break byte case catch char class const continue default do double "
    "else enum extends false final finally float for if implements import instanceof int "
    "interface long native new null package private protected public record return short static "
    "strictfp super switch synchronized this throw throws transient true try var void volatile "
    "while ";
const char* const kJavascript =
    " as async await break case catch class const continue debugger default delete do else enum "
    "export extends false finally for from function get if implements import in instanceof "
    "interface let new null of private protected public readonly return set static super switch "
    "this throw true try type typeof undefined var void while yield ";
const char* const kGo =
    " break case chan const continue default defer else fallthrough false for func go goto if "
    "import interface iota map nil package range return select struct switch true type var ";
const char* const kRust =
    " as async await break const continue crate dyn else enum extern false fn for if impl in let "
    "loop match mod move mut pub ref return self static struct super trait true type unsafe use "
    "where while ";
const char* const kPhp =
    " abstract and array as break case catch class clone const continue declare default do echo "
    "else elseif empty enum extends final finally fn for foreach function global if implements "
    "include instanceof interface isset list match namespace new null or print private protected "
    "public require return static switch throw trait true try unset use var while yield false ";

// Each character of these strings is a quote of its own. They are objects with constructors at
// namespace scope, so RulesFor should not be called from the static initialisation of another
// source file: the order between files is not fixed.
const std::string kDq = "\"";
const std::string kDqApos = "\"'";
const std::string kDqAposTick = "\"'`";

// How one language's rules differ from its family's. A rule table row names
// its languages blank-delimited with a blank at both ends; "" names the
// empty language, nullptr every language.
using RuleStep = void (*)(TDrimCodeRules& r);

// The step changes rules that the family has already filled in, so it sets only what differs.
struct LanguageRules {
  const char* names;
  RuleStep step;
};

// A family of languages that share most rules; the first member that names
// the language refines them.
struct FamilyRules {
  const char* names;
  RuleStep step;
  // A member is reached only through its family, so a language named in a member row has to be in
  // the family's names too. A row added here alone would have no effect.
  std::span<const LanguageRules> members;
};

// The null test must come first because the next line reads through the pointer. The empty name
// needs its own case, since InList finds it in no list.
bool Names(const char* names, std::string_view Name) {
  if (!names) return true;
  if (!names[0]) return Name.empty();
  return DrimCode::InList(Name, names);
}

// The base of the last family, and so also of languages that no table names.
void CLike(TDrimCodeRules& r) {
  r.LineComment = "//";
  r.BlockOpen = "/*";
  r.BlockClose = "*/";
  r.Quotes = kDqApos;
  r.BackslashEscapes = true;
}

// Adds the backtick to the quotes. The "#" comment and the backslash escapes come from the family
// step, which has run before.
void ShellLike(TDrimCodeRules& r) {
  r.Keywords = kShell;
  r.Quotes = kDqAposTick;
}

const LanguageRules kMlMembers[] = {
    {" fsharp ", [](TDrimCodeRules& r) { r.LineComment = "//"; }},
};

const LanguageRules kCssMembers[] = {
    {" stylus ", [](TDrimCodeRules& r) { r.LineComment = "//"; }},
};

// Languages of the family without a row here, such as yaml or perl, keep "#" comments, both quotes
// and backslash escapes, and have no keywords.
const LanguageRules kHashMembers[] = {
    {" python ",
     [](TDrimCodeRules& r) {
       r.Keywords = kPython;
       // Besides triple quotes, this flag turns on prefixed strings such as f'...' in Scanner.
       r.TripleQuotes = true;
       // Colours decorators such as "@property" as keywords.
       r.Annotations = true;
     }},
    {" ruby ", [](TDrimCodeRules& r) { r.Keywords = kRuby; }},
    {" shell ", ShellLike},
    {" powershell ",
     [](TDrimCodeRules& r) {
       // Called first, so that the block comment is added on top of the shell rules.
       ShellLike(r);
       r.BlockOpen = "<#";
       r.BlockClose = "#>";
     }},
    {" julia ",
     [](TDrimCodeRules& r) {
       // The opener begins with the line comment "#". It still works because Scanner tries block
       // comments before line comments; Nim's "#[" depends on the same order.
       r.BlockOpen = "#=";
       r.BlockClose = "=#";
     }},
    {" nim ",
     [](TDrimCodeRules& r) {
       r.BlockOpen = "#[";
       r.BlockClose = "]#";
     }},
    {" ini properties desktop ", [](TDrimCodeRules& r) { r.LineComment2 = ";"; }},
    {" hcl terraform ", [](TDrimCodeRules& r) { r.LineComment2 = "//"; }},
};

const LanguageRules kPercentMembers[] = {
    {" matlab octave ",
     [](TDrimCodeRules& r) {
       // Also begins with the family's line comment, "%", and relies on blocks being tried first.
       r.BlockOpen = "%{";
       r.BlockClose = "%}";
     }},
};

const LanguageRules kDashMembers[] = {
    {" sql ",
     [](TDrimCodeRules& r) {
       r.BlockOpen = "/*";
       r.BlockClose = "*/";
       // In SQL a quote is escaped by doubling it and a backslash is an ordinary character. The
       // family turned backslash escapes on, so they have to be turned off again: with them, 'C:\'
       // would not close at its last quote.
       r.DoubledQuotes = true;
       r.BackslashEscapes = false;
       r.Keywords = kSql;
       r.IgnoreCase = true;
     }},
    {" lua ",
     [](TDrimCodeRules& r) {
       // Starts with the line comment "--", so it too needs Scanner to try blocks first.
       r.BlockOpen = "--[[";
       r.BlockClose = "]]";
       r.Keywords = kLua;
     }},
    {" haskell ",
     [](TDrimCodeRules& r) {
       r.BlockOpen = "{-";
       r.BlockClose = "-}";
       r.Keywords = kHaskell;
     }},
    {" applescript ",
     [](TDrimCodeRules& r) {
       r.BlockOpen = "(*";
       r.BlockClose = "*)";
     }},
};

// The last row has a null name and matches everything, so rows for particular languages must stand
// above it.
const LanguageRules kCMembers[] = {
    {" c cpp objc ",
     [](TDrimCodeRules& r) {
       r.Keywords = kCpp;
       // Makes Scanner colour a whole line that starts with "#", such as an #include, as a
       // keyword.
       r.Directive = '#';
     }},
    {" csharp ", [](TDrimCodeRules& r) { r.Keywords = kCsharp; }},
    {" java kotlin scala groovy dart swift ",
     [](TDrimCodeRules& r) {
       r.Keywords = kJava;
       r.Annotations = true;
     }},
    {" javascript typescript ",
     [](TDrimCodeRules& r) {
       r.Keywords = kJavascript;
       // Replaces the family's quotes so that the backtick of template strings counts as well.
       r.Quotes = kDqAposTick;
     }},
    {" go ",
     [](TDrimCodeRules& r) {
       r.Keywords = kGo;
       r.Quotes = kDqAposTick;
     }},
    {" rust ", [](TDrimCodeRules& r) { r.Keywords = kRust; }},
    {" php ",
     [](TDrimCodeRules& r) {
       r.Keywords = kPhp;
       // Added next to the "//" of the family, so both start a comment.
       r.LineComment2 = "#";
     }},
    {nullptr,
     [](TDrimCodeRules& r) {
       // Reached by C-like names without a row of their own, and by names found nowhere. Something
       // like "zig" gets C comments, two kinds of quote and the generic words.
       r.Keywords = kGeneric;
       r.IgnoreCase = true;
     }},
};

// Tried in order; the last row takes every language the others do not name.
const FamilyRules kFamilies[] = {
    {" markdown diff ",
     [](TDrimCodeRules& r) {
       // With NoColour set, DrimCodeSpans returns no spans for markdown. A diff does not get this
       // far there, as DiffSpans has already handled it.
       r.Quotes.clear();
       r.NoColour = true;
     },
     {}},
    {"",
     [](TDrimCodeRules& r) {
       // Unnamed code could be in any language, so the comment marks of several are combined. "#"
       // and "--" are loose because they also occur inside code, as in "i--"; Scanner accepts them
       // only at a line start or between blanks.
       r.LineComment = "//";
       r.LooseComment = "#";
       r.LooseComment2 = "--";
       r.BlockOpen = "/*";
       r.BlockClose = "*/";
       r.BlockOpen2 = "(*";
       r.BlockClose2 = "*)";
       r.BlockOpen3 = "<!--";
       r.BlockClose3 = "-->";
       r.Quotes = kDqAposTick;
       // Both ways of escaping a quote are on, since the language is unknown.
       r.BackslashEscapes = true;
       r.DoubledQuotes = true;
       r.Keywords = kGeneric;
       r.IgnoreCase = true;
     },
     {}},
    {" pascal ",
     [](TDrimCodeRules& r) {
       r.LineComment = "//";
       r.BlockOpen = "{";
       r.BlockClose = "}";
       r.BlockOpen2 = "(*";
       r.BlockClose2 = "*)";
       // Only the apostrophe quotes here; the double quote set by RulesFor is replaced.
       r.Quotes = "'";
       r.DoubledQuotes = true;
       // This character has two effects in Scanner: "{$...}" is coloured as a directive, and $FF
       // and #13 as numbers.
       r.Directive = '$';
       r.Keywords = kPascal;
       r.IgnoreCase = true;
     },
     {}},
    {" ocaml sml fsharp ",
     [](TDrimCodeRules& r) {
       // Quotes are left at the double quote from RulesFor, so the apostrophe of a type variable
       // such as 'a does not open a string.
       r.BlockOpen = "(*";
       r.BlockClose = "*)";
       r.BackslashEscapes = true;
     },
     kMlMembers},
    {" html vue xslt xaml ",
     [](TDrimCodeRules& r) {
       // Scanner tests this before tags, so "<!--" is a comment although "<!" would also match the
       // tag rule.
       r.BlockOpen = "<!--";
       r.BlockClose = "-->";
       r.Quotes = kDqApos;
       r.MarkupTags = true;
     },
     {}},
    {" css stylus ",
     [](TDrimCodeRules& r) {
       r.BlockOpen = "/*";
       r.BlockClose = "*/";
       // Backslash escapes stay off and there are no keywords, so CSS gets comments, strings and
       // numbers.
       r.Quotes = kDqApos;
     },
     kCssMembers},
    {" json ",
     [](TDrimCodeRules& r) {
       // Strings use only the double quote that RulesFor set.
       r.LineComment = "//";
       r.Keywords = kJson;
     },
     {}},
    {" python ruby perl shell powershell r tcl awk elixir crystal nim julia yaml toml ini "
     "dockerfile makefile cmake gitignore nginx conf apache puppet hcl terraform properties "
     "desktop ",
     [](TDrimCodeRules& r) {
       // The family's common ground; the member rows add keywords, block comments or a second line
       // comment.
       r.LineComment = "#";
       r.Quotes = kDqApos;
       r.BackslashEscapes = true;
     },
     kHashMembers},
    {" lisp scheme clojure elisp racket asm nasm autohotkey ",
     [](TDrimCodeRules& r) {
       // The apostrophe is not a quote in this family, so a quoted symbol such as 'x stays plain.
       r.LineComment = ";";
       r.BackslashEscapes = true;
     },
     {}},
    {" latex tex bibtex matlab octave erlang prolog postscript ",
     [](TDrimCodeRules& r) {
       r.LineComment = "%";
       r.Quotes = "'\"";
       r.BackslashEscapes = true;
     },
     kPercentMembers},
    {" vb vbnet vba basic freebasic ",
     [](TDrimCodeRules& r) {
       // The apostrophe starts a comment, so only the double quote from RulesFor is left for
       // strings.
       r.LineComment = "'";
       r.LineComment2 = "REM";
       r.IgnoreCase = true;
     },
     {}},
    {" batch bat cmd ",
     [](TDrimCodeRules& r) {
       r.LineComment = "::";
       r.LineComment2 = "REM";
       r.IgnoreCase = true;
     },
     {}},
    {" vim ",
     [](TDrimCodeRules& r) {
       // The double quote starts a comment, and Scanner tries comments before strings, so only the
       // apostrophe is listed as a quote.
       r.LineComment = "\"";
       r.Quotes = "'";
       r.BackslashEscapes = true;
     },
     {}},
    {" fortran ",
     [](TDrimCodeRules& r) {
       r.LineComment = "!";
       r.Quotes = "'\"";
       r.IgnoreCase = true;
     },
     {}},
    {" sql lua haskell ada elm vhdl applescript ",
     [](TDrimCodeRules& r) {
       // Languages without a member row, such as ada or elm, are coloured by these three settings
       // alone, without keywords.
       r.LineComment = "--";
       r.Quotes = "'\"";
       r.BackslashEscapes = true;
     },
     kDashMembers},
    {nullptr, CLike, kCMembers},
};

}  // namespace

// Trims, lowers, drops a class-name prefix, keeps the first word and maps aliases: " Language-C++
// demo" becomes "c++" and then "cpp". Blank input gives an empty name, which makes DrimCodeSpans
// check whether the code looks like a diff.
std::string DrimCodeLanguage(std::string_view S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  std::string s(S.substr(b, e - b));
  // Lowered before the prefixes are compared, so "Language-" is recognised, and before the alias
  // lookup, whose forms are in lower case.
  for (char& c : s) c = pas::lowCase(c);
  if (s.starts_with("language-"))
    s.erase(0, 9);
  else if (s.starts_with("lang-"))
    s.erase(0, 5);
  // Text after the first blank is dropped. It also guarantees InList a name without blanks.
  size_t blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  if (s.empty()) return s;
  for (const Alias& a : kAliases)
    if (DrimCode::InList(s, a.forms)) return a.canonical;
  // An unknown name is kept as it is; RulesFor falls back to its last family for it.
  return s;
}

namespace DrimCode {

// The blanks around the name make it match whole words only: "c" is not found in " cc cpp ". A
// name with a blank inside could match two neighbouring words, so callers pass single words.
bool InList(std::string_view Name, std::string_view List) {
  if (Name.empty()) return false;
  std::string needle;
  needle.reserve(Name.size() + 2);
  needle += ' ';
  needle.append(Name);
  needle += ' ';
  return List.find(needle) != std::string_view::npos;
}

// Expects a name from DrimCodeLanguage; an alias such as "py" would end up in the last family. The
// rules are built in layers, each overriding the one before: the double quote, then the family,
// then at most one member. PowerShell gets "#" from its family, then shell keywords and quotes,
// then "<#".
TDrimCodeRules RulesFor(std::string_view Name) {
  TDrimCodeRules r;
  r.Quotes = kDq;
  for (const FamilyRules& family : kFamilies) {
    if (!Names(family.names, Name)) continue;
    family.step(r);
    for (const LanguageRules& member : family.members) {
      if (!Names(member.names, Name)) continue;
      member.step(r);
      // Stops at the first member that matches. Without this, "c" would go on to the null row and
      // have its keywords replaced by the generic ones.
      break;
    }
    // Likewise for families: the last row matches every name and would overwrite the rules just
    // made.
    break;
  }
  return r;
}

}  // namespace DrimCode
