/*
 * Answers small questions for the main window from what it is handed: which installation or row is
 * selected, what an installation or entry is called, how catalog entries sort, and how sizes,
 * errors and links read. The lookups give borrowed pointers into the caller's lists, or null for
 * no selection; TargetText, OutdatedRow and ProviderKeyFor accept that null, so their calls can be
 * chained. The sort orders by rating, stars and date all fall back on CompareByName for ties.
 * Message texts are filled in through Rs or PluralFormat.
 */
#include "app/zdwHelpers.h"

#include <charconv>
#include <vector>

#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"

namespace json = boost::json;

namespace zdw {

// Without args the text bypasses the formatter, so a percent sign in it is shown as it stands
// instead of being read as a placeholder.
std::string Rs(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args) {
  return args.size() == 0 ? pas::LoadResString(rs) : pas::format(pas::LoadResString(rs), args);
}

std::string RowText(const json::object& row, std::string_view name) {
  const json::value* v = row.if_contains(name);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Only a JSON boolean counts: the number 1 or the text "true" gives false.
bool RowFlag(const json::object& row, std::string_view name) {
  const json::value* v = row.if_contains(name);
  return v && v->is_bool() && v->get_bool();
}

int64_t RowNumber(const json::object& row, std::string_view name) {
  return JsonInt(row, name, 0);
}

namespace {

int Sign(int64_t v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Higher first.
int Descending(double a, double b) {
  return a > b ? -1 : (a < b ? 1 : 0);
}

}  // namespace

// The pointer is borrowed: it is good only while the list keeps that installation. An index of -1,
// or one left over from a longer list, gives null.
TBuild* SelectedBuild(const TBuildList& builds, int32_t buildIndex) {
  if (buildIndex < 0 || static_cast<size_t>(buildIndex) >= builds.size()) return nullptr;
  return builds[static_cast<size_t>(buildIndex)].get();
}

const json::object* SelectedRow(const json::array* managed, int32_t itemIndex) {
  if (!managed || itemIndex < 0 || static_cast<size_t>(itemIndex) >= managed->size())
    return nullptr;
  // An element that is not an object gives null too, so callers need a single check.
  return (*managed)[static_cast<size_t>(itemIndex)].if_object();
}

const json::object* OutdatedRow(const json::array* outdated, const json::object* row) {
  if (!outdated || !row) return nullptr;
  const json::value* own = JsonMember(*row, "manifest");
  // A manifest that is missing or not a string is looked up as "-" rather than as empty text,
  // which could equal that of an outdated row lacking one as well.
  const std::string manifest = own && own->is_string() ? std::string(own->get_string()) : "-";
  for (const json::value& v : *outdated) {
    const json::object* o = v.if_object();
    if (o && JsonText(*o, "manifest") == manifest) return o;
  }
  return nullptr;
}

std::string TargetText(const TBuild* build, const TBuildList& builds) {
  if (!build) return {};
  const bool lazarus = !build->LazarusDir.empty();
  std::string text;
  if (lazarus) {
    if (build->LazarusVersion.empty()) {
      text = build->Name;
    } else {
      text = Rs(rswLazarusTarget, {build->LazarusVersion});
      if (!build->FpcVersion.empty()) text += Rs(rswWithFpc, {build->FpcVersion});
    }
  } else {
    text = build->FpcVersion.empty() ? build->Name : Rs(rswFpcTarget, {build->FpcVersion});
  }
  // A build taken from the list counts itself, so the text becomes ambiguous only at two. With two
  // installations of Lazarus 3.4 and FPC 3.2.2, each is shown by its Name. Both must also agree on
  // having a LazarusDir, so a bare FPC never clashes with a Lazarus that uses the same compiler
  // version.
  int namesakes = 0;
  for (const auto& other : builds) {
    if (!other->LazarusDir.empty() == lazarus && other->LazarusVersion == build->LazarusVersion &&
        other->FpcVersion == build->FpcVersion)
      ++namesakes;
  }
  return namesakes >= 2 ? build->Name : text;
}

std::string ProviderKeyFor(const TBuild* build) {
  // An installation without a LazarusDir is passed on as null, and so is treated like no
  // installation at all.
  return ProviderKey(build && !build->LazarusDir.empty() ? build : nullptr);
}

std::string PluralFormat(int64_t count, std::string_view one, std::string_view many,
                         std::initializer_list<pas::FormatArg> args) {
  return pas::format(count == 1 ? one : many, args);
}

std::string BuildHint(const TBuild& build) {
  std::string hint = Rs(rswFoundHint, {build.Source});
  if (!build.LazarusDir.empty()) {
    hint += "\n" + Rs(rswLazarusFolderHint, {build.LazarusDir});
    hint += "\n" + Rs(rswConfigFolderHint, {build.ConfigDir});
  }
  if (!build.Compiler.empty()) hint += "\n" + Rs(rswCompilerHint, {build.Compiler});
  // The compiler's configuration is named only for an installation without Lazarus; one with
  // Lazarus has its config folder in the hint already.
  if (build.LazarusDir.empty() && !build.FpcConfig.empty())
    hint += "\n" + Rs(rswReadsHint, {build.FpcConfig});
  return hint;
}

TTestedCounts TestedCounts(const TCatalogEntry& entry) {
  TTestedCounts counts;
  if (!entry.Extras().Results) return counts;
  for (const json::value& v : *entry.Extras().Results) {
    const json::object* o = v.if_object();
    if (!o) continue;
    // Each result adds at most one, whatever its own numbers: built 3 and failed 1 counts once as
    // built, and a result with neither is left out.
    if (JsonInt(*o, "built", 0) > 0)
      ++counts.built;
    else if (JsonInt(*o, "failed", 0) > 0)
      ++counts.failed;
  }
  return counts;
}

std::string VersionText(const TCatalogEntry& entry) {
  // Without a tag the first package's version speaks for the entry; without packages either, the
  // text is empty.
  if (entry.Tag.empty() && !entry.Packages.empty()) return entry.Packages.front()->Version;
  return entry.Tag;
}

std::string RatingLine(const TCatalogEntry& entry) {
  std::string line = entry.Extras().Rating.empty()
                         ? pas::LoadResString(rswNotRated)
                         : PluralFormat(entry.Extras().Ratings, pas::LoadResString(rswRatingOne),
                                        pas::LoadResString(rswRatingMany),
                                        {"★", entry.Extras().Rating, entry.Extras().Ratings});
  // Counts of zero or less add nothing, not even the separator, so an entry with 12 stars and no
  // installs shows just the rating and the stars.
  const auto add = [&line](int64_t n, const pas::ResString& one, const pas::ResString& many) {
    if (n > 0)
      line += " · " + PluralFormat(n, pas::LoadResString(one), pas::LoadResString(many), {n});
  };
  add(entry.Stars, rswStarsOne, rswStarsMany);
  add(entry.Extras().Interest, rswInterestOne, rswInterestMany);
  add(entry.Extras().Installs, rswInstallsOne, rswInstallsMany);
  return line;
}

double RatingValue(const TCatalogEntry& entry) {
  // from_chars accepts neither leading blanks nor a plus sign, so both are stripped first. The
  // view only moves over the entry's text; nothing is copied.
  std::string_view text = entry.Extras().Rating;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text must be consumed: "4.5" gives 4.5, while "4,5" stops at the comma and gives 0
  // rather than 4.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

int CompareByName(const TCatalogEntry& a, const TCatalogEntry& b) {
  const int byName = Sign(pas::compareText(a.Name, b.Name));
  // Entries of the same name are ordered by Identity, so two entries tie only when that is equal
  // too.
  return byName != 0 ? byName : Sign(pas::compareStr(a.Identity(), b.Identity()));
}

int CompareByRating(const TCatalogEntry& a, const TCatalogEntry& b) {
  if (const int c = Descending(RatingValue(a), RatingValue(b))) return c;
  // Among equal ratings the one with more ratings goes first: 10 for a and 25 for b gives a
  // positive result, which puts b ahead.
  if (const int c = Sign(b.Extras().Ratings - a.Extras().Ratings)) return c;
  return CompareByName(a, b);
}

int CompareByStars(const TCatalogEntry& a, const TCatalogEntry& b) {
  if (const int c = Sign(b.Stars - a.Stars)) return c;
  return CompareByName(a, b);
}

int CompareByNewest(const TCatalogEntry& a, const TCatalogEntry& b) {
  // The dates are compared as text with the operands swapped, so the greater text goes first. That
  // means newest first only while they are written from the year down. An empty Released sorts
  // last.
  if (const int c = Sign(pas::compareStr(b.Released, a.Released))) return c;
  return CompareByName(a, b);
}

std::string RetainedAdvice(const pas::StringList& kept, const std::string& target) {
  std::string all, ide;
  for (size_t i = 0; i < kept.count(); ++i) {
    const std::string name = kept.name(i);
    all += (all.empty() ? "" : ", ") + name;
    if (kept.valueFromIndex(i) == "ide") ide += (ide.empty() ? "" : ", ") + name;
  }
  // One package kept for the IDE is enough to choose the IDE advice. From "a=ide" and "b=link" it
  // gets "a" as the IDE's packages and "a, b" as all of them.
  if (!ide.empty()) return Rs(rswRetainedIde, {ide, target, all});
  return Rs(rswRetainedLink, {target, all});
}

// Fills lines greedily, measuring each joined line whole rather than adding up word widths. A word
// wider than width is not split and takes one line, and empty text counts as one line.
int32_t WrappedLineCount(tk::Canvas& canvas, std::string_view text, int32_t width) {
  int32_t lines = 1;
  std::string current;
  size_t start = 0;
  for (;;) {
    const size_t blank = text.find(' ', start);
    const std::string_view word = text.substr(
        start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (current.empty()) {
      current = word;
    } else if (canvas.TextWidth(current + " " + std::string(word)) > width) {
      ++lines;
      current = word;
    } else {
      current += " ";
      current += word;
    }
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return lines;
}

std::string ErrorSummary(std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);
  std::string summary;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    summary = pas::trim(lines[i]);
    if (!summary.empty()) break;
  }
  // A line ending in a colon only announces the message, so the next non-empty line is joined on:
  // "Error:", a blank line and "disk full" give "Error: disk full". The search goes on from the
  // index where the first loop stopped.
  if (!summary.empty() && summary.back() == ':') {
    for (++i; i < lines.size(); ++i) {
      const std::string next = pas::trim(lines[i]);
      if (!next.empty()) {
        summary += " " + next;
        break;
      }
    }
  }
  // The limit is in bytes: 297 and the three dots make 300. The byte at cut is the first one
  // dropped, so moving back while it continues a character drops that character whole.
  if (summary.size() > 300) {
    // A cut inside a character would leave a broken byte in the notice.
    size_t cut = 297;
    while (cut > 0 && (static_cast<uint8_t>(summary[cut]) & 0xC0) == 0x80) --cut;
    summary = summary.substr(0, cut) + "...";
  }
  return summary;
}

std::string OwnerOfPath(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t slash; (slash = key.find('/', start)) != std::string_view::npos; start = slash + 1)
    parts.push_back(key.substr(start, slash - start));
  // The rest after the last slash is a part as well, so "a/b/c" has three parts and gives "b",
  // while "a/b" has two and comes back whole.
  parts.push_back(key.substr(start));
  return std::string(parts.size() < 3 ? key : parts[1]);
}

std::string WithoutScheme(std::string_view address) {
  const size_t at = address.find("://");
  return std::string(at == std::string_view::npos ? address : address.substr(at + 3));
}

std::string SizeText(int64_t bytes) {
  constexpr int64_t kMiB = 1048576;
  if (bytes < 1024) return Rs(rswSizeBytes, {bytes});
  // Rounded to the nearest KB: 1535 bytes give 1 and 1536 give 2.
  if (bytes < kMiB) return Rs(rswSizeKB, {(bytes + 512) / 1024});
  // Tenths of a MiB rounded half up, in whole numbers: no locale's separator
  // and no binary fraction can creep in.
  const int64_t tenths = bytes / kMiB * 10 + (bytes % kMiB * 10 + kMiB / 2) / kMiB;
  return Rs(rswSizeMB, {std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)});
}

std::string ResolveRootLinks(std::string_view markdown, std::string_view site) {
  std::string text(markdown);
  for (const std::string_view pattern : {"](/", "src=\"/", "href=\"/"}) {
    size_t from = 0;
    for (size_t at; (at = text.find(pattern, from)) != std::string::npos;) {
      const size_t after = at + pattern.size();
      // A second slash means an address that names its own host, so it is left alone.
      if (after < text.size() && text[after] == '/') {
        from = after;
        continue;
      }
      // The pattern ends with the slash, so the site goes in just before it: "](/a" becomes "](",
      // site, "/a". The search resumes behind that slash and never looks at the inserted text. The
      // site should come without a trailing slash, or the result has two.
      text.insert(after - 1, site);
      from = after + site.size();
    }
  }
  return text;
}

}  // namespace zdw
