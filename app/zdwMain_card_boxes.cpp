// The About card's account of an install: the lines of the latest dry-run
// plan (what it asks first, which links of the user's own it replaces, where
// each required package comes from) and one box per package file with its
// requirements' states in the selected installation. Those states cost
// catalog searches and ranking, so each is asked once and kept in a memo:
// the card repaints on every scroll.
#include <string>

#include "app/zdwHelpers.h"
#include "app/zdwMain_card.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdResolve.h"

using zdw::S;

// No control or direction characters from a site reach the screen.
std::string TZdwDetailPane::TAboutCard::PlanText(const boost::json::object& item,
                                                 std::string_view key) {
  return Printable(JsonText(item, key), false);
}

// Gives null both when the key is absent and when its value is not an array, so callers need one
// test and a malformed plan simply adds no lines. The pointer refers into the plan itself, so it
// may be used only while that plan is alive.
const boost::json::array* TZdwDetailPane::TAboutCard::PlanArray(const boost::json::object& plan,
                                                                std::string_view key) {
  const boost::json::value* member = JsonMember(plan, key);
  return member ? member->if_array() : nullptr;
}

// ---- install-plan lines ---------------------------------------------------------------

void TZdwDetailPane::TAboutCard::PlanLines() {
  // The plan is dereferenced without a test, so this may be called only when the pane holds one.
  // The order of the three calls is the order on the card, because each line drawn moves y_ down
  // for the next.
  const boost::json::object& plan = *pane_.Plan();
  if (const boost::json::array* items = PlanArray(plan, "needs_confirmation"))
    NeedsConfirmation(*items);
  if (const boost::json::array* items = PlanArray(plan, "replaces_link")) ReplacesLink(*items);
  if (const boost::json::array* items = PlanArray(plan, "provider_choices"))
    ProviderChoices(*items);
}

void TZdwDetailPane::TAboutCard::PlanLine(std::string_view mark, tk::Color colour,
                                          const std::string& text, int32_t maxLines) {
  // The mark takes up no height of its own: it sits beside the first line of the text, and y_
  // advances by the wrapped text alone. The text's width is measured from its indented left edge,
  // so it ends at the card's right margin.
  DrawMark(margin_, y_, mark, colour);
  const int32_t left = margin_ + S(22);
  y_ += DrawWrapped(left, y_, Right() - left, maxLines, text, text_);
}

void TZdwDetailPane::TAboutCard::NeedsConfirmation(const boost::json::array& items) {
  for (const boost::json::value& value : items) {
    const boost::json::object* item = value.if_object();
    // Items not flagged as a dependency get no line here; a missing flag counts as false.
    if (!item || !JsonBool(*item, "dependency", false)) continue;
    PlanLine(kWarning, amberMark_,
             Text(rswPlanFetchesAlso, {PlanText(*item, "name"), JsonString(*item, "reason")}), 2);
  }
}

void TZdwDetailPane::TAboutCard::ReplacesLink(const boost::json::array& items) {
  for (const boost::json::value& value : items) {
    const boost::json::object* item = value.if_object();
    if (!item) continue;
    PlanLine(kWarning, amberMark_,
             Text(rswPlanReplacesLink, {target_, PlanText(*item, "package"),
                                        PlanText(*item, "version"), PlanText(*item, "path")}),
             3);
  }
}

void TZdwDetailPane::TAboutCard::ProviderChoices(const boost::json::array& items) {
  for (const boost::json::value& value : items) {
    const boost::json::object* item = value.if_object();
    if (!item) continue;
    const std::string package = PlanText(*item, "package"), name = PlanText(*item, "name");
    const int64_t others = JsonInt(*item, "others");
    // An open question is handled first and ends the item, since nothing has been chosen yet that
    // the wordings further down could report.
    if (JsonBool(*item, "ask", false)) {
      const std::string_view question = JsonText(*item, "question");
      // A question that is absent or empty gets the unreviewed wording; any value other than
      // "unreviewed" gets the no-home one.
      const bool unreviewed = question.empty() || question == "unreviewed";
      // The count includes the candidate named in the line: with others at 2, the text speaks of 3
      // copies.
      PlanLine(kWarning, amberMark_,
               Text(unreviewed ? rswPlanAskUnreviewed : rswPlanAskNoHome,
                    {package, others + 1, name, target_}),
               3);
      continue;
    }
    const bool reviewed = JsonBool(*item, "reviewed", false);
    const std::string_view how = JsonText(*item, "how");
    // A saved choice or one the user named is reported as such even when no other copy exists.
    // After those, a reason is given only if there was something to choose between, that is with
    // others at 1 or more. Each case then splits on whether the copy is reviewed, and every path
    // sets form before it is dereferenced.
    const pas::ResString* form = nullptr;
    if (how == "saved")
      form = reviewed ? &rswPlanSavedReviewed : &rswPlanSavedUnreviewed;
    else if (how == "you")
      form = reviewed ? &rswPlanNamedReviewed : &rswPlanNamedUnreviewed;
    else if (others >= 1)
      form = reviewed ? &rswPlanBecauseReviewed : &rswPlanBecauseUnreviewed;
    else
      form = reviewed ? &rswPlanReviewed : &rswPlanUnreviewed;
    // The forms without a reason leave the third argument unread.
    std::string text = Text(*form, {package, name, JsonString(*item, "reason")});
    if (others > 0) text += " " + (others == 1 ? Text(rswCopyOne) : Text(rswCopyMany, {others}));
    PlanLine(kFetched, fetchedMark_, text, 2);
  }
}

// ---- package boxes ----------------------------------------------------------------------

int32_t TZdwDetailPane::TAboutCard::DrawPackage(const TCatalogPackage& package, int32_t top) {
  // The result is the y coordinate of the box's bottom edge, not its height, and y_ is left alone,
  // so the caller must advance it. Each step adds the height it used to the local y; a step added
  // here must do the same even when nothing is painted, or the measured box and the painted one
  // will differ.
  const int32_t x = margin_ + inset_, right = width_ - margin_ - inset_;
  int32_t y = PackageNameLine(package, x, right, top + inset_);
  // Tested after addresses are removed, so an author field that held nothing else takes no line.
  // The description below is treated the same way.
  const std::string author = WithoutAddresses(package.Author);
  if (!author.empty()) y += DrawWrapped(x, y, right - x, 1, Text(rswByAuthor, {author}), dim_);
  const std::string description = WithoutAddresses(package.Description);
  if (!description.empty()) y += DrawWrapped(x, y, right - x, 3, description, text_);
  if (package.Home == TPackageHome::Elsewhere)
    y += DrawWrapped(
        x, y, right - x, 2,
        package.HomeKey.empty() ? Text(rswCopyNoHome) : Text(rswCopyHome, {package.HomeKey}), dim_);
  y += S(4);
  DrawTextAt(x, y, Text(package.Requires.empty() ? rswRequiresNothing : rswRequires), dim_);
  y += lineHeight_;
  y = RequirementRows(package, x, right, y);
  if (buildCommands_) y = BuildCommandNotes(package, x, right, y);
  return y + inset_ - S(4);
}

int32_t TZdwDetailPane::TAboutCard::PackageNameLine(const TCatalogPackage& package, int32_t x,
                                                    int32_t right, int32_t y) {
  DrawTextAt(x, y, FitText(package.Name, right - x, true), text_, true);
  // Measured from the full name, not the fitted one. A name too wide for the box therefore puts
  // nameEnd past right, which forces the two-line layout and keeps version and kind from being
  // drawn over it.
  const int32_t nameEnd = x + TextWidthOf(package.Name, true) + S(10);
  const std::string kind = KindName(package.Kind);
  const int32_t kindWidth = TextWidthOf(kind, false);
  // With a box from 20 to 320 at scale 1, a name 150 wide gives nameEnd 180. A version of 40 and a
  // kind of 80 need 180 + 40 + 16 + 80 = 316 and stay on the line; a version of 50 needs 326 and
  // moves both to a second line.
  if (right < nameEnd + TextWidthOf(package.Version, false) + S(16) + kindWidth) {
    y += lineHeight_;
    DrawTextAt(x, y, FitText(package.Version + " \u00B7 " + kind, right - x), dim_);
  } else {
    DrawTextAt(nameEnd, y, package.Version, dim_);
    DrawTextAt(right - kindWidth, y, kind, dim_);
  }
  return y + lineHeight_;
}

int32_t TZdwDetailPane::TAboutCard::RequirementRows(const TCatalogPackage& package, int32_t x,
                                                    int32_t right, int32_t y) {
  for (const TRequirement& requirement : package.Requires) {
    const std::string text = requirement.Min.empty()
                                 ? requirement.Name
                                 : Text(rswRequirementMin, {requirement.Name, requirement.Min});
    // Without an inventory there is nothing to compare with, so the row shows the unknown mark and
    // no state. Leaving before the memo lookup also keeps an answer based on an empty inventory
    // from being stored.
    if (pane_.Inventory().empty()) {
      y += DrawRequirement(x, y, right, kUnknown, dim_, text, {});
      continue;
    }
    TRequirementMemo& memo = RequirementMemo(requirement.Name, requirement.Min);
    if (memo.State == TRequirementMemo::TState::Present)
      y +=
          DrawRequirement(x, y, right, kPresent, presentMark_, text, PresentText(requirement.Name));
    else if (memo.State == TRequirementMemo::TState::Missing)
      y += DrawRequirement(x, y, right, kMissing, missingMark_, text, Text(rswMissingInCatalog));
    else
      y += DrawRequirement(x, y, right, kFetched, fetchedMark_, text,
                           ProviderText(memo, requirement));
    // Must come after the branches above: ProviderText fills Provider and How through the memo
    // reference. The link is offered only where a saved choice decided the provider.
    if (memo.Provider && memo.How == kHowSaved) {
      const std::string again = Text(rswAskAgain);
      DrawTextAt(x + S(22), y, again, link_);
      // The two lists are parallel: a rectangle and the requirement name it stands for share an
      // index, so they must be pushed together. Recording during a measuring pass would add a
      // second rectangle for the same link.
      if (recordHits_) {
        const int32_t left = x + S(22);
        pane_.marks_.ForgetRects.push_back(
            {left, y, left + TextWidthOf(again, false), y + lineHeight_ - S(4)});
        pane_.marks_.ForgetKeys.push_back(requirement.Name);
      }
      y += lineHeight_;
    }
  }
  return y;
}

int32_t TZdwDetailPane::TAboutCard::BuildCommandNotes(const TCatalogPackage& package, int32_t x,
                                                      int32_t right, int32_t y) {
  // Needs buildCommands_ to be set, which DrawPackage checks. Commands needing consent are drawn
  // as they are met, under one shared heading, while the other texts are gathered and drawn last
  // as a single line. With two of each kind the box gets one heading, two command lines and one
  // options line.
  const int32_t left = x + S(22);
  bool consentShown = false;
  std::string options;
  for (const boost::json::value& value : *buildCommands_) {
    const boost::json::object* item = value.if_object();
    if (!item || !pas::sameText(JsonText(*item, "package"), package.Name)) continue;
    if (JsonBool(*item, "consent", false)) {
      if (!consentShown) {
        y += S(4);
        DrawMark(x, y, kWarning, amberMark_);
        y += DrawWrapped(left, y, right - left, 2, Text(rswBuildCommandsAsked), text_);
        consentShown = true;
      }
      y += DrawWrapped(left, y, right - left, 2,
                       JsonString(*item, "what") + ": " + PlanText(*item, "text"), dim_);
    } else {
      if (!options.empty()) options += " ";
      options += PlanText(*item, "text");
    }
  }
  if (options.empty()) return y;
  // The gap separates the notes from the requirements once; if the consent heading was drawn, it
  // has already been added.
  if (!consentShown) y += S(4);
  DrawMark(x, y, kWarning, dim_);
  return y + DrawWrapped(left, y, right - left, 2, Text(rswCompilerOptions, {options}), dim_);
}

int32_t TZdwDetailPane::TAboutCard::DrawRequirement(int32_t x, int32_t y, int32_t right,
                                                    std::string_view mark, tk::Color markColour,
                                                    const std::string& requirement,
                                                    const std::string& state) {
  DrawMark(x, y, mark, markColour);
  DrawTextAt(x + S(22), y, requirement, text_);
  // An empty state means the row is just the mark and the requirement.
  if (state.empty()) return lineHeight_;
  const int32_t requirementWidth = TextWidthOf(requirement, false);
  // The state begins S(34) past the requirement's width: S(22) for the mark column and S(12)
  // between the texts. At scale 1 with x 20, right 320 and a requirement 120 wide, 146 is left, so
  // a state 150 wide wraps below and the returned height grows by its lines.
  if (right - x - S(34) - requirementWidth < TextWidthOf(state, false))
    return lineHeight_ + DrawWrapped(x + S(22), y + lineHeight_, right - x - S(22), 2, state, dim_);
  DrawTextAt(x + S(34) + requirementWidth, y, state, dim_);
  return lineHeight_;
}

// ---- requirement states ------------------------------------------------------------------

TZdwDetailPane::TRequirementMemo& TZdwDetailPane::TAboutCard::RequirementMemo(
    const std::string& name, const std::string& min) {
  // The name is lowered because package names are compared without regard to case. The inventory,
  // the selected build, the widgetset and the saved choices are not part of the key, so a memo
  // holds only while those stay the same.
  const std::string key =
      pas::lowerCase(name) + "|" + min + "|" + entry_.Site + "|" + (compilerOnly_ ? "1" : "0");
  if (TRequirementMemo* memo = pane_.memos_.Find(key)) return *memo;
  // Stands in for a catalog not yet loaded, since both the hook and the engine take a reference.
  static const TCatalog kNoCatalog;
  const TCatalog& catalog = pane_.Catalog() ? *pane_.Catalog() : kNoCatalog;
  TRequirementMemo memo;
  const int32_t state =
      pane_.RequirementStateHook
          ? pane_.RequirementStateHook(catalog, pane_.Inventory(), name, min, compilerOnly_,
                                       entry_.Site)
          : RequirementState(catalog, pane_.Inventory(), name, min, compilerOnly_, entry_.Site);
  // The engine and the hook report the state as a number, so the values of TState must stay in
  // step with theirs.
  memo.State = static_cast<TRequirementMemo::TState>(state);
  // The stored memo is handed out by reference so that what ProviderText adds later is still there
  // at the next repaint.
  return pane_.memos_.Add(key, memo);
}

std::string TZdwDetailPane::TAboutCard::PresentText(const std::string& name) const {
  // A package the user linked from a folder of their own is named with that
  // folder; the last such package of the name wins.
  std::string folder;
  // This walk is repeated on each draw of a present requirement; its result is not kept in the
  // memo.
  for (const auto& known : pane_.Inventory())
    if (known->UserLink && !known->ShipsWithLazarus && !known->InStore &&
        pas::sameText(known->Name, name))
      folder = pas::extractFileDir(known->FileName);
  return folder.empty() ? Text(rswInTarget, {target_})
                        : Text(rswInTargetOwnFolder, {target_, folder});
}

std::string TZdwDetailPane::TAboutCard::ProviderText(TRequirementMemo& memo,
                                                     const TRequirement& requirement) {
  // A package of this same project needs no provider. Returning before the memo is resolved leaves
  // its provider unsearched, so no catalog search is spent on it.
  for (const auto& own : entry_.Packages)
    if (pas::sameText(own->Name, requirement.Name)) return Text(rswComesWithProject);
  // Resolved is kept apart from Provider because finding no provider is also an answer; testing
  // Provider for null would repeat the search on every repaint.
  if (!memo.Resolved) {
    static const TCatalog kNoCatalog;
    const TCatalog& catalog = pane_.Catalog() ? *pane_.Catalog() : kNoCatalog;
    const pas::StringList* saved = pane_.ProviderChoices();
    int32_t others = 0, how = 0;
    if (pane_.ChooseProviderHook) {
      memo.Provider =
          pane_.ChooseProviderHook(catalog, requirement.Name, requirement.Min, entry_.Site, build_,
                                   pane_.Widgetset(), saved, others, how);
    } else {
      std::string reason;
      memo.Provider =
          ChooseProvider(catalog, requirement.Name, requirement.Min, entry_.Site, build_,
                         pane_.Widgetset(), nullptr, others, reason, how, saved, nullptr);
    }
    memo.Others = others;
    memo.How = how;
    memo.Resolved = true;
  }
  const TCatalogEntry* provider = memo.Provider ? memo.Provider->Entry : nullptr;
  if (!provider) return Text(rswFetchedFromCatalog);
  std::string text = memo.Others == 0   ? Text(rswFetchedWith, {provider->Name})
                     : memo.Others == 1 ? Text(rswFetchedWithOne, {provider->Name})
                                        : Text(rswFetchedWithMany, {provider->Name, memo.Others});
  std::string reason;
  switch (memo.How) {
    case kHowSaved:
      reason = Text(rswHowChose);
      break;
    case kHowHome:
      reason = Text(rswHowHome);
      break;
    case kHowHomeMissing:
      reason = Text(rswHowHomeMissing);
      break;
    case kHowNoHome:
      reason = Text(rswHowNoHome);
      break;
    case kHowUndecided:
      reason = Text(rswHowUndecided);
      break;
    // For any other way of choosing, the provider itself may give a reason: being an application
    // comes before not being offered, and if neither holds, nothing is added.
    default:
      if (provider->IsApplication())
        reason = Text(rswHowApplication);
      else if (!provider->Offered)
        reason = Text(rswHowUnreviewed);
  }
  if (!reason.empty()) text += ", " + reason;
  // Independent of the reason, so both can follow the provider's name, each after a comma.
  if (provider->Site != entry_.Site) text += ", " + Text(rswFromOtherSite);
  return text;
}
