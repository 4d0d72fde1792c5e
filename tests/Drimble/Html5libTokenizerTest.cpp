// Runs the html5lib tokenizer cases through the scanner: character tokens are
// merged, parse errors ignored. Every case that differs must be on the list of
// known differences below, with the rule of the scanner that makes it differ.
#include <gtest/gtest.h>

#include <boost/json/src.hpp>  // header-only: the test binary links no JSON library

#include <map>
#include <string>
#include <vector>

#include "Drimble/DrimDOM_parser.h"
#include "support/Html5libSuite.h"

namespace json = boost::json;

namespace {

using namespace drimdom;

using tvk_test::Html5libKnown;

// Why the scanner differs: each is a rule of its own, not an oversight.
constexpr const char* kRawEndAtEof =
    "an end tag name that ends exactly at the end of the input ends RCDATA and RAWTEXT text; the "
    "unterminated tag is then dropped";
// The HTML standard passes NUL through in the data state and turns it into U+FFFD in many others,
// so these cases expect a character that is already gone before scanning.
constexpr const char* kNulDropped = "NUL bytes are dropped from the source before scanning";
// The standard removes the mark while decoding bytes, before the tokenizer, so the suite expects
// to see it as an ordinary character.
constexpr const char* kBomDropped = "a byte-order mark at the start of the source is dropped";
// The suite's script data cases run here as raw text with the element name "script", so the escape
// rules hang on that name.
constexpr const char* kScriptOnly =
    "the script escape rules belong to the script element and end only at \"</script\"";
// The standard drops dashes that could have begun the closing mark: for "<!--a-" it gives the
// comment "a", where taking the rest gives "a-".
constexpr const char* kCommentToEnd =
    "an unterminated comment takes the rest of the input as its text";
// The standard emits the two characters as text here, so the token kinds differ and not just their
// content.
constexpr const char* kSlashAtEnd = "\"</\" at the end of the input is a bogus comment";
// A vertical tab, for example, is no white space to the standard and becomes part of a name or
// identifier there; at either end of the body it is trimmed away here.
constexpr const char* kDoctypeTrimmed =
    "the doctype body is trimmed of control characters and spaces at both ends before it is split";
// Those cases expect text altered to suit XML, which a plain HTML scan does not do.
constexpr const char* kNoXmlMode =
    "xmlViolation cases describe an XML-coercing mode the parser does not have";

// Case ids are "file.test:N/state", N counting the file's cases from 1.
const Html5libKnown kKnownDifferences[] = {
    {"", ""},  // placeholder so the array is never empty
    // KNOWN-TOKENIZER-BEGIN
    {"contentModelFlags.test:6/RCDATA state", kRawEndAtEof},
    {"contentModelFlags.test:6/RAWTEXT state", kRawEndAtEof},
    {"domjs.test:4/RCDATA state", kNulDropped},
    {"domjs.test:4/RAWTEXT state", kNulDropped},
    {"domjs.test:4/PLAINTEXT state", kNulDropped},
    {"domjs.test:4/Script data state", kNulDropped},
    {"domjs.test:6/Script data state", kNulDropped},
    {"domjs.test:7/Script data state", kNulDropped},
    {"domjs.test:25/Data state", kBomDropped},
    {"domjs.test:25/RCDATA state", kBomDropped},
    {"domjs.test:25/RAWTEXT state", kBomDropped},
    {"domjs.test:25/Script data state", kBomDropped},
    {"domjs.test:28/Script data state", kScriptOnly},
    {"domjs.test:34/Data state", kNulDropped},
    {"test1.test:23/Data state", kCommentToEnd},
    {"test2.test:30/Data state", kSlashAtEnd},
    {"test2.test:35/Data state", kNulDropped},
    {"test3.test:70/Data state", kNulDropped},
    {"test3.test:77/Data state", kNulDropped},
    {"test3.test:83/Data state", kNulDropped},
    {"test3.test:90/Data state", kNulDropped},
    {"test3.test:96/Data state", kNulDropped},
    {"test3.test:107/Data state", kCommentToEnd},
    {"test3.test:108/Data state", kNulDropped},
    {"test3.test:119/Data state", kCommentToEnd},
    {"test3.test:167/Data state", kCommentToEnd},
    {"test3.test:168/Data state", kNulDropped},
    {"test3.test:179/Data state", kCommentToEnd},
    {"test3.test:180/Data state", kNulDropped},
    {"test3.test:186/Data state", kCommentToEnd},
    {"test3.test:187/Data state", kCommentToEnd},
    {"test3.test:191/Data state", kCommentToEnd},
    {"test3.test:198/Data state", kCommentToEnd},
    {"test3.test:199/Data state", kCommentToEnd},
    {"test3.test:201/Data state", kCommentToEnd},
    {"test3.test:202/Data state", kCommentToEnd},
    {"test3.test:208/Data state", kCommentToEnd},
    {"test3.test:282/Data state", kNulDropped},
    {"test3.test:283/Data state", kDoctypeTrimmed},
    {"test3.test:286/Data state", kDoctypeTrimmed},
    {"test3.test:289/Data state", kDoctypeTrimmed},
    {"test3.test:291/Data state", kNulDropped},
    {"test3.test:292/Data state", kDoctypeTrimmed},
    {"test3.test:295/Data state", kDoctypeTrimmed},
    {"test3.test:298/Data state", kDoctypeTrimmed},
    {"test3.test:321/Data state", kNulDropped},
    {"test3.test:322/Data state", kDoctypeTrimmed},
    {"test3.test:325/Data state", kDoctypeTrimmed},
    {"test3.test:328/Data state", kDoctypeTrimmed},
    {"test3.test:367/Data state", kNulDropped},
    {"test3.test:368/Data state", kDoctypeTrimmed},
    {"test3.test:369/Data state", kDoctypeTrimmed},
    {"test3.test:370/Data state", kDoctypeTrimmed},
    {"test3.test:371/Data state", kDoctypeTrimmed},
    {"test3.test:372/Data state", kDoctypeTrimmed},
    {"test3.test:404/Data state", kNulDropped},
    {"test3.test:405/Data state", kDoctypeTrimmed},
    {"test3.test:406/Data state", kDoctypeTrimmed},
    {"test3.test:407/Data state", kDoctypeTrimmed},
    {"test3.test:408/Data state", kDoctypeTrimmed},
    {"test3.test:409/Data state", kDoctypeTrimmed},
    {"test3.test:512/Data state", kNulDropped},
    {"test3.test:513/Data state", kDoctypeTrimmed},
    {"test3.test:514/Data state", kDoctypeTrimmed},
    {"test3.test:515/Data state", kDoctypeTrimmed},
    {"test3.test:516/Data state", kDoctypeTrimmed},
    {"test3.test:517/Data state", kDoctypeTrimmed},
    {"test3.test:547/Data state", kNulDropped},
    {"test3.test:548/Data state", kDoctypeTrimmed},
    {"test3.test:549/Data state", kDoctypeTrimmed},
    {"test3.test:550/Data state", kDoctypeTrimmed},
    {"test3.test:551/Data state", kDoctypeTrimmed},
    {"test3.test:552/Data state", kDoctypeTrimmed},
    {"test3.test:728/Data state", kNulDropped},
    {"test3.test:729/Data state", kDoctypeTrimmed},
    {"test3.test:732/Data state", kDoctypeTrimmed},
    {"test3.test:735/Data state", kDoctypeTrimmed},
    {"test3.test:774/Data state", kNulDropped},
    {"test3.test:775/Data state", kDoctypeTrimmed},
    {"test3.test:776/Data state", kDoctypeTrimmed},
    {"test3.test:777/Data state", kDoctypeTrimmed},
    {"test3.test:778/Data state", kDoctypeTrimmed},
    {"test3.test:779/Data state", kDoctypeTrimmed},
    {"test3.test:809/Data state", kNulDropped},
    {"test3.test:810/Data state", kDoctypeTrimmed},
    {"test3.test:811/Data state", kDoctypeTrimmed},
    {"test3.test:812/Data state", kDoctypeTrimmed},
    {"test3.test:813/Data state", kDoctypeTrimmed},
    {"test3.test:814/Data state", kDoctypeTrimmed},
    {"test3.test:911/Data state", kNulDropped},
    {"test3.test:912/Data state", kDoctypeTrimmed},
    {"test3.test:913/Data state", kDoctypeTrimmed},
    {"test3.test:914/Data state", kDoctypeTrimmed},
    {"test3.test:915/Data state", kDoctypeTrimmed},
    {"test3.test:916/Data state", kDoctypeTrimmed},
    {"test3.test:946/Data state", kNulDropped},
    {"test3.test:947/Data state", kDoctypeTrimmed},
    {"test3.test:948/Data state", kDoctypeTrimmed},
    {"test3.test:949/Data state", kDoctypeTrimmed},
    {"test3.test:950/Data state", kDoctypeTrimmed},
    {"test3.test:951/Data state", kDoctypeTrimmed},
    {"test3.test:1119/Data state", kSlashAtEnd},
    {"test3.test:1120/Data state", kNulDropped},
    {"test3.test:1126/Data state", kNulDropped},
    {"test3.test:1160/Data state", kNulDropped},
    {"test3.test:1166/Data state", kNulDropped},
    {"test3.test:1200/Data state", kNulDropped},
    {"test3.test:1209/Data state", kNulDropped},
    {"test3.test:1242/Data state", kNulDropped},
    {"test3.test:1251/Data state", kNulDropped},
    {"test3.test:1303/Data state", kNulDropped},
    {"test3.test:1314/Data state", kNulDropped},
    {"test3.test:1351/Data state", kNulDropped},
    {"test3.test:1362/Data state", kNulDropped},
    {"test3.test:1436/Data state", kNulDropped},
    {"test3.test:1505/Data state", kNulDropped},
    {"test4.test:58/Data state", kNulDropped},
    {"test4.test:59/Data state", kNulDropped},
    {"unicodeCharsProblematic.test:5/Data state", kNulDropped},
    {"xmlViolation.test:1/Data state", kNoXmlMode},
    {"xmlViolation.test:2/Data state", kNoXmlMode},
    {"xmlViolation.test:3/Data state", kNoXmlMode},
    // KNOWN-TOKENIZER-END
};

// JSON strings hold UTF-16 escapes already decoded to UTF-8 by the JSON
// reader; "doubleEscaped" cases carry a second level of \uXXXX escapes,
// decoded here (a lone surrogate becomes its three-byte form, which the
// scanner passes through like any other bytes).
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
      uint32_t u = static_cast<uint32_t>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16));
      // Leaves i on the last hex digit, as the loop's own increment moves past it.
      i += 5;
      // A high surrogate is joined only with an escape that follows directly. D83D and DE00 give
      // 0x10000 + 0xF400 + 0x200 = 0x1F600.
      if (u >= 0xD800 && u <= 0xDBFF && i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
        uint32_t low =
            static_cast<uint32_t>(std::stoul(std::string(s.substr(i + 3, 4)), nullptr, 16));
        // When the second escape is not a low surrogate, i stays where it is, so the next round
        // decodes that escape by itself.
        if (low >= 0xDC00 && low <= 0xDFFF) {
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      DrimAppendUtf8(out, u);
    } else {
      out += s[i];
    }
  }
  return out;
}

// Applies the second level of decoding only to cases that carry it; elsewhere a backslash followed
// by u is literal text and must survive.
json::value str(const std::string& s, bool dbl) {
  return json::value(dbl ? unescape(s) : s);
}

// The expected tokens in a comparable shape: character runs merged, the
// doctype's force-quirks flag dropped (quirks are decided from the doctype's
// fields by the tree builder, the token carries no such flag).
json::array normaliseExpected(const json::array& output, bool dbl) {
  json::array out;
  for (const auto& v : output) {
    // Entries that are not arrays, such as the parse error strings of the older test format, are
    // skipped. Character tokens on both sides of one then become neighbours and are merged.
    if (!v.is_array()) continue;
    json::array t = v.as_array();
    std::string kind(t[0].as_string());
    // A missing or null field becomes JSON null, which keeps an absent doctype identifier apart
    // from an empty one.
    auto s = [&](size_t i) -> json::value {
      if (i >= t.size() || t[i].is_null()) return nullptr;
      return str(std::string(t[i].as_string()), dbl);
    };
    if (kind == "Character") {
      std::string data(s(1).as_string());
      // Text is compared as one run, because where a run is split into tokens is the scanner's own
      // affair. tokenize merges in the same way, and the two must stay alike.
      if (!out.empty() && out.back().as_array()[0].as_string() == "Character") {
        json::array& prev = out.back().as_array();
        prev[1] = json::value(std::string(prev[1].as_string()) + data);
      } else {
        out.push_back(json::array{"Character", data});
      }
    } else if (kind == "DOCTYPE") {
      out.push_back(json::array{"DOCTYPE", s(1), s(2), s(3)});
    } else if (kind == "StartTag") {
      json::object attrs;
      if (t.size() > 2)
        for (const auto& kv : t[2].as_object())
          attrs[dbl ? unescape(kv.key()) : std::string(kv.key())] =
              str(std::string(kv.value().as_string()), dbl);
      // The flag is present only on self-closing tags. It is always written out here, as tokenize
      // always writes one, or arrays of different length would never be equal.
      bool self = t.size() > 3 && t[3].is_bool() && t[3].as_bool();
      out.push_back(json::array{"StartTag", s(1), attrs, self});
    } else if (kind == "EndTag") {
      out.push_back(json::array{"EndTag", s(1)});
    } else if (kind == "Comment") {
      out.push_back(json::array{"Comment", s(1)});
    }
  }
  return out;
}

json::array tokenize(const std::string& input, TTokState state, const std::string& lastStartTag) {
  // The start state and the raw text element's name have to be set before the first NextToken, as
  // they stand in for what an earlier start tag would have left behind.
  TParser p(input);
  p.State = state;
  p.RawName = lastStartTag;
  json::array out;
  TToken t;
  // A bound on the number of tokens: a scanner that stopped advancing ends in a mismatch and does
  // not hang the test run.
  for (int guard = 0; guard < 1000000; ++guard) {
    p.NextToken(t);
    // Tested outside the switch, where break leaves the loop; inside it, break would leave only
    // the switch.
    if (t.Kind == tkEOF) break;
    switch (t.Kind) {
      case tkCharacters:
        if (!out.empty() && out.back().as_array()[0].as_string() == "Character") {
          json::array& prev = out.back().as_array();
          prev[1] = json::value(std::string(prev[1].as_string()) + t.Data);
        } else {
          out.push_back(json::array{"Character", t.Data});
        }
        break;
      case tkDoctype:
        // An empty name is written as null, the suite's form for a doctype without one. The
        // identifiers go by their flags and not by emptiness, since PUBLIC "" is present but
        // empty.
        out.push_back(json::array{"DOCTYPE",
                                  t.Name.empty() ? json::value(nullptr) : json::value(t.Name),
                                  t.HasPublicId ? json::value(t.PublicId) : json::value(nullptr),
                                  t.HasSystemId ? json::value(t.SystemId) : json::value(nullptr)});
        break;
      case tkStartTag: {
        json::object attrs;
        // Attributes go into a JSON object, whose comparison ignores the order of keys, so source
        // order is not tested here.
        for (const auto& a : t.Attributes) attrs[a.Name] = a.Value;
        out.push_back(json::array{"StartTag", t.Name, attrs, t.SelfClosing});
        break;
      }
      case tkEndTag:
        // Only the name is kept, as the suite's end tags carry neither attributes nor a
        // self-closing flag.
        out.push_back(json::array{"EndTag", t.Name});
        break;
      case tkComment:
        out.push_back(json::array{"Comment", t.Data});
        break;
      default:
        break;  // the empty token of "</>"
    }
  }
  return out;
}

// Ties a state name of the suite to the scanner's state. A null RawName means that the case's own
// last start tag is used.
struct StateName {
  const char* Name;
  TTokState State;
  const char* RawName;  // for states that read up to an end tag
};

// Script data has the same scanner state as RAWTEXT and differs only by the fixed name. A state
// not listed here is skipped by the test.
const StateName kStates[] = {
    {"Data state", tsData, nullptr},
    {"PLAINTEXT state", tsPlainText, nullptr},
    {"RCDATA state", tsRCData, nullptr},
    {"RAWTEXT state", tsRawText, nullptr},
    {"Script data state", tsRawText, "script"},
};

// Each case runs once for every start state it lists; the expected and the scanned tokens are
// brought to the same JSON shape and compared whole, and a mismatch is allowed only through the
// known list.
TEST(Html5libTokenizer, EveryCaseMatchesOrIsAKnownDifference) {
  if (!tvk_test::Html5libDir()) GTEST_SKIP() << "TVK_HTML5LIB_DIR is not set";
  const auto files = tvk_test::Html5libFiles("tokenizer", ".test");
  // With the directory set, finding no files is an error, so a wrong path cannot pass as a clean
  // run.
  ASSERT_FALSE(files.empty());

  tvk_test::Html5libKnownList known(kKnownDifferences);
  std::map<std::string, std::pair<int, int>> perFile;  // passed, run

  for (const auto& file : files) {
    json::value doc = json::parse(tvk_test::ReadSuiteFile(file));
    const json::object& top = doc.as_object();
    // The xmlViolation file keeps its cases under a key of its own; a file with neither key is
    // passed over.
    const char* key = top.contains("tests") ? "tests" : "xmlViolationTests";
    if (!top.contains(key)) continue;
    int index = 0;
    for (const auto& tv : top.at(key).as_array()) {
      // Counted before anything can skip the case, so the number in an id depends only on the
      // position in the file. Cases inserted by an update of the suite shift the ids after them.
      ++index;
      const json::object& test = tv.as_object();
      // One flag covers the input and the expected output, and both must be decoded, or the two
      // sides would not match.
      const bool dbl = test.contains("doubleEscaped") && test.at("doubleEscaped").as_bool();
      std::string rawInput = dbl ? unescape(std::string(test.at("input").as_string()))
                                 : std::string(test.at("input").as_string());
      std::string last = test.contains("lastStartTag")
                             ? std::string(test.at("lastStartTag").as_string())
                             : std::string("\x01");  // no end tag is appropriate
      // A case that lists no start states runs once, in the data state.
      std::vector<std::string> states{"Data state"};
      if (test.contains("initialStates")) {
        states.clear();
        for (const auto& s : test.at("initialStates").as_array())
          states.emplace_back(s.as_string());
      }
      const json::array expected = normaliseExpected(test.at("output").as_array(), dbl);
      for (const std::string& stateName : states) {
        const StateName* st = nullptr;
        for (const auto& s : kStates)
          if (stateName == s.Name) st = &s;
        // Skipped before the counters are touched, so unsupported states appear in neither total.
        if (!st) continue;  // the scanner has no CDATA state: CDATA is read as a whole section
        const std::string id =
            file.filename().string() + ":" + std::to_string(index) + "/" + stateName;
        // A fixed name from the table wins over the case's last start tag, so script data always
        // ends at the script end tag.
        json::array got = tokenize(rawInput, st->State, st->RawName ? st->RawName : last);
        const bool ok = got == expected;
        auto& pf = perFile[file.filename().string()];
        // Only true matches are added here, so a known difference counts as run but not as passed
        // and the printed totals show it.
        pf.first += ok;
        pf.second += 1;
        // Called for passing cases too, since the list needs the outcome of each id. True means
        // the id is dealt with, and the failure message below is not wanted.
        if (known.Check(id, ok)) continue;
        EXPECT_TRUE(ok) << id << " " << test.at("description").as_string() << "\n#input\n"
                        << rawInput << "\n#expected\n"
                        << json::serialize(expected) << "\n#got\n"
                        << json::serialize(got);
      }
    }
  }
  // Has to wait until every file has run, because an entry may belong to any of them.
  known.ExpectAllMet();
  for (const auto& [name, pf] : perFile)
    std::printf("html5lib tokenizer %s: %d of %d pass\n", name.c_str(), pf.first, pf.second);
  // The reference tables must decode exactly.
  EXPECT_EQ(perFile["namedEntities.test"].first, perFile["namedEntities.test"].second);
  // Passed must equal run, so putting a numeric or named entity case on the known list does not
  // help: it would still count as run and not passed.
  EXPECT_EQ(perFile["numericEntities.test"].first, perFile["numericEntities.test"].second);
}

}  // namespace
