// The install plan of one entry: requirements traced depth first, a provider
// per package name, root packages that fail left out without a trace.
#include <algorithm>
#include <utility>

#include "base/pasFormat.h"
#include "base/pasStrings.h"
#include "engine/zdResolve.h"
#include "engine/zdStrings.h"

namespace json = boost::json;

namespace {

// Equality on pointers means identity here, so two packages that share a name still count as
// different items.
template <typename T>
bool Holds(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// One Resolve call: the working lists shared by its visits.
class TResolver {
 public:
  // Arguments are kept by reference or pointer, not copied, so the catalog, the root entry, the
  // widgetset string and the plan must outlive the resolver.
  TResolver(const TCatalog& catalog, const TCatalogEntry& root, const TKnownPackageList& known,
            bool noBuild, const TBuild* build, const std::string& widgetset,
            const pas::StringList* named, json::array* notes, const pas::StringList* saved,
            TInstallPlan& plan)
      : catalog_(catalog),
        root_(root),
        known_(known),
        noBuild_(noBuild),
        build_(build),
        widgetset_(widgetset),
        named_(named),
        notes_(notes),
        saved_(saved),
        plan_(plan) {}

  // Everything a visit may grow, to cut back to after a failed root or a trial.
  struct TMark {
    // Lengths are enough to undo a visit, because what it leaves behind is appended at the end of
    // each list.
    size_t Notes, Visiting, Done, Chosen, Packages, Entries;
  };

  TMark Mark() const {
    return {notes_ ? notes_->size() : 0, visiting_.size(),    done_.size(), chosen_.size(),
            plan_.Packages.size(),       plan_.Entries.size()};
  }

  // Drops whatever was appended since the mark. The std::min keeps resize from lengthening
  // visiting_ with null pointers when it is already shorter than the mark.
  void CutBack(const TMark& m) {
    if (notes_) {
      while (notes_->size() > m.Notes) notes_->pop_back();
    }
    visiting_.resize(std::min(visiting_.size(), m.Visiting));
    done_.resize(m.Done);
    chosen_.resize(m.Chosen);
    plan_.Packages.resize(m.Packages);
    plan_.Entries.resize(m.Entries);
  }

  // True when the root package joined the plan; a failure is left out.
  bool TryAdd(TCatalogPackage* package, pas::StringList* leftOut, std::string& lastError) {
    // Earlier roots that succeeded lie below this mark, so a failure here removes only what this
    // root added, its notes included.
    TMark m = Mark();
    try {
      Visit(package);
      return true;
    } catch (const EPkgError& e) {
      // A Visit that throws leaves its path in visiting_. No root is under way between calls, so
      // the path is emptied; a leftover package would look like a cycle to the next root.
      visiting_.clear();
      m.Visiting = 0;
      CutBack(m);
      // Only the first failure is kept; Resolve throws it when no root package could join.
      if (lastError.empty()) lastError = e.what();
      if (leftOut) leftOut->add(package->Name + ": " + e.what());
      return false;
    }
  }

  // Appends the package after everything it requires: if A requires B and B requires C, the plan
  // receives C, B, A. On failure it throws and leaves the lists half grown, so callers that go on
  // afterwards must cut back to a mark.
  void Visit(TCatalogPackage* package) {
    if (Holds(visiting_, package)) throw EPkgError(rsDependencyCycle, {package->Name});
    // A package reached by two routes is planned once, at its first place, which already precedes
    // both users.
    if (Holds(done_, package)) return;
    const std::string lname = pas::lowerCase(package->Name);
    // One package per lower-case name: a second package of the same name, say from another entry,
    // is refused rather than planned beside the first. The name is claimed before the requirements
    // are followed, so deeper visits already see it.
    if (TCatalogPackage** chosen = Chosen(lname)) {
      if (*chosen != package) throw EPkgError(rsConflictingProviders, {package->Name});
    } else {
      chosen_.emplace_back(lname, package);
    }
    visiting_.push_back(package);
    for (const TRequirement& req : package->Requires) {
      TCatalogPackage* provider = Provider(req);
      if (provider) Visit(provider);
    }
    visiting_.erase(std::find(visiting_.begin(), visiting_.end(), package));
    done_.push_back(package);
    plan_.Packages.push_back(package);
    if (!Holds(plan_.Entries, package->Entry)) plan_.Entries.push_back(package->Entry);
  }

 private:
  // The pointer goes into chosen_ and holds only until that list next grows or is cut back.
  TCatalogPackage** Chosen(const std::string& lname) {
    for (auto& [name, p] : chosen_) {
      if (name == lname) return &p;
    }
    return nullptr;
  }

  // An empty minimum accepts any version; otherwise an equal version is enough.
  static bool Meets(const TCatalogPackage& p, const std::string& min) {
    return min.empty() || CompareVersions(p.Version, min) >= 0;
  }

  // The note of a requirement met for the first time, or nullptr.
  json::object* Note(const std::string& name, const char* from) {
    // Names are compared ignoring case and the first note stands, so nullptr also means the
    // package was noted before. The returned pointer must be filled in before another note is
    // added, as growth may move the objects.
    if (!notes_) return nullptr;
    for (const json::value& v : *notes_) {
      const json::object* o = v.if_object();
      const json::value* p = o ? o->if_contains("package") : nullptr;
      if (p && p->is_string() && pas::sameText(p->get_string(), name)) return nullptr;
    }
    notes_->push_back(json::object{{"package", name}, {"from", from}});
    return &notes_->back().as_object();
  }

  // The problem of a trial visit of a candidate; nothing of it stays.
  std::string Trial(TCatalogPackage* candidate) {
    // The trial runs against the current lists, so a candidate also fails if it conflicts with a
    // package already chosen or leads back to one being visited. The cut back is needed after
    // success too, since a successful Visit has grown the plan.
    const TMark m = Mark();
    std::string problem;
    try {
      Visit(candidate);
    } catch (const EPkgError& e) {
      problem = e.what();
    }
    CutBack(m);
    return problem;
  }

  // The package that serves the requirement, nullptr when the installation has it.
  TCatalogPackage* Provider(const TRequirement& req) {
    // The order decides: an installed package wins over the entry's own, and the entry's own wins
    // over a provider chosen earlier.
    if (Present(known_, req.Name, req.Min, noBuild_)) {
      Note(req.Name, "installed");
      return nullptr;
    }
    TCatalogPackage* own = nullptr;
    // There is no break, so the last of several matching packages is taken.
    for (const auto& p : root_.Packages) {
      if (pas::sameText(p->Name, req.Name) && Meets(*p, req.Min)) own = p.get();
    }
    if (!own) {
      TCatalogPackage** chosen = Chosen(pas::lowerCase(req.Name));
      // A chosen package that is too old falls through to a new choice. With 1.2 chosen and 1.5
      // required, a different provider of that name is then refused in Visit as conflicting.
      if (chosen && Meets(**chosen, req.Min)) return *chosen;
    } else {
      Note(req.Name, "project");
      return own;
    }

    int32_t others = 0, how = 0;
    std::string reason;
    TCatalogPackage* provider =
        ChooseProvider(catalog_, req.Name, req.Min, root_.Site, build_, widgetset_, named_, others,
                       reason, how, saved_, &ranked_);
    if (!provider) throw EPkgError(rsMissingDependency, {req.Name, req.Min});

    const char* howWord = how == kHowNamed ? "you" : how == kHowSaved ? "saved" : "ranking";
    std::string home, homeSite;
    TCatalogPackage* homeProvider = nullptr;
    const int32_t state =
        HomeState(catalog_, req.Name, req.Min, root_.Site, home, homeSite, homeProvider);
    // A choice named by the user or saved is not questioned. Otherwise the first matching case
    // wins, so what the sites say about the home comes before doubts about the provider's entry:
    // an unreviewed application gives "application".
    const char* question = nullptr;
    if (how != kHowNamed && how != kHowSaved) {
      if (state == 2) {
        question = "home_missing";
      } else if (state == 3) {
        question = "no_home";
      } else if (state == 4) {
        question = "undecided";
      } else if (provider->Entry->IsApplication()) {
        question = "application";
      } else if (!provider->Entry->Offered) {
        question = "unreviewed";
      }
    }

    std::vector<TCatalogPackage*> usable;
    json::array unusable;
    if (question) {
      // A copy is needed because the trials below may reach ChooseProvider again, which is handed
      // the same ranked_.
      usable = ranked_;
      std::string problem;
      // Going backwards lets erase leave the untried indexes in place, and inserting at the front
      // keeps unusable in ranked order. The best ranked candidate is tried last, so if all fail,
      // problem holds its message for the throw below.
      for (size_t i = usable.size(); i-- > 0;) {
        TCatalogPackage* candidate = usable[i];
        problem = Trial(candidate);
        if (problem.empty()) continue;
        usable.erase(usable.begin() + static_cast<std::ptrdiff_t>(i));
        unusable.insert(unusable.begin(), json::object{{"name", candidate->Entry->Name},
                                                       {"key", candidate->Entry->Key},
                                                       {"identity", candidate->Entry->Identity()},
                                                       {"problem", problem}});
      }
      if (usable.empty()) throw EPkgError(problem);
      // The reason given by ChooseProvider speaks for its own pick, so it is replaced when the
      // trials move the choice to another candidate.
      if (usable.front() != provider) reason = pas::LoadResString(rsWhyFirstUsable);
      provider = usable.front();
    }

    // Written only after the trials, because each trial cuts the notes back to its mark, and
    // before the caller visits the provider, so this note precedes those of the provider's own
    // requirements.
    if (json::object* note = Note(req.Name, "catalog")) {
      const TCatalogEntry& e = *provider->Entry;
      (*note)["name"] = e.Name;
      (*note)["key"] = e.Key;
      (*note)["site"] = e.Site;
      (*note)["identity"] = e.Identity();
      (*note)["reviewed"] = e.Offered;
      (*note)["application"] = e.IsApplication();
      (*note)["others"] = others;
      (*note)["reason"] = reason;
      (*note)["how"] = howWord;
      (*note)["ask"] = question != nullptr;
      if (question) (*note)["question"] = question;
      // Only these two states name a home. "copy" is true when the provider's key or site differs
      // from it.
      if (state == 1 || state == 2) {
        (*note)["home"] = home;
        (*note)["home_site"] = homeSite;
        (*note)["copy"] = e.Key != home || e.Site != homeSite;
      }
      if (question) {
        (*note)["candidates"] = CandidatesJSON(usable, req.Name, build_, widgetset_);
        (*note)["unusable"] = std::move(unusable);
      }
    }
    return provider;
  }

  const TCatalog& catalog_;
  const TCatalogEntry& root_;
  const TKnownPackageList& known_;
  const bool noBuild_;
  const TBuild* build_;
  const std::string& widgetset_;
  const pas::StringList* named_;
  json::array* notes_;
  const pas::StringList* saved_;
  TInstallPlan& plan_;

  // The path from the current root down to the package being visited; meeting one of these again
  // is a cycle.
  std::vector<TCatalogPackage*> visiting_;
  std::vector<TCatalogPackage*> done_;
  // Lower-case name and the package that serves it, in order of choice, so that cutting the tail
  // undoes the latest choices.
  std::vector<std::pair<std::string, TCatalogPackage*>> chosen_;
  // Overwritten by later choices, nested ones included.
  std::vector<TCatalogPackage*> ranked_;
};

}  // namespace

namespace {

// Orders items by a depth-first walk in which each item is appended once the waiting providers of
// its needs have been placed. Starting the walk from the items in their given order keeps that
// order where no need intervenes.
class RequirementOrder {
 public:
  // Both lists are indexed by the same item number, so needs must be at least as long as provides.
  RequirementOrder(const std::vector<std::vector<std::string>>& provides,
                   const std::vector<std::vector<std::string>>& needs)
      : provides_(provides), needs_(needs), state_(provides.size(), State::Waiting) {}

  // The result is moved out, so an object serves one call.
  std::vector<size_t> Take() {
    for (size_t i = 0; i < provides_.size(); ++i) Place(i);
    return std::move(order_);
  }

 private:
  enum class State { Waiting, Placing, Placed };

  void Place(size_t i) {
    if (state_[i] != State::Waiting) return;
    state_[i] = State::Placing;
    // Every waiting item that provides the name is placed first, and a name nobody provides is
    // ignored. An item still Placing is skipped, which cuts cycles: if 0 and 1 need each other,
    // Place(0) calls Place(1), which skips 0, and the order is 1, 0.
    for (const std::string& need : needs_[i])
      for (size_t j = 0; j < provides_.size(); ++j)
        if (j != i && state_[j] == State::Waiting && Provides(j, need)) Place(j);
    state_[i] = State::Placed;
    order_.push_back(i);
  }

  bool Provides(size_t j, const std::string& name) const {
    return std::any_of(provides_[j].begin(), provides_[j].end(),
                       [&](const std::string& p) { return pas::sameText(p, name); });
  }

  const std::vector<std::vector<std::string>>& provides_;
  const std::vector<std::vector<std::string>>& needs_;
  std::vector<State> state_;
  std::vector<size_t> order_;
};

}  // namespace

std::vector<size_t> RequirementsFirst(const std::vector<std::vector<std::string>>& provides,
                                      const std::vector<std::vector<std::string>>& needs) {
  return RequirementOrder(provides, needs).Take();
}

bool Present(const TKnownPackageList& known, const std::string& name, const std::string& min,
             bool noBuild) {
  if (noBuild && (pas::sameText(name, "FCL") || pas::sameText(name, "RTL"))) return true;
  // An entry that is too old or whose file is gone does not end the search, since a later one of
  // the same name may still serve.
  for (const auto& k : known) {
    if (!pas::sameText(k->Name, name)) continue;
    if (!k->UserLink && !k->ShipsWithLazarus) continue;
    if (!zdbs::FileExists(k->FileName)) continue;
    if (min.empty() || CompareVersions(k->Version, min) >= 0) return true;
  }
  return false;
}

int32_t RequirementState(const TCatalog& catalog, const TKnownPackageList& known,
                         const std::string& name, const std::string& min, bool noBuild,
                         const std::string& site) {
  if (Present(known, name, min, noBuild)) return 0;
  int32_t others = 0;
  std::string reason;
  // Asked without a build, widgetset, named or saved choices. The answer 1 says that a provider
  // exists, not that its own requirements can be met.
  return ChooseProvider(catalog, name, min, site, nullptr, "", nullptr, others, reason, nullptr,
                        nullptr)
             ? 1
             : 2;
}

std::unique_ptr<TInstallPlan> Resolve(const TCatalog& catalog, const TCatalogEntry& entry,
                                      const TKnownPackageList& known,
                                      const std::string& packageName, pas::StringList* leftOut,
                                      bool noBuild, const pas::StringList* inUse,
                                      const TBuild* build, const std::string& widgetset,
                                      const pas::StringList* named, json::array* notes,
                                      const pas::StringList* saved) {
  if (entry.Packages.empty()) throw EPkgError(rsNoInstallable, {entry.Name});
  auto plan = std::make_unique<TInstallPlan>();
  // One resolver serves all root packages, so a requirement they share is planned once and keeps
  // the same provider.
  TResolver resolver(catalog, entry, known, noBuild, build, widgetset, named, notes, saved, *plan);
  int32_t count = 0;
  std::string lastError;
  for (const auto& p : entry.Packages) {
    // A package asked for by name is visited directly: its failure leaves Resolve as an exception,
    // and neither inUse nor leftOut is consulted.
    if (!packageName.empty()) {
      if (!pas::sameText(p->Name, packageName)) continue;
      resolver.Visit(p.get());
      ++count;
    } else if (!inUse || inUse->indexOf(p->Name) >= 0) {
      if (resolver.TryAdd(p.get(), leftOut, lastError)) ++count;
    }
  }
  // The most telling cause comes first: a root that was tried and failed, then a list of packages
  // in use that matched nothing, then a name the entry does not have.
  if (count == 0) {
    if (!lastError.empty()) throw EPkgError(lastError);
    if (inUse) throw EPkgError(rsNoneInUse, {entry.Name, inUse->commaText()});
    throw EPkgError(rsPackageNotFound, {packageName});
  }
  return plan;
}
