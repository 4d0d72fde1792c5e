// Deciding what to install: which catalog entry provides a required package
// (and why, in words the user reads), and the install plan of one entry with
// every requirement traced to the installation, the entry itself or a provider.
// Nothing here keeps state: everything is a function of the catalog and the
// arguments.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdIndex.h"

// ---------------------------------------------------------------------------
// Provider ranking and choice
// ---------------------------------------------------------------------------

// One candidate while ranking.
struct TRank {
  TCatalogPackage* Package = nullptr;
  int32_t SiteRank = 0;    // 0 reviewed, preferred site; 1 reviewed; 2 preferred site; 3 other
  int32_t Failing = 0;     // 1: fails while another candidate works
  int32_t NameRank = 0;    // 3 - NamedFor
  int32_t TestedRank = 0;  // 0 works, 1 untested, 2 fails
  int64_t Ratings = 0;
  int64_t Interest = 0;
  int64_t Installs = 0;
  int64_t Stars = 0;
};

// Why ChooseProvider took its provider.
enum : int32_t {
  kHowNone = 0,
  kHowNamed = 1,
  kHowSaved = 2,
  kHowHome = 3,
  kHowHomeMissing = 4,
  kHowNoHome = 5,
  kHowUndecided = 6,
  kHowRanked = 7,
};

// The comparison form of a package or project name.
std::string CoreName(std::string_view name);
// 3 named exactly, 2 same core name, 1 one core contains the other, 0 neither.
int32_t NamedFor(const TCatalogEntry& entry, const std::string& packageName);
// 1 home found (provider set), 2 home named but missing, 3 no home, 4 undecided,
// 0 the sites say nothing.
int32_t HomeState(const TCatalog& catalog, const std::string& packageName, const std::string& min,
                  const std::string& site, std::string& home, std::string& homeSite,
                  TCatalogPackage*& provider);

// The provider of a package at min or newer, or nullptr. named and saved hold
// "package=key or identity" lines (either may be nullptr); ranked, when given,
// receives the candidates in ranked order.
TCatalogPackage* ChooseProvider(const TCatalog& catalog, const std::string& name,
                                const std::string& min, const std::string& site,
                                const TBuild* build, const std::string& widgetset,
                                const pas::StringList* named, int32_t& others, std::string& reason,
                                int32_t& how, const pas::StringList* saved,
                                std::vector<TCatalogPackage*>* ranked);
TCatalogPackage* ChooseProvider(const TCatalog& catalog, const std::string& name,
                                const std::string& min, const std::string& site,
                                const TBuild* build, const std::string& widgetset,
                                const pas::StringList* named, int32_t& others, std::string& reason,
                                const pas::StringList* saved,
                                std::vector<TCatalogPackage*>* ranked);

// One row per candidate, in list order.
boost::json::array CandidatesJSON(const std::vector<TCatalogPackage*>& candidates,
                                  const std::string& packageName, const TBuild* build,
                                  const std::string& widgetset);

// ---------------------------------------------------------------------------
// Dependency resolution
// ---------------------------------------------------------------------------

// The packages to install, each after the packages it requires, and the
// entries they come from. Nothing is owned: the catalog keeps the items.
class TInstallPlan {
 public:
  std::vector<TCatalogPackage*> Packages;
  std::vector<TCatalogEntry*> Entries;
};

// The order in which to take items so that each comes after the items that
// provide what it needs (package names, ignoring case), keeping the given
// order wherever the needs allow. A cycle (which lazbuild refuses anyway) is
// cut where it is first met: that item comes after the rest of the cycle.
std::vector<size_t> RequirementsFirst(const std::vector<std::vector<std::string>>& provides,
                                      const std::vector<std::vector<std::string>>& needs);

// Does the installation have the package at min or newer: a user link or a
// shipped package whose file exists; FCL and RTL always without an installation.
bool Present(const TKnownPackageList& known, const std::string& name, const std::string& min,
             bool noBuild);
// 0 present, 1 a catalog provider exists, 2 neither.
int32_t RequirementState(const TCatalog& catalog, const TKnownPackageList& known,
                         const std::string& name, const std::string& min, bool noBuild,
                         const std::string& site);

// The plan of the root entry (only packageName of it, when not empty). Root
// packages that fail are left out (leftOut gets "name: message") unless
// packageName is given; notes receives one requirement note per package name.
std::unique_ptr<TInstallPlan> Resolve(const TCatalog& catalog, const TCatalogEntry& entry,
                                      const TKnownPackageList& known,
                                      const std::string& packageName, pas::StringList* leftOut,
                                      bool noBuild, const pas::StringList* inUse,
                                      const TBuild* build, const std::string& widgetset,
                                      const pas::StringList* named, boost::json::array* notes,
                                      const pas::StringList* saved);
