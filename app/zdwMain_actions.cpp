// The actions' controls and command state and the package actions: which
// buttons are enabled, what they say and which is emphasised; install,
// update, remove, build reports; hold, roll back and the clean-up dry run;
// the snapshots behind their questions and what the answers start.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <string>

#include "app/zdwBuilds.h"
#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain_actions.h"
#include "app/zdwMain_installed.h"
#include "app/zdwMain_notices.h"
#include "app/zdwReport.h"
#include "app/zdwStrings.h"
#include "platform/tkPlainText.h"
#include "platform/tkScale.h"

namespace json = boost::json;

namespace {

// The row's entry as the broker names it: site|key.
std::string RowIdentity(const json::object& row) {
  return zdw::RowText(row, "site") + "|" + zdw::RowText(row, "key");
}

// A null build counts as not Lazarus, so callers can pass SelectedBuild() unchecked. A build whose
// LazarusDir is empty is treated as a bare compiler, which changes captions, visible buttons and
// the step that is logged.
bool IsLazarus(const TBuild* build) {
  return build && !build->LazarusDir.empty();
}

// Returns early when the weight already matches, because ShowEmphasis calls this on each refresh
// and would otherwise set the same font again.
void SetBold(QPushButton& button, bool bold) {
  QFont font = button.font();
  if (font.bold() == bold) return;
  font.setBold(bold);
  button.setFont(font);
}

void SetText(QPushButton& button, const std::string& text) {
  button.setText(QString::fromStdString(text));
}

// Hints name installations, their folders and entries.
void SetHint(QWidget& widget, const std::string& text) {
  widget.setToolTip(tk::PlainHint(text));
}

}  // namespace

// ---------------------------------------------------------------------------
// The actions' controls
// ---------------------------------------------------------------------------

TZdwActions::TZdwActions(const TPlaces& places, const TFacts& facts)
    : places_(places), facts_(facts) {
  // context_ is the receiver of the connections, so Qt drops them when it is destroyed and no
  // handler runs with a dangling this after that.
  const auto bind = [this](QAbstractButton* button, auto handler) {
    QObject::connect(button, &QAbstractButton::clicked, &context_, handler);
  };
  // The sites.
  bind(places_.SitesButton, [this] { SitesClick(); });
  bind(places_.AnotherSiteButton, [this] { SitesClick(); });
  bind(places_.AddSiteButton, [this] { AddDefaultSiteClick(); });
  bind(places_.ShowAllButton, [this] { ShowAllClick(); });
  bind(places_.RefreshButton, [this] { RefreshClick(); });
  QObject::connect(places_.UnreviewedCheck, &QCheckBox::toggled, &context_,
                   [this] { UnreviewedChange(); });

  // The package buttons.
  SetBold(*places_.PrimaryButton, true);
  zdw::MakeGrey(*places_.ActionNote);
  places_.ActionNote->setWordWrap(true);
  SetHint(*places_.TargetButton, pas::LoadResString(rswActTargetHint));
  // The design's caption is the one without an installation; UpdateControls
  // rewrites the hint only with the caption.
  SetHint(*places_.PrimaryButton, pas::LoadResString(rswActPrimaryChooseHint));
  // These hints stay fixed for the life of the window. The compile, IDE, roll back and
  // installed-target buttons get theirs in the Show methods instead, because their text depends on
  // the selection.
  SetHint(*places_.UpdateButton, pas::LoadResString(rswActUpdateHint));
  SetHint(*places_.UpdateAllButton, pas::LoadResString(rswActUpdateAllHint));
  SetHint(*places_.HoldButton, pas::LoadResString(rswActHoldHint));
  SetHint(*places_.RemoveButton, pas::LoadResString(rswActRemoveHint));
  SetHint(*places_.CleanButton, pas::LoadResString(rswActCleanHint));
  SetHint(*places_.ReportButton, pas::LoadResString(rswActReportHint));
  bind(places_.PrimaryButton, [this] { PrimaryClick(); });
  bind(places_.CompileButton, [this] { InstallClick(places_.CompileButton); });
  bind(places_.IDEButton, [this] { InstallClick(places_.IDEButton); });
  bind(places_.UpdateButton, [this] { UpdateClick(); });
  bind(places_.UpdateAllButton, [this] { UpdateAllClick(); });
  bind(places_.RemoveButton, [this] { RemoveClick(); });
  bind(places_.ReportButton, [this] { ReportClick(); });
  bind(places_.HoldButton, [this] { HoldClick(); });
  bind(places_.RollbackButton, [this] { RollbackClick(); });
  bind(places_.CleanButton, [this] { CleanClick(); });

  // The portfolio buttons and the versions button.
  const auto caption = [](QPushButton* button, const pas::ResString& text,
                          const pas::ResString& hint) {
    button->setText(QString::fromStdString(pas::LoadResString(text)));
    button->setToolTip(QString::fromStdString(pas::LoadResString(hint)));
  };
  caption(places_.VersionsButton, rswVersionsButton, rswVersionsButtonHint);
  caption(places_.AddPortfolioButton, rswAddPortfolioButton, rswAddPortfolioButtonHint);
  caption(places_.SavePortfolioButton, rswSavePortfolioButton, rswSavePortfolioButtonHint);
  caption(places_.InstallPortfolioButton, rswInstallPortfolioButton, rswInstallPortfolioButtonHint);
  // Both dialog requests are prepared once and kept as members. Opening requires a file that
  // exists, while saving may name a new one, and the two share one filter.
  portfolioOpen_.kind = tk::FileDialogRequest::OpenFile;
  portfolioOpen_.filter = pas::LoadResString(rswPortfolioFilter);
  portfolioOpen_.mustExist = true;
  portfolioSave_.kind = tk::FileDialogRequest::SaveFile;
  portfolioSave_.filter = portfolioOpen_.filter;
  portfolioSave_.mustExist = false;
  portfolioSave_.defaultExt = "json";
  bind(places_.VersionsButton, [this] { VersionsClick(); });
  bind(places_.AddPortfolioButton, [this] { AddPortfolioClick(); });
  bind(places_.SavePortfolioButton, [this] { SavePortfolioClick(); });
  bind(places_.InstallPortfolioButton, [this] { InstallPortfolioClick(); });

  // The target menu opens under either of its buttons.
  for (QPushButton* button : {places_.TargetButton, places_.InstalledTarget})
    bind(button, [this, button] { TargetClick(button); });
}

TZdwActions::~TZdwActions() = default;

// ---------------------------------------------------------------------------
// Command state
// ---------------------------------------------------------------------------

const json::object* TZdwActions::SelectedRow() const {
  return facts_.Installed->SelectedRow();
}

// The row may be null, as it is when nothing is selected; it is passed on unchecked together with
// the list, which may itself be null.
const json::object* TZdwActions::OutdatedRow(const json::object* row) const {
  return zdw::OutdatedRow(facts_.Outdated->get(), row);
}

// The order matters: SelectedEntry() is tested for null before its Packages are read. Idle() is
// part of the result, so a caller that uses CanAct() need not test it again.
bool TZdwActions::CanAct() const {
  return Idle() && SelectedBuild() && SelectedEntry() && !SelectedEntry()->Packages.empty() &&
         !AskHoldsButtons();
}

// The questions after an install (count it? copy the line?) are about what
// was done, not about the buttons: they stand under the buttons and leave
// them usable. Any other question on the strip answers for the buttons.
bool TZdwActions::AskHoldsButtons() const {
  // isHidden() reports the strip's own state, so a question on a tab that is not in front still
  // counts.
  if (places_.DetailAsk->isHidden()) return false;
  const auto& messages = facts_.Notices->DetailBar()->Messages();
  // A visible strip without messages counts as a question and holds the buttons. With messages,
  // one key other than the two harmless ones is enough: "count" alone gives false, "count"
  // together with "install" gives true.
  return messages.empty() || std::any_of(messages.begin(), messages.end(), [](const auto& m) {
           return m->Key != "count" && m->Key != "include";
         });
}

// Yields one of three texts: choose a place, install into a Lazarus, or add to a compiler's paths.
// ShowPrimary also compares it with the button's text to detect a change, and ShowEmphasis quotes
// it in its note.
std::string TZdwActions::PrimaryCaption() const {
  const TBuild* build = SelectedBuild();
  if (!build) return pas::LoadResString(rswActChooseWhere);
  return zdw::Rs(IsLazarus(build) ? rswActInstallInto : rswActAddToCompilerPaths,
                 {TargetText(build)});
}

// Recomputes the controls from the current selection, job state and strips, so it can be called
// after a change of any of these without saying which one changed.
void TZdwActions::UpdateControls() {
  const bool idle = Idle();
  for (QPushButton* button :
       {places_.SitesButton, places_.AnotherSiteButton, places_.RefreshButton})
    button->setEnabled(idle);
  // Unlike the buttons above, this one stays enabled while a job runs.
  places_.AddSiteButton->setEnabled(true);
  ShowPrimary();
  ShowEmphasis();
  ShowDetailButtons();
  ShowInstalledHeader();
  ShowInstalledButtons();
  ShowBusy();
  ShowBuildsDialog();
}

void TZdwActions::ShowPrimary() {
  const std::string caption = PrimaryCaption();
  // The button's present text serves as the record of what was last shown. Anything below this
  // line, including the visibility of the two side buttons and the new layout, happens only when
  // the caption changes.
  if (places_.PrimaryButton->text().toStdString() == caption) return;
  SetText(*places_.PrimaryButton, caption);
  const TBuild* build = SelectedBuild();
  if (build)
    SetHint(*places_.PrimaryButton,
            pas::LoadResString(IsLazarus(build) ? rswActPrimaryLazarusHint
                                                : rswActPrimaryCompilerHint) +
                "\n" + zdw::BuildHint(*build));
  else
    SetHint(*places_.PrimaryButton, pas::LoadResString(rswActPrimaryChooseHint));
  // A bare compiler has no IDE to install into, so both side buttons disappear. With no
  // installation chosen they stay visible, but ShowDetailButtons keeps them disabled.
  const bool lazarusOrNone = !build || IsLazarus(build);
  places_.CompileButton->setVisible(lazarusOrNone);
  places_.IDEButton->setVisible(lazarusOrNone);
  facts_.LayoutDetail();
}

// Moves the emphasis between two buttons. A Lazarus plus an entry with a design makes the IDE
// button bold and explains why; a Lazarus plus an entry that has packages but no design keeps the
// primary button bold with a different note; anything else clears the note.
void TZdwActions::ShowEmphasis() {
  const bool lazarus = IsLazarus(SelectedBuild());
  const TCatalogEntry* entry = SelectedEntry();
  std::string note;
  bool ideBold = false;
  if (lazarus && entry && facts_.HasDesign(entry)) {
    note = zdw::Rs(rswActDesignNote, {entry->Name});
    ideBold = true;
  } else if (lazarus && entry && !entry->Packages.empty()) {
    note = zdw::Rs(rswActNoDesignNote, {entry->Name, PrimaryCaption()});
  }
  SetBold(*places_.IDEButton, ideBold);
  SetBold(*places_.PrimaryButton, !ideBold);
  // The note's length and the bold face affect the space needed, so the layout is redone when
  // either differs from what was last shown, and left alone otherwise.
  if (places_.ActionNote->text().toStdString() != note || ideBold != ideEmphasis_) {
    places_.ActionNote->setText(QString::fromStdString(note));
    ideEmphasis_ = ideBold;
    facts_.LayoutDetail();
  }
  // The default button follows the bold one, so the keyboard and the eye are led to the same
  // action.
  places_.PrimaryButton->setDefault(!ideEmphasis_);
  places_.IDEButton->setDefault(ideEmphasis_);
}

void TZdwActions::ShowDetailButtons() {
  const bool idle = Idle();
  const TBuild* build = SelectedBuild();
  const bool lazarus = IsLazarus(build);
  const bool canAct = CanAct();
  const bool design = facts_.HasDesign(SelectedEntry());
  // Without an installation the click opens the target menu, so being idle is enough. Once an
  // installation is chosen the click installs, and then CanAct() has to hold as well.
  places_.PrimaryButton->setEnabled(idle && (!build || canAct));
  places_.TargetButton->setEnabled(idle && !AskHoldsButtons());
  // No separate idle test is needed here because CanAct() already includes it.
  places_.CompileButton->setEnabled(lazarus && canAct);
  places_.IDEButton->setEnabled(lazarus && canAct && design);
  SetHint(*places_.CompileButton, pas::LoadResString(rswActCompileHint));
  // The "nothing for the IDE" hint appears only when an entry is selected for a Lazarus and has no
  // design. With no entry or a bare compiler the general hint stays, since the missing design is
  // not the reason for the disabled button.
  SetHint(*places_.IDEButton,
          pas::LoadResString(SelectedEntry() && lazarus && !design ? rswActIdeNothingHint
                                                                   : rswActIdeHint));
}

void TZdwActions::ShowInstalledHeader() {
  const TBuild* build = SelectedBuild();
  QPushButton& target = *places_.InstalledTarget;
  // Label, caption, width and hint change together in both branches. The width is fixed to suit
  // the caption, 110 for the short "change" text and 210 for the longer "choose" text, so a longer
  // wording needs a larger number here.
  if (build) {
    places_.InstalledLabel->setText(
        QString::fromStdString(zdw::Rs(rswActInstalledIn, {TargetText(build)})));
    SetText(target, zdw::Rs(rswActChangeTarget, {"\u25BE"}));
    target.setFixedWidth(tk::Scale96ToFont(110));
    SetHint(target, pas::LoadResString(rswActInstalledTargetHint) + "\n" + zdw::BuildHint(*build));
  } else {
    places_.InstalledLabel->setText(
        QString::fromStdString(pas::LoadResString(rswActInstalledPackages)));
    SetText(target, pas::LoadResString(rswActChooseInstallation));
    target.setFixedWidth(tk::Scale96ToFont(210));
    SetHint(target, pas::LoadResString(rswActChooseInstallationHint));
  }
  target.setEnabled(Idle());
}

void TZdwActions::ShowInstalledButtons() {
  // A question on the installed tab's strip holds its buttons until answered.
  const bool idle = Idle() && places_.InstalledAsk->isHidden();
  const json::object* row = SelectedRow();
  // Needs a matching row in the outdated list, not just a selected package; UpdateClick looks it
  // up again in the same way.
  places_.UpdateButton->setEnabled(idle && OutdatedRow(row));
  // The pointer is tested before the list is read, since there may be no list at all. An empty
  // list also leaves the button disabled.
  places_.UpdateAllButton->setEnabled(idle && facts_.Outdated->get() &&
                                      !(*facts_.Outdated)->empty());
  places_.RemoveButton->setEnabled(idle && row);
  // A row flagged "unlisted" can be removed but not held.
  places_.HoldButton->setEnabled(idle && row && !zdw::RowFlag(*row, "unlisted"));
  SetText(*places_.HoldButton,
          pas::LoadResString(row && zdw::RowFlag(*row, "held") ? rswActReleaseHold : rswActHold));
  // An empty tag means there is nothing to go back to: the button is disabled and its hint
  // switches to the explanation. That hint is also shown while a job runs, because rollback
  // includes the idle test.
  const std::string tag = row ? zdw::RowText(*row, "rollback_tag") : std::string();
  const bool rollback = idle && !tag.empty();
  places_.RollbackButton->setEnabled(rollback);
  SetHint(*places_.RollbackButton, rollback ? zdw::Rs(rswActRollbackHint, {tag})
                                            : pas::LoadResString(rswActRollbackOffHint));
  places_.CleanButton->setEnabled(idle);
  const bool build = SelectedBuild() != nullptr;
  places_.SavePortfolioButton->setEnabled(idle && build);
  places_.InstallPortfolioButton->setEnabled(idle && build);
  places_.AddPortfolioButton->setEnabled(idle);
  // With 3 unsent reports the caption carries the number and the button is enabled; with 0 the
  // plain caption returns and the button is disabled.
  places_.ReportButton->setEnabled(idle && unsent_ > 0);
  SetText(*places_.ReportButton, unsent_ < 1 ? pas::LoadResString(rswActSendReports)
                                             : zdw::Rs(rswActSendReportsCount, {int64_t{unsent_}}));
}

// Loads nothing itself. Forgetting the name makes the comparison in ShowBusy fail, so the picture
// is loaded afresh the next time a job is shown running.
void TZdwActions::ReloadPictures() {
  busyPicture_.clear();
}

void TZdwActions::ShowBusy() {
  const bool busy = Busy();
  places_.Progress->setVisible(busy);
  // A range of 0 to 0 is Qt's marquee.
  places_.Progress->setRange(0, busy ? 0 : 100);
  if (busy) {
    // installing_ was set by JobStarting if the job's kind installs something. The name is
    // compared with the last one loaded, so repeated refreshes during a job do not load the
    // picture again.
    const std::string picture = installing_ ? "ZDWMOVE" : "ZDWBUILDING";
    if (picture != busyPicture_) {
      // The name is stored before loading, so a picture that fails to load is not tried again at
      // each refresh; busyPictureLoaded_ then keeps the image hidden.
      busyPicture_ = picture;
      busyPictureLoaded_ = zdw::LoadPicture(*places_.BusyImage, picture, tk::Scale96ToFont(100),
                                            places_.Window->devicePixelRatioF());
    }
  } else {
    // The flag lasts for one job and is dropped here once nothing runs. A refresh between
    // JobStarting and the moment Busy() turns true would therefore lose it.
    installing_ = false;
  }
  places_.BusyImage->setVisible(busy && busyPictureLoaded_);
}

// ---------------------------------------------------------------------------
// installing_
// ---------------------------------------------------------------------------

void TZdwActions::PrimaryClick() {
  if (SelectedBuild())
    StartInstall(false, false, false);
  else
    TargetClick(places_.PrimaryButton);
}

void TZdwActions::InstallClick(QWidget* sender) {
  // The sender is only compared, never used: the compile button gives (true, false), the IDE
  // button (false, true).
  StartInstall(sender == places_.CompileButton, sender == places_.IDEButton, false);
}

std::string TZdwActions::ProgramsNote(const TCatalogEntry& entry) {
  // The result starts with a space because it is appended to a finished sentence. With no programs
  // it is empty, so callers can add it unconditionally.
  if (entry.Extras().Programs <= 0) return {};
  return " " + zdw::PluralFormat(entry.Extras().Programs, pas::LoadResString(rswActProgramFilesOne),
                                 pas::LoadResString(rswActProgramFilesMany),
                                 {entry.Extras().Programs});
}

std::string TZdwActions::RebuildMessage(const TCatalogEntry& entry, const TBuild& build) const {
  // Names the entry, the target and both folders the rebuild touches. For an entry that is not
  // Offered the warning is built in here, because the IDE path in StartInstall asks no second
  // question.
  std::string text = zdw::Rs(rswActRebuildAdds, {entry.Name, TargetText(&build)}) + "\n\n";
  if (!entry.Offered)
    text += zdw::Rs(rswActNotReviewedYet, {entry.Name}) + ProgramsNote(entry) + "\n\n";
  return text + zdw::Rs(rswLazarusFolderHint, {build.LazarusDir}) + "\n" +
         zdw::Rs(rswConfigFolderHint, {build.ConfigDir}) + "\n\n" +
         pas::LoadResString(rswActRebuildTakes);
}

void TZdwActions::StartInstall(bool compile, bool ide, bool askFirst) {
  const TCatalogEntry* entry = SelectedEntry();
  const TBuild* build = SelectedBuild();
  // The buttons are normally disabled in these cases, but the state is tested again at the click,
  // before anything is captured or asked.
  if (!entry || !build || Busy()) return;
  // There are three ways on. An IDE install asks in a dialog and continues at once; an Offered
  // entry without askFirst runs without a question; the rest put a question on the strip and
  // return, and QuestionAnswered picks up from there.
  if (ide) {
    if (!facts_.AskConfirm(pas::LoadResString(rswActRebuildTitle), RebuildMessage(*entry, *build),
                           tk::MsgDlgType::mtWarning, pas::LoadResString(rswActRebuildYes),
                           pas::LoadResString(rswCancel)))
      return;
    Capture(installAsk_, build);
    // The compile flag of the click is not used: the rebuild compiles.
    RunInstall(entry->Identity(), entry->Name, false, true, installAsk_);
    return;
  }
  Capture(installAsk_, build);
  if (!askFirst && entry->Offered) {
    RunInstall(entry->Identity(), entry->Name, compile, false, installAsk_);
    return;
  }
  // Ask() does not deliver the answer here, so all that RunInstall will need is kept in
  // installAsk_. The selection may change before the answer comes, and a newer install question
  // overwrites these values.
  installAsk_.Identity = entry->Identity();
  installAsk_.Name = entry->Name;
  installAsk_.Compile = compile;
  // Each answer is a result code followed by its caption. Both questions below share these answers
  // and the key "install", so QuestionAnswered treats them alike.
  const std::vector<TInfoBarAnswer> buttons = {tk::mrYes, pas::LoadResString(rswActInstallButton),
                                               tk::mrCancel, pas::LoadResString(rswCancel)};
  if (entry->Offered)
    facts_.Notices->Ask(zdw::Rs(rswActInstallAsk, {entry->Name, installAsk_.Target}),
                        tk::MsgDlgType::mtConfirmation, buttons, "install");
  else
    facts_.Notices->Ask(zdw::Rs(rswActNotReviewedYet, {entry->Name}) + ProgramsNote(*entry) + " " +
                            zdw::Rs(rswActInstallAnyway, {installAsk_.Target}),
                        tk::MsgDlgType::mtWarning, buttons, "install");
}

// ---------------------------------------------------------------------------
// The installed tab's actions
// ---------------------------------------------------------------------------

void TZdwActions::UpdateClick() {
  // The job is built from the outdated row, not the installed one. That row keeps its title under
  // "name", whereas hold, remove and roll back read "entry" from the installed row.
  const json::object* outdated = OutdatedRow(SelectedRow());
  if (!outdated || Busy()) return;
  auto job = NewJob(TJobKind::Update);
  job->Identity = RowIdentity(*outdated);
  job->Name = zdw::RowText(*outdated, "name");
  Log(lkStep, zdw::Rs(rswActUpdateStep, {job->Name}));
  Start(std::move(job));
}

void TZdwActions::RemoveClick() {
  const json::object* row = SelectedRow();
  const TBuild* build = SelectedBuild();
  // The installation is needed as well as the row, because the question names it and the snapshot
  // copies it.
  if (!row || !build || Busy()) return;
  AskAboutRow(*row, *build, rswActRemoveAsk, {}, rswActRemoveButton, "remove");
}

void TZdwActions::ReportClick() {
  if (Busy()) return;
  Log(lkStep, pas::LoadResString(rswActSendReportsStep));
  Start(NewJob(TJobKind::SendReports));
}

void TZdwActions::HoldClick() {
  const json::object* row = SelectedRow();
  if (!row || Busy()) return;
  // One button works both ways: a row already held sends Hold = false, releasing it. The same flag
  // chooses the caption in ShowInstalledButtons.
  auto job = NewJob(THoldRequest{.Hold = !zdw::RowFlag(*row, "held")});
  job->Identity = RowIdentity(*row);
  job->Name = zdw::RowText(*row, "entry");
  Start(std::move(job));
}

void TZdwActions::RollbackClick() {
  const json::object* row = SelectedRow();
  const TBuild* build = SelectedBuild();
  if (!row || !build || Busy()) return;
  // The tag goes only into the wording of the question; the snapshot keeps the row's identity, its
  // name and the installation.
  const std::string tag = zdw::RowText(*row, "rollback_tag");
  if (tag.empty()) return;
  AskAboutRow(*row, *build, rswActRollbackAsk, tag, rswActRollbackButton, "rollback");
}

void TZdwActions::AskAboutRow(const json::object& row, const TBuild& build,
                              const pas::ResString& question, const std::string& tag,
                              const pas::ResString& yes, const std::string& key) {
  // The answer acts on this snapshot, whatever is selected by then.
  removeAsk_.Identity = RowIdentity(row);
  // Remove and roll back share removeAsk_, so the later question replaces the earlier snapshot.
  // The key passed to Ask() tells QuestionAnswered which of the two jobs to start.
  removeAsk_.Name = zdw::RowText(row, "entry");
  Capture(removeAsk_, &build);
  // An empty tag selects the two-value wording. With a tag the order is name, tag, target, so the
  // target moves from second to third place in the text.
  const std::string text = tag.empty()
                               ? zdw::Rs(question, {removeAsk_.Name, removeAsk_.Target})
                               : zdw::Rs(question, {removeAsk_.Name, tag, removeAsk_.Target});
  facts_.Notices->Ask(
      text, tk::MsgDlgType::mtConfirmation,
      {tk::mrYes, pas::LoadResString(yes), tk::mrCancel, pas::LoadResString(rswCancel)}, key);
}

void TZdwActions::CleanClick() {
  if (Busy()) return;
  Log(lkStep, pas::LoadResString(rswActCleanLookStep));
  // Only looks and removes nothing. The finished job comes back to CleanFound, which shows what
  // was found and asks before the real clean-up.
  Start(NewJob(TCleanRequest{.OnlyLook = true}));
}

void TZdwActions::CleanFound(TZdwJob& job) {
  // A missing result, one that is not an object, and a missing, mistyped or empty "items" all end
  // in the same "nothing to clean" message, so the code below can rely on a non-empty array.
  const json::object* report = job.Result ? job.Result->if_object() : nullptr;
  const json::value* items = report ? report->if_contains("items") : nullptr;
  if (!items || !items->is_array() || items->get_array().empty()) {
    facts_.Notices->ShowToast(pas::LoadResString(rswActNothingToClean));
    return;
  }
  pas::StringList rows;
  for (const json::value& value : items->get_array()) {
    const json::object* item = value.if_object();
    if (!item) continue;
    // Tabs separate the columns, in the order of the three headings given to ShowReport: kind,
    // size, path. Adding a column means changing both places.
    rows.add(zdw::RowText(*item, "kind") + "\t" + zdw::SizeText(zdw::RowNumber(*item, "bytes")) +
             "\t" + zdw::RowText(*item, "path"));
  }
  int32_t selected = -1;
  const bool remove = ShowReport(
      places_.Window, pas::LoadResString(rswActCleanTitle), pas::LoadResString(rswActCleanIntro),
      {pas::LoadResString(rswActCleanWhat), pas::LoadResString(rswActCleanSize),
       pas::LoadResString(rswActCleanWhere)},
      rows, zdw::Rs(rswActCleanFrees, {zdw::SizeText(zdw::RowNumber(*report, "bytes"))}),
      pas::LoadResString(rswActRemoveButton), false, selected, nullptr, "");
  // The report came back with a finished job; another may have started while
  // the dialog was open.
  if (!remove || Busy()) return;
  Log(lkStep, pas::LoadResString(rswActCleanStep));
  // The rows just shown are not handed to this job; it gets only its kind, and is a separate job
  // from the look that produced the list.
  Start(NewJob(TJobKind::Clean));
}

void TZdwActions::UpdateAllClick() {
  if (Busy()) return;
  Log(lkStep, pas::LoadResString(rswUpdateAllStep));
  // The same job kind as UpdateClick uses, but with Identity and Name left unset, since no single
  // package is meant.
  Start(NewJob(TJobKind::Update));
}

// ---------------------------------------------------------------------------
// The questions' snapshots and their answers
// ---------------------------------------------------------------------------

std::unique_ptr<TZdwJob> NewJobFor(TJobKind kind, const TZdwAsk& ask) {
  // Takes the installation from the question's snapshot, not from the current selection. The build
  // is copied, so the snapshot keeps its own and can serve another attempt.
  auto job = std::make_unique<TZdwJob>(kind);
  job->Build = CopyBuild(ask.Build.get());
  job->Target = ask.Target;
  return job;
}

// Sets only the installation and its display text; callers fill in Identity and Name where they
// need them. Storing the text with the build keeps the question and the logged step naming the
// same target.
void TZdwActions::Capture(TZdwAsk& ask, const TBuild* build) const {
  ask.Build = CopyBuild(build);
  ask.Target = TargetText(build);
}

void TZdwActions::RunInstall(const std::string& identity, const std::string& name, bool compile,
                             bool ide, const TZdwAsk& ask) {
  // The snapshot's Build is null after DropAsks, so an answer that arrives late starts nothing.
  // Busy() is tested again because another job may have begun while the question stood.
  if (!ask.Build || Busy()) return;
  auto job = NewJobFor(TJobKind::Install, ask);
  job->Identity = identity;
  job->Name = name;
  job->Options.Compile = compile;
  job->Options.InstallIDE = ide;
  job->Options.RootConfirmed = true;
  // The first match wins: a bare compiler gets the paths step whatever the flags say, then ide
  // goes before compile, and a plain install comes last.
  const pas::ResString& step = ask.Build->LazarusDir.empty() ? rswCompilerPathsStep
                               : ide                         ? rswInstallIdeStep
                               : compile                     ? rswInstallCompileStep
                                                             : rswInstallStep;
  Log(lkStep, zdw::Rs(step, {name, ask.Target}));
  Start(std::move(job));
}

void TZdwActions::RunRemove(const std::string& identity, const std::string& name,
                            const TZdwAsk& ask) {
  // The same guard as in RunInstall, covering both a first removal and a repeated one.
  if (!ask.Build || Busy()) return;
  auto job = NewJobFor(TJobKind::Remove, ask);
  job->Identity = identity;
  job->Name = name;
  Log(lkStep, zdw::Rs(rswRemoveStep, {name, ask.Target}));
  Start(std::move(job));
}

// Turns an answer into a job by the key its question was asked with. Any answer other than the
// expected one, and any key not listed, does nothing here.
void TZdwActions::QuestionAnswered(const std::string& key, tk::ModalResult answer) {
  if (key == "install") {
    if (answer == tk::mrYes)
      RunInstall(installAsk_.Identity, installAsk_.Name, installAsk_.Compile, false, installAsk_);
  } else if (key == "remove" || key == "retained") {
    // "retained" is the follow-up to a removal and offers Retry where the first question offers
    // Yes; both lead to the same removal from the same snapshot.
    if (answer == (key == "remove" ? tk::mrYes : tk::mrRetry))
      RunRemove(removeAsk_.Identity, removeAsk_.Name, removeAsk_);
  } else if (key == "rollback") {
    if (answer == tk::mrYes && !Busy()) {
      auto job = NewJobFor(TJobKind::Rollback, removeAsk_);
      job->Identity = removeAsk_.Identity;
      job->Name = removeAsk_.Name;
      Log(lkStep, zdw::Rs(rswRollBackStep, {removeAsk_.Name, removeAsk_.Target}));
      Start(std::move(job));
    }
  }
}

void TZdwActions::AskRetained(const TZdwJob& job) {
  // Filled from the finished job, not the selection, so "remove again" targets the same entry in
  // the same installation. The job must carry a List, which is dereferenced below.
  removeAsk_.Identity = job.Identity;
  removeAsk_.Name = job.Name;
  removeAsk_.Build = CopyBuild(job.Build.get());
  removeAsk_.Target = job.Target;
  facts_.Notices->Ask(
      zdw::RetainedAdvice(*job.List, job.Target), tk::MsgDlgType::mtWarning,
      {tk::mrRetry, pas::LoadResString(rswRemoveAgain), tk::mrCancel, pas::LoadResString(rswClose)},
      "retained");
}

void TZdwActions::DropAsks() {
  for (TZdwAsk* ask : {&installAsk_, &removeAsk_}) {
    // Clearing Build is what disarms a pending install or removal, since RunInstall and RunRemove
    // stop on a null one. The names and target text stay behind.
    ask->Build.reset();
    ask->Question.reset();
  }
}

// ---------------------------------------------------------------------------
// The jobs the window hands back
// ---------------------------------------------------------------------------

void TZdwActions::JobStarting(const TZdwJob& job) {
  // Only ever sets the flag; ShowBusy clears it when the work is over.
  if (JobFacts(job.Kind).Installs) installing_ = true;
}

void TZdwActions::TakeUnsent(int32_t unsent) {
  // Just stores the number. The report button's caption and state follow at the next
  // UpdateControls.
  unsent_ = unsent;
}
