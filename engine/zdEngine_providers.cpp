// Provider questions during an install: the first requirement the resolver
// could not settle alone becomes a question to the host (or a warning in a dry
// run, or a refusal with advice), and after the last resolution every
// requirement is logged with where it comes from and why.
#include <string>

#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::Text;

namespace {

std::string Member(const json::object& o, std::string_view key) {
  return std::string(JsonText(o, key));
}

// Null stands for both a missing member and one of another type. Otherwise the pointer leads into
// the object, which must stay alive and unchanged meanwhile.
const json::array* ArrayMember(const json::object& o, std::string_view key) {
  const json::value* v = JsonMember(o, key);
  return v && v->is_array() ? &v->get_array() : nullptr;
}

void Append(json::object& plan, std::string_view key, const json::object& note) {
  // Indexing adds a null member when the key is absent, and the next line turns that, or any other
  // non-array, into an empty list.
  json::value& list = plan[key];
  if (!list.is_array()) list = json::array();
  list.get_array().push_back(note);
}

}  // namespace

// Each candidate starts with a line break, so the list can follow a sentence directly, and no
// candidates give an empty text. withBuild changes only the wording for an untested candidate.
std::string CandidateList(const json::array& candidates, bool withBuild) {
  std::string text;
  bool first = true;
  for (const json::value& v : candidates) {
    if (!v.is_object()) continue;
    const json::object& c = v.get_object();
    const std::string tested = Member(c, "tested");
    text += "\n  " + Member(c, "key") + "  " + Member(c, "name") + "  " +
            Text(rsCandidateStars, {JsonInt(c, "stars")}) + "  " +
            Text(tested == "works"   ? rsCandidateWorks
                 : tested == "fails" ? rsCandidateFails
                 : withBuild         ? rsCandidateUntestedHere
                                     : rsCandidateUntested) +
            "  " + Text(JsonBool(c, "named", false) ? rsCandidateNamed : rsCandidateCopy);
    if (JsonBool(c, "application", false)) text += "  " + Text(rsCandidateApplication);
    // The default of -1 makes a missing count print nothing, as 0 does. A count of 1 and larger
    // counts have separate texts.
    const int64_t programs = JsonInt(c, "programs", -1);
    if (programs == 1) text += "  " + Text(rsCandidateOneProgram);
    if (programs > 1) text += "  " + Text(rsCandidatePrograms, {programs});
    // Marks the first candidate printed, which is not the array's first element if that one is not
    // an object.
    if (first) text += "  " + Text(rsCandidateFirst);
    first = false;
  }
  return text;
}

// Walks the notes in order and puts at most one question to the host. An answer is stored, changed
// becomes true and the call returns at once, because the remaining notes were made before that
// answer. If changed is false on return, every open note was waved through or only warned about.
void TBroker::SettleProviders(const TCatalogEntry& root, const TBuild* build,
                              const TInstallOptions& options, const json::array& notes,
                              pas::StringList& saved, bool& changed) {
  changed = false;
  for (const json::value& value : notes) {
    if (!value.is_object()) continue;
    const json::object& note = value.get_object();
    // Notes without "ask" were settled by the resolver, and LogRequirementSources reports them
    // later.
    if (!JsonBool(note, "ask", false)) continue;
    const std::string package = Member(note, "package");
    // A requirement's name may come from a package file outside the catalogs:
    // a line break in it must not forge a log line.
    const std::string shown = Printable(package, false);
    std::string question = Member(note, "question");
    // A note without a kind counts as "unreviewed", the one kind that AllowUnreviewed can pass.
    if (question.empty()) question = "unreviewed";
    // Logged ahead of every branch below, so the reader learns why a package is absent from the
    // list whether the outcome is a warning, a question or a refusal.
    if (const json::array* unusable = ArrayMember(note, "unusable")) {
      for (const json::value& row : *unusable) {
        if (!row.is_object()) continue;
        const json::object& r = row.get_object();
        Log(Text(rsNotOffered, {shown, Member(r, "name"), Member(r, "key"), Member(r, "problem")}));
      }
    }
    // The option covers only this kind: a missing home or an undecided choice still needs an
    // answer. As this comes before the dry run branch, a note passed here is not recorded under
    // "provider_questions".
    if (options.AllowUnreviewed && question == "unreviewed") {
      LogAs(lkWarning,
            Text(rsTakingUnreviewed, {shown, Member(note, "name"), Member(note, "key"),
                                      Member(note, "reason"), Hint(" (--allow-unreviewed)")}));
      continue;
    }
    // An empty array takes the place of a missing list, so the code below can use the pointer
    // without a null check.
    static const json::array kNone;
    const json::array* candidates = ArrayMember(note, "candidates");
    if (!candidates) candidates = &kNone;
    const std::string list = CandidateList(*candidates, build != nullptr);

    // A dry run never asks and never stops at the first question: it warns of each one and goes
    // on, so the plan holds them all.
    if (options.DryRun) {
      if (Recorder) Append(*Recorder, "provider_questions", note);
      const std::string home = Member(note, "home");
      if (question == "home_missing")
        LogAs(lkWarning, Text(rsWouldAskHomeMissing, {shown, home, list}));
      else if (question == "no_home")
        LogAs(lkWarning, Text(rsWouldAskNoHome, {shown, list}));
      else if (question == "undecided")
        LogAs(lkWarning, Text(rsWouldAskUndecided, {shown, list}));
      else if (question == "application")
        LogAs(lkWarning, Text(rsWouldAskApplication, {shown, list}));
      else
        LogAs(lkWarning, Text(rsWouldAskUnreviewed, {shown, list}));
      continue;
    }

    if (OnChooseProvider) {
      // The host gets the package name as it stands, while log and error texts use the printable
      // form. The name as it stands is also the one saved below.
      const json::object asked{{"package", package},
                               {"entry", root.Name},
                               {"entry_identity", root.Identity()},
                               {"installation", ProviderKey(build)},
                               {"application", JsonBool(note, "application", false)},
                               {"question", question},
                               {"home", Member(note, "home")},
                               {"candidates", *candidates}};
      std::string answer;
      // False from the host means no choice was made, which ends the install. Nothing has been
      // saved for this package at that point.
      if (!OnChooseProvider(asked, answer)) throw EPkgError(rsNoneChosen, {shown});
      std::string identity;
      for (const json::value& v : *candidates) {
        if (!v.is_object()) continue;
        const json::object& c = v.get_object();
        // The host may answer with an identity or a key, but the identity is what gets stored. An
        // answer that fits no candidate leaves it empty and is refused below, so a host cannot
        // bring in a provider that was not offered.
        if (Member(c, "identity") == answer || Member(c, "key") == answer)
          identity = Member(c, "identity");
      }
      if (identity.empty()) throw EPkgError(rsNoneOfList, {shown});
      SaveProvider(build, package, identity);
      // The caller's list gets the same choice as the stored one, so it need not be read again.
      saved.setValue(package, identity);
      Log(Text(rsYouChose, {shown, identity}));
      changed = true;
      return;
    }

    // Without a host to ask, the refusal shows how to name a provider. For package Foo whose first
    // candidate has key bar, this gives "--provider Foo=bar", next to the general form with <key>.
    const std::string example = "--provider " + shown + "=" +
                                (candidates->empty() || !candidates->front().is_object()
                                     ? std::string()
                                     : Member(candidates->front().get_object(), "key"));
    const std::string generic = "--provider " + shown + "=<key>";
    std::string message, advice;
    // Only this kind mentions --allow-unreviewed in its advice, as the option has no effect on the
    // others.
    if (question == "unreviewed") {
      message = Text(rsRefuseUnreviewed, {shown, root.Name, list});
      advice = Text(rsAdviceUnreviewed, {generic, example, "--allow-unreviewed"});
    } else {
      if (question == "home_missing")
        message = Text(rsRefuseHomeMissing, {Member(note, "home"), shown, root.Name, list});
      else if (question == "no_home")
        message = Text(rsRefuseNoHome, {shown, root.Name, list});
      else if (question == "undecided")
        message = Text(rsRefuseUndecided, {shown, root.Name, list});
      else
        message = Text(rsRefuseApplication, {shown, root.Name, list});
      advice = Text(rsAdviceName, {generic, example});
    }
    throw EPkgError(message + "\n" + Hint(advice, Text(rsChooseOne)));
  }
}

void TBroker::LogRequirementSources(const TCatalogEntry& root, const TInstallPlan& plan,
                                    const TBuild* build, const TInstallOptions& options,
                                    const json::array& notes) {
  // Packages already installed are gathered into one line at the end. They and the project's own
  // packages leave the loop early, so neither is recorded under "provider_choices".
  std::string present;
  for (const json::value& value : notes) {
    if (!value.is_object()) continue;
    const json::object& note = value.get_object();
    const std::string from = Member(note, "from");
    const std::string package = Member(note, "package");
    if (from == "installed") {
      present += (present.empty() ? "" : ", ") + package;
      continue;
    }
    if (from == "project") {
      Log(Text(rsSourceProject, {package, root.Name}));
      continue;
    }
    const int64_t others = JsonInt(note, "others");
    const bool reviewed = JsonBool(note, "reviewed", false);
    const std::string name = Member(note, "name"), key = Member(note, "key");
    std::string line;
    // The wording depends on how many other providers there were: none, one, or more, and only the
    // last names the number.
    if (others == 0)
      line = Text(reviewed ? rsSourceReviewed : rsSourceUnreviewed, {package, name, key});
    else if (others == 1)
      line = Text(reviewed ? rsSourceReviewedOne : rsSourceUnreviewedOne, {package, name, key});
    else
      line = Text(reviewed ? rsSourceReviewedMore : rsSourceUnreviewedMore,
                  {package, name, key, others});
    const std::string how = Member(note, "how");
    // A provider named now or saved earlier needs no further reason. For the resolver's own pick
    // the reason is given, and the hint to name another appears only when others exist.
    if (how == "you") {
      line += " " + Text(rsSourceNamed);
    } else if (how == "saved") {
      line += " " + Text(rsSourceSaved);
    } else {
      line += " " + Text(rsSourceBecause, {Member(note, "reason")});
      if (others > 0) line += Hint(Text(rsNameAnother, {"--provider " + package + "=<key>"}));
    }
    const bool ask = JsonBool(note, "ask", false);
    const std::string identity = Member(note, "identity");
    // Notes the providers that somebody chose. In a dry run an open question counts too, since its
    // provider is in the plan without anyone having been asked. The pointers are the plan's own,
    // so they are valid only as long as its entries.
    if (how == "you" || how == "saved" || (ask && options.DryRun)) {
      for (TCatalogEntry* e : plan.Entries) {
        if (e->Identity() == identity) ChosenProviders.push_back(e);
      }
    }
    // Only a provider named for this run is stored: one marked "saved" is stored already, and a
    // dry run must leave no choice behind.
    if (how == "you" && !options.DryRun) SaveProvider(build, package, identity);
    // An open question already had its warning in SettleProviders, so it is not logged twice, but
    // it still goes into the plan.
    if (!ask) Log(line);
    if (Recorder) Append(*Recorder, "provider_choices", note);
  }
  if (!present.empty()) Log(Text(rsAlreadyHas, {present}));
}
