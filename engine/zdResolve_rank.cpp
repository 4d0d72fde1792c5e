// Which catalog entry provides a required package, and the words for why.
#include <algorithm>
#include <utility>

#include "base/pasFormat.h"
#include "base/pasStrings.h"
#include "engine/zdEngine_support.h"
#include "engine/zdReport.h"
#include "engine/zdResolve.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::Text;

namespace {

// Whether a beats b; reason gets the words of the deciding difference.
bool Beats(const TRank& a, const TRank& b, std::string& reason) {
  // Each test below decides only when its values differ, so a later criterion counts solely
  // between candidates that tie on all earlier ones. Lower SiteRank, Failing, NameRank and
  // TestedRank win; higher Stars, Ratings, Interest and Installs win.
  if (a.SiteRank != b.SiteRank) {
    // The reason is written here only when a wins, so a caller that wants the words must pass the
    // better rank as a. The winner's rank picks them; 3 is the worst rank and cannot win this
    // test.
    if (a.SiteRank < b.SiteRank) {
      reason = Text(a.SiteRank == 0   ? rsWhySameSiteReviewed
                    : a.SiteRank == 1 ? rsWhyReviewed
                                      : rsWhySameSite);
    }
    return a.SiteRank < b.SiteRank;
  }
  // Failing is non-zero only if some candidate is known to work, so this test is silent when none
  // does.
  if (a.Failing != b.Failing) {
    reason = Text(rsWhyNotFailing);
    return a.Failing < b.Failing;
  }
  if (a.NameRank != b.NameRank) {
    reason = Text(rsWhyNamedFor);
    return a.NameRank < b.NameRank;
  }
  if (a.Stars != b.Stars) {
    reason = Text(rsWhyStars);
    return a.Stars > b.Stars;
  }
  if (a.TestedRank != b.TestedRank) {
    reason = Text(rsWhyWorks);
    return a.TestedRank < b.TestedRank;
  }
  if (a.Ratings != b.Ratings || a.Interest != b.Interest || a.Installs != b.Installs) {
    reason = Text(rsWhyUsed);
    if (a.Ratings != b.Ratings) return a.Ratings > b.Ratings;
    if (a.Interest != b.Interest) return a.Interest > b.Interest;
    return a.Installs > b.Installs;
  }
  // The identity comparison settles full ties, so the order does not depend on how the catalog
  // listed the providers.
  reason = Text(rsWhyIdentity);
  return a.Package->Entry->Identity() < b.Package->Entry->Identity();
}

// The first provider named by a line of choices for this package; strict: a
// line whose value fits no provider raises.
TCatalogPackage* LookThrough(const pas::StringList& choices, const std::string& name,
                             const std::string& min, const std::vector<TCatalogPackage*>& all,
                             bool strict) {
  for (size_t i = 0; i < choices.count(); ++i) {
    // Several lines may carry the same package name. Without strict, a line that fits no provider
    // is passed over and the next one is tried; with strict, the first such line throws.
    if (!pas::sameText(choices.name(i), name)) continue;
    const std::string value = choices.valueFromIndex(i);
    for (TCatalogPackage* p : all) {
      if (p->Entry->Key == value || p->Entry->Identity() == value) return p;
    }
    if (strict) throw EPkgError(rsNoEntryCarries, {value, name, min});
  }
  return nullptr;
}

std::string TestedText(const TCatalogEntry& entry, const TBuild* build,
                       const std::string& widgetset) {
  // Without a build there is nothing to look up, so the answer is the same as for an entry with no
  // known result.
  if (!build) return "untested";
  const int32_t state = TestedWith(entry, build, widgetset).State;
  return state == 1 ? "works" : state == 2 ? "fails" : "untested";
}

}  // namespace

// Reduces a name to lower-case ASCII letters and digits, then strips known affixes from both ends
// until a pass changes nothing. "Laz_Foo-Pkg" becomes "lazfoopkg", then "foopkg", then "foo".
std::string CoreName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    const char l = pas::lowCase(c);
    if ((l >= '0' && l <= '9') || (l >= 'a' && l <= 'z')) text += l;
  }
  static constexpr std::string_view kAffixes[] = {"lazarus", "laz", "package", "pkg", "dsgn"};
  // One pass is not enough when an inner affix comes earlier in the list: "pkglazfoo" loses "pkg"
  // in the first pass and "laz" only in the second.
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::string_view affix : kAffixes) {
      // The strict size test keeps an affix from consuming the whole text, so "laz" stays "laz".
      // "lazarus" must precede "laz" in the list, or "lazarusfoo" would be cut to "arusfoo".
      if (text.size() > affix.size() && text.compare(0, affix.size(), affix) == 0) {
        text.erase(0, affix.size());
        changed = true;
      }
      if (text.size() > affix.size() &&
          text.compare(text.size() - affix.size(), affix.size(), affix) == 0) {
        text.resize(text.size() - affix.size());
        changed = true;
      }
    }
  }
  return text;
}

// Scores how well an entry's name or the last part of its key fits the package: 3 for equal text
// ignoring case, 2 for equal cores, 1 when one core contains the other, 0 otherwise.
int32_t NamedFor(const TCatalogEntry& entry, const std::string& packageName) {
  const size_t slash = entry.Key.rfind('/');
  const std::string repository =
      slash == std::string::npos ? entry.Key : entry.Key.substr(slash + 1);
  if (pas::sameText(entry.Name, packageName) || pas::sameText(repository, packageName)) return 3;
  const std::string c = CoreName(packageName);
  int32_t result = 0;
  bool set = false;
  for (const std::string& core : {CoreName(entry.Name), CoreName(repository)}) {
    // Equality is tested even after a containment match, so a repository core can still raise 1 to
    // 2. Containment needs three characters on both sides, which keeps very short cores from
    // matching by chance.
    if (core == c) {
      result = 2;
      set = true;
    } else if (!set && core.size() >= 3 && c.size() >= 3 &&
               (core.find(c) != std::string::npos || c.find(core) != std::string::npos)) {
      result = std::max(result, 1);
      set = true;
    }
  }
  return result;
}

// Returns 1 when the package's home entry provides it at min or later (provider is set), 2 when a
// home is named but no such package is found there, 3 when NoHomeAt names a site, 4 when
// UndecidedAt does, and 0 otherwise. The checks run in that order, and home is filled only for 1
// and 2.
int32_t HomeState(const TCatalog& catalog, const std::string& packageName, const std::string& min,
                  const std::string& site, std::string& home, std::string& homeSite,
                  TCatalogPackage*& provider) {
  home.clear();
  homeSite.clear();
  provider = nullptr;
  home = catalog.HomeOf(packageName, site, homeSite);
  if (!home.empty()) {
    for (const auto& e : catalog.Entries) {
      if (e->Site != homeSite || e->Key != home) continue;
      for (const auto& p : e->Packages) {
        if (!pas::sameText(p->Name, packageName)) continue;
        if (!min.empty() && CompareVersions(p->Version, min) < 0) continue;
        provider = p.get();
        return 1;
      }
    }
    return 2;
  }
  homeSite = catalog.NoHomeAt(packageName, site);
  if (!homeSite.empty()) return 3;
  homeSite = catalog.UndecidedAt(packageName, site);
  return homeSite.empty() ? 0 : 4;
}

TCatalogPackage* ChooseProvider(const TCatalog& catalog, const std::string& name,
                                const std::string& min, const std::string& site,
                                const TBuild* build, const std::string& widgetset,
                                const pas::StringList* named, int32_t& others, std::string& reason,
                                int32_t& how, const pas::StringList* saved,
                                std::vector<TCatalogPackage*>* ranked) {
  others = 0;
  reason.clear();
  how = kHowNone;
  std::vector<TCatalogPackage*> candidates;
  catalog.FindProviders(name, min, candidates);
  if (candidates.empty()) return nullptr;
  // The unfiltered list is kept because an explicit or saved choice may name a provider that the
  // steps below drop.
  const std::vector<TCatalogPackage*> all = candidates;

  const bool anyLibrary =
      std::any_of(candidates.begin(), candidates.end(),
                  [](const TCatalogPackage* p) { return !p->Entry->IsApplication(); });
  // Applications give way only if a library also provides the package; if all are applications,
  // all stay. Walking backwards keeps erase from shifting entries not yet visited.
  for (size_t i = candidates.size(); i-- > 0;) {
    if (candidates[i]->Entry->IsApplication() && candidates.size() > 1 && anyLibrary) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  std::string home, homeSite;
  TCatalogPackage* homeProvider = nullptr;
  const int32_t state = HomeState(catalog, name, min, site, home, homeSite, homeProvider);
  // A home provider becomes the sole candidate, so others is then counted from the full list. With
  // four providers, one an application among libraries, others is 3 with a home provider and 2
  // without.
  if (state == 1) candidates.assign(1, homeProvider);
  others = static_cast<int32_t>((state == 1 ? all.size() : candidates.size()) - 1);

  std::vector<TRank> ranks;
  ranks.reserve(candidates.size());
  bool anyWorks = false;
  for (TCatalogPackage* p : candidates) {
    const TCatalogEntry& e = *p->Entry;
    TRank r;
    r.Package = p;
    const bool preferred = !site.empty() && e.Site == site;
    // Offered outweighs the matching site: 0 offered on this site, 1 offered elsewhere, 2 this
    // site but not offered, 3 neither. An empty site matches nothing, leaving 1 or 3.
    r.SiteRank = e.Offered ? (preferred ? 0 : 1) : (preferred ? 2 : 3);
    r.NameRank = 3 - NamedFor(e, name);
    const int32_t tested = build ? TestedWith(e, build, widgetset).State : 0;
    r.TestedRank = tested == 1 ? 0 : tested == 2 ? 2 : 1;
    anyWorks = anyWorks || r.TestedRank == 0;
    r.Ratings = e.Extras().Ratings;
    r.Interest = e.Extras().Interest;
    r.Installs = e.Extras().Installs;
    r.Stars = e.Stars;
    ranks.push_back(r);
  }
  // This needs a second pass because anyWorks is known only after all candidates are seen. With
  // site and name ranks equal, a failing entry with 500 stars beats an untested one with 20, until
  // a working candidate joins and puts the failing one last.
  if (anyWorks) {
    for (TRank& r : ranks) r.Failing = r.TestedRank == 2 ? 1 : 0;
  }

  // An exchange sort: after each outer step, position i holds the best of the remaining ranks. The
  // words from these comparisons go to scratch so they cannot end up in reason.
  std::string scratch;
  for (size_t i = 0; i + 1 < ranks.size(); ++i) {
    for (size_t j = i + 1; j < ranks.size(); ++j) {
      if (Beats(ranks[j], ranks[i], scratch)) std::swap(ranks[i], ranks[j]);
    }
  }
  if (ranked) {
    ranked->clear();
    for (const TRank& r : ranks) ranked->push_back(r.Package);
  }

  // The named choices come first and are strict, so a line that fits no provider throws before the
  // saved ones are read. Both search the full list and override the home and the ranking.
  TCatalogPackage* choice = named ? LookThrough(*named, name, min, all, true) : nullptr;
  if (choice) {
    reason = Text(rsWhyNamed);
    how = kHowNamed;
  } else if (saved && (choice = LookThrough(*saved, name, min, all, false))) {
    reason = Text(rsWhySaved);
    how = kHowSaved;
  }
  if (choice) {
    // The choice moves to the front of the list. If filtering had removed it, it is inserted, and
    // the list grows by one.
    if (ranked) {
      const auto it = std::find(ranked->begin(), ranked->end(), choice);
      if (it != ranked->end()) ranked->erase(it);
      ranked->insert(ranked->begin(), choice);
    }
    return choice;
  }

  // The state alters only how and reason; the top-ranked package is returned in each case, even
  // when the home lacks the package or is undecided.
  switch (state) {
    case 1:
      how = kHowHome;
      reason = Text(rsWhyHome);
      break;
    case 2:
      how = kHowHomeMissing;
      reason = Text(rsWhyHomeMissing, {home});
      break;
    case 3:
      how = kHowNoHome;
      reason = Text(rsWhyNoHome);
      break;
    case 4:
      how = kHowUndecided;
      reason = Text(rsWhyUndecided);
      break;
    default:
      how = kHowRanked;
      if (ranks.size() < 2) {
        reason = Text(rsWhyOnlyOne);
      } else {
        // After the sort ranks[0] is the better one, so this call yields the words of the first
        // difference from the runner-up.
        Beats(ranks[0], ranks[1], reason);
      }
  }
  // The ranks cannot be empty here: an empty candidate list returned early, and the application
  // filter keeps at least one library.
  return ranks.front().Package;
}

TCatalogPackage* ChooseProvider(const TCatalog& catalog, const std::string& name,
                                const std::string& min, const std::string& site,
                                const TBuild* build, const std::string& widgetset,
                                const pas::StringList* named, int32_t& others, std::string& reason,
                                const pas::StringList* saved,
                                std::vector<TCatalogPackage*>* ranked) {
  // For callers that do not need to know which rule decided; the value is dropped.
  int32_t how = 0;
  return ChooseProvider(catalog, name, min, site, build, widgetset, named, others, reason, how,
                        saved, ranked);
}

json::array CandidatesJSON(const std::vector<TCatalogPackage*>& candidates,
                           const std::string& packageName, const TBuild* build,
                           const std::string& widgetset) {
  json::array rows;
  rows.reserve(candidates.size());
  for (const TCatalogPackage* p : candidates) {
    const TCatalogEntry& e = *p->Entry;
    // Only scores 2 and 3 count as named for the package below; mere containment, score 1, is
    // reported as false. Rows keep the order of candidates, so a ranked list stays ranked.
    const int32_t named = NamedFor(e, packageName);
    rows.push_back(json::object{{"name", e.Name},
                                {"key", e.Key},
                                {"site", e.Site},
                                {"identity", e.Identity()},
                                {"stars", e.Stars},
                                {"tested", TestedText(e, build, widgetset)},
                                {"named", named == 2 || named == 3},
                                {"reviewed", e.Offered},
                                {"application", e.IsApplication()},
                                {"programs", e.Extras().Programs},
                                {"copy", p->Home == TPackageHome::Elsewhere}});
  }
  return rows;
}
