// The window's command state and its package actions: which buttons are
// enabled, what they say and which is emphasised; install, update, remove,
// build reports; hold, roll back and the clean-up dry run.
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
#include "app/zdwMain.h"
#include "app/zdwMain_actions.h"
#include "app/zdwReport.h"
#include "app/zdwStrings.h"
#include "platform/tkPlainText.h"
#include "platform/tkScale.h"
#include "ui_zdwMain.h"

namespace json = boost::json;

namespace {

// The row's entry as the broker names it: site|key.
std::string RowIdentity(const json::object& row) {
  return zdw::RowText(row, "site") + "|" + zdw::RowText(row, "key");
}

bool IsLazarus(const TBuild* build) {
  return build && !build->LazarusDir.empty();
}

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
  const auto bind = [this](QAbstractButton* button, auto handler) {
    QObject::connect(button, &QAbstractButton::clicked, &context_, handler);
  };
  bind(places_.SitesButton, [this] { SitesClick(); });
  bind(places_.AnotherSiteButton, [this] { SitesClick(); });
  bind(places_.AddSiteButton, [this] { AddDefaultSiteClick(); });
  bind(places_.ShowAllButton, [this] { ShowAllClick(); });
  bind(places_.RefreshButton, [this] { RefreshClick(); });
  QObject::connect(places_.UnreviewedCheck, &QCheckBox::toggled, &context_,
                   [this] { UnreviewedChange(); });
  for (QAbstractButton* button : {places_.TargetButton, places_.InstalledTarget})
    bind(button, [this, button] { TargetClick(button); });
}

TZdwActions::~TZdwActions() = default;

// ---------------------------------------------------------------------------
// Command state
// ---------------------------------------------------------------------------

bool TZdwMainForm::Idle() const {
  return !Busy() && !ClosePending;
}

bool TZdwMainForm::CanAct() const {
  return Idle() && SelectedBuild() && SelectedEntry && !SelectedEntry->Packages.empty() &&
         !AskHoldsButtons();
}

// The questions after an install (count it? copy the line?) are about what
// was done, not about the buttons: they stand under the buttons and leave
// them usable. Any other question on the strip answers for the buttons.
bool TZdwMainForm::AskHoldsButtons() const {
  if (ui_->DetailAsk->isHidden()) return false;
  const auto& messages = notices_->DetailBar()->Messages();
  return messages.empty() || std::any_of(messages.begin(), messages.end(), [](const auto& m) {
           return m->Key != "count" && m->Key != "include";
         });
}

std::string TZdwMainForm::PrimaryCaption() const {
  const TBuild* build = SelectedBuild();
  if (!build) return pas::LoadResString(rswActChooseWhere);
  return zdw::Rs(IsLazarus(build) ? rswActInstallInto : rswActAddToCompilerPaths,
                 {TargetText(build)});
}

void TZdwMainForm::UpdateControls() {
  const bool idle = Idle();
  for (QPushButton* button : {ui_->SitesButton, ui_->AnotherSiteButton, ui_->RefreshButton})
    button->setEnabled(idle);
  ui_->AddSiteButton->setEnabled(true);
  ShowPrimary();
  ShowEmphasis();
  ShowDetailButtons();
  ShowInstalledHeader();
  ShowInstalledButtons();
  ShowBusy();
  actions_->ShowBuildsDialog();
}

void TZdwMainForm::ShowPrimary() {
  const std::string caption = PrimaryCaption();
  if (ui_->PrimaryButton->text().toStdString() == caption) return;
  SetText(*ui_->PrimaryButton, caption);
  const TBuild* build = SelectedBuild();
  if (build)
    SetHint(*ui_->PrimaryButton, pas::LoadResString(IsLazarus(build) ? rswActPrimaryLazarusHint
                                                                     : rswActPrimaryCompilerHint) +
                                     "\n" + zdw::BuildHint(*build));
  else
    SetHint(*ui_->PrimaryButton, pas::LoadResString(rswActPrimaryChooseHint));
  const bool lazarusOrNone = !build || IsLazarus(build);
  ui_->CompileButton->setVisible(lazarusOrNone);
  ui_->IDEButton->setVisible(lazarusOrNone);
  LayoutDetail();
}

void TZdwMainForm::ShowEmphasis() {
  const bool lazarus = IsLazarus(SelectedBuild());
  const TCatalogEntry* entry = SelectedEntry;
  std::string note;
  bool ideBold = false;
  if (lazarus && entry && HasDesign(entry)) {
    note = zdw::Rs(rswActDesignNote, {entry->Name});
    ideBold = true;
  } else if (lazarus && entry && !entry->Packages.empty()) {
    note = zdw::Rs(rswActNoDesignNote, {entry->Name, PrimaryCaption()});
  }
  SetBold(*ui_->IDEButton, ideBold);
  SetBold(*ui_->PrimaryButton, !ideBold);
  if (ui_->ActionNote->text().toStdString() != note || ideBold != IdeEmphasis) {
    ui_->ActionNote->setText(QString::fromStdString(note));
    IdeEmphasis = ideBold;
    LayoutDetail();
  }
  ui_->PrimaryButton->setDefault(!IdeEmphasis);
  ui_->IDEButton->setDefault(IdeEmphasis);
}

void TZdwMainForm::ShowDetailButtons() {
  const bool idle = Idle();
  const TBuild* build = SelectedBuild();
  const bool lazarus = IsLazarus(build);
  const bool canAct = CanAct();
  const bool design = HasDesign(SelectedEntry);
  ui_->PrimaryButton->setEnabled(idle && (!build || canAct));
  ui_->TargetButton->setEnabled(idle && !AskHoldsButtons());
  ui_->CompileButton->setEnabled(lazarus && canAct);
  ui_->IDEButton->setEnabled(lazarus && canAct && design);
  SetHint(*ui_->CompileButton, pas::LoadResString(rswActCompileHint));
  SetHint(*ui_->IDEButton,
          pas::LoadResString(SelectedEntry && lazarus && !design ? rswActIdeNothingHint
                                                                 : rswActIdeHint));
}

void TZdwMainForm::ShowInstalledHeader() {
  const TBuild* build = SelectedBuild();
  QPushButton& target = *ui_->InstalledTarget;
  if (build) {
    ui_->InstalledLabel->setText(
        QString::fromStdString(zdw::Rs(rswActInstalledIn, {TargetText(build)})));
    SetText(target, zdw::Rs(rswActChangeTarget, {"\u25BE"}));
    target.setFixedWidth(tk::Scale96ToFont(110));
    SetHint(target, pas::LoadResString(rswActInstalledTargetHint) + "\n" + zdw::BuildHint(*build));
  } else {
    ui_->InstalledLabel->setText(
        QString::fromStdString(pas::LoadResString(rswActInstalledPackages)));
    SetText(target, pas::LoadResString(rswActChooseInstallation));
    target.setFixedWidth(tk::Scale96ToFont(210));
    SetHint(target, pas::LoadResString(rswActChooseInstallationHint));
  }
  target.setEnabled(Idle());
}

void TZdwMainForm::ShowInstalledButtons() {
  // A question on the installed tab's strip holds its buttons until answered.
  const bool idle = Idle() && ui_->InstalledAsk->isHidden();
  const json::object* row = SelectedRow();
  ui_->UpdateButton->setEnabled(idle && OutdatedRow(row));
  ui_->UpdateAllButton->setEnabled(idle && Outdated && !Outdated->empty());
  ui_->RemoveButton->setEnabled(idle && row);
  ui_->HoldButton->setEnabled(idle && row && !zdw::RowFlag(*row, "unlisted"));
  SetText(*ui_->HoldButton,
          pas::LoadResString(row && zdw::RowFlag(*row, "held") ? rswActReleaseHold : rswActHold));
  const std::string tag = row ? zdw::RowText(*row, "rollback_tag") : std::string();
  const bool rollback = idle && !tag.empty();
  ui_->RollbackButton->setEnabled(rollback);
  SetHint(*ui_->RollbackButton, rollback ? zdw::Rs(rswActRollbackHint, {tag})
                                         : pas::LoadResString(rswActRollbackOffHint));
  ui_->CleanButton->setEnabled(idle);
  const bool build = SelectedBuild() != nullptr;
  ui_->SavePortfolioButton->setEnabled(idle && build);
  ui_->InstallPortfolioButton->setEnabled(idle && build);
  ui_->AddPortfolioButton->setEnabled(idle);
  ui_->ReportButton->setEnabled(idle && Unsent > 0);
  SetText(*ui_->ReportButton, Unsent < 1 ? pas::LoadResString(rswActSendReports)
                                         : zdw::Rs(rswActSendReportsCount, {int64_t{Unsent}}));
}

void TZdwMainForm::ShowBusy() {
  const bool busy = Busy();
  ui_->Progress->setVisible(busy);
  // A range of 0 to 0 is Qt's marquee.
  ui_->Progress->setRange(0, busy ? 0 : 100);
  if (busy) {
    const std::string picture = Installing ? "ZDWMOVE" : "ZDWBUILDING";
    if (picture != BusyPicture) {
      BusyPicture = picture;
      BusyPictureLoaded =
          zdw::LoadPicture(*ui_->BusyImage, picture, tk::Scale96ToFont(100), devicePixelRatioF());
    }
  } else {
    Installing = false;
  }
  ui_->BusyImage->setVisible(busy && BusyPictureLoaded);
}

// ---------------------------------------------------------------------------
// Installing
// ---------------------------------------------------------------------------

void TZdwMainForm::PrimaryClick() {
  if (SelectedBuild())
    StartInstall(false, false, false);
  else
    actions_->TargetClick(ui_->PrimaryButton);
}

void TZdwMainForm::InstallClick(QWidget* sender) {
  StartInstall(sender == ui_->CompileButton, sender == ui_->IDEButton, false);
}

std::string TZdwMainForm::ProgramsNote(const TCatalogEntry& entry) {
  if (entry.Programs <= 0) return {};
  return " " + zdw::PluralFormat(entry.Programs, pas::LoadResString(rswActProgramFilesOne),
                                 pas::LoadResString(rswActProgramFilesMany), {entry.Programs});
}

std::string TZdwMainForm::RebuildMessage(const TCatalogEntry& entry, const TBuild& build) const {
  std::string text = zdw::Rs(rswActRebuildAdds, {entry.Name, TargetText(&build)}) + "\n\n";
  if (!entry.Offered)
    text += zdw::Rs(rswActNotReviewedYet, {entry.Name}) + ProgramsNote(entry) + "\n\n";
  return text + zdw::Rs(rswLazarusFolderHint, {build.LazarusDir}) + "\n" +
         zdw::Rs(rswConfigFolderHint, {build.ConfigDir}) + "\n\n" +
         pas::LoadResString(rswActRebuildTakes);
}

void TZdwMainForm::StartInstall(bool compile, bool ide, bool askFirst) {
  const TCatalogEntry* entry = SelectedEntry;
  const TBuild* build = SelectedBuild();
  if (!entry || !build || Busy()) return;
  if (ide) {
    if (!AskConfirm(pas::LoadResString(rswActRebuildTitle), RebuildMessage(*entry, *build),
                    tk::MsgDlgType::mtWarning, pas::LoadResString(rswActRebuildYes),
                    pas::LoadResString(rswCancel)))
      return;
    Capture(InstallAsk, build);
    // The compile flag of the click is not used: the rebuild compiles.
    RunInstall(entry->Identity(), entry->Name, false, true, InstallAsk);
    return;
  }
  Capture(InstallAsk, build);
  if (!askFirst && entry->Offered) {
    RunInstall(entry->Identity(), entry->Name, compile, false, InstallAsk);
    return;
  }
  InstallAsk.Identity = entry->Identity();
  InstallAsk.Name = entry->Name;
  InstallAsk.Compile = compile;
  const std::vector<TInfoBarAnswer> buttons = {tk::mrYes, pas::LoadResString(rswActInstallButton),
                                               tk::mrCancel, pas::LoadResString(rswCancel)};
  if (entry->Offered)
    notices_->Ask(zdw::Rs(rswActInstallAsk, {entry->Name, InstallAsk.Target}),
                  tk::MsgDlgType::mtConfirmation, buttons, "install");
  else
    notices_->Ask(zdw::Rs(rswActNotReviewedYet, {entry->Name}) + ProgramsNote(*entry) + " " +
                      zdw::Rs(rswActInstallAnyway, {InstallAsk.Target}),
                  tk::MsgDlgType::mtWarning, buttons, "install");
}

// ---------------------------------------------------------------------------
// The installed tab's actions
// ---------------------------------------------------------------------------

void TZdwMainForm::UpdateClick() {
  const json::object* outdated = OutdatedRow(SelectedRow());
  if (!outdated || Busy()) return;
  auto job = NewJob(TJobKind::Update);
  job->Identity = RowIdentity(*outdated);
  job->Name = zdw::RowText(*outdated, "name");
  AddLogAs(lkStep, zdw::Rs(rswActUpdateStep, {job->Name}));
  Start(std::move(job));
}

void TZdwMainForm::RemoveClick() {
  const json::object* row = SelectedRow();
  const TBuild* build = SelectedBuild();
  if (!row || !build || Busy()) return;
  AskAboutRow(*row, *build, rswActRemoveAsk, {}, rswActRemoveButton, "remove");
}

void TZdwMainForm::ReportClick() {
  if (Busy()) return;
  AddLogAs(lkStep, pas::LoadResString(rswActSendReportsStep));
  Start(NewJob(TJobKind::SendReports));
}

void TZdwMainForm::HoldClick() {
  const json::object* row = SelectedRow();
  if (!row || Busy()) return;
  auto job = NewJob(THoldRequest{.Hold = !zdw::RowFlag(*row, "held")});
  job->Identity = RowIdentity(*row);
  job->Name = zdw::RowText(*row, "entry");
  Start(std::move(job));
}

void TZdwMainForm::RollbackClick() {
  const json::object* row = SelectedRow();
  const TBuild* build = SelectedBuild();
  if (!row || !build || Busy()) return;
  const std::string tag = zdw::RowText(*row, "rollback_tag");
  if (tag.empty()) return;
  AskAboutRow(*row, *build, rswActRollbackAsk, tag, rswActRollbackButton, "rollback");
}

void TZdwMainForm::AskAboutRow(const json::object& row, const TBuild& build,
                               const pas::ResString& question, const std::string& tag,
                               const pas::ResString& yes, const std::string& key) {
  // The answer acts on this snapshot, whatever is selected by then.
  RemoveAsk.Identity = RowIdentity(row);
  RemoveAsk.Name = zdw::RowText(row, "entry");
  Capture(RemoveAsk, &build);
  const std::string text = tag.empty() ? zdw::Rs(question, {RemoveAsk.Name, RemoveAsk.Target})
                                       : zdw::Rs(question, {RemoveAsk.Name, tag, RemoveAsk.Target});
  notices_->Ask(text, tk::MsgDlgType::mtConfirmation,
                {tk::mrYes, pas::LoadResString(yes), tk::mrCancel, pas::LoadResString(rswCancel)},
                key);
}

void TZdwMainForm::CleanClick() {
  if (Busy()) return;
  AddLogAs(lkStep, pas::LoadResString(rswActCleanLookStep));
  Start(NewJob(TCleanRequest{.OnlyLook = true}));
}

void TZdwMainForm::CleanFound(TZdwJob& job) {
  const json::object* report = job.Result ? job.Result->if_object() : nullptr;
  const json::value* items = report ? report->if_contains("items") : nullptr;
  if (!items || !items->is_array() || items->get_array().empty()) {
    notices_->ShowToast(pas::LoadResString(rswActNothingToClean));
    return;
  }
  pas::StringList rows;
  for (const json::value& value : items->get_array()) {
    const json::object* item = value.if_object();
    if (!item) continue;
    rows.add(zdw::RowText(*item, "kind") + "\t" + zdw::SizeText(zdw::RowNumber(*item, "bytes")) +
             "\t" + zdw::RowText(*item, "path"));
  }
  int32_t selected = -1;
  const bool remove =
      ShowReport(this, pas::LoadResString(rswActCleanTitle), pas::LoadResString(rswActCleanIntro),
                 {pas::LoadResString(rswActCleanWhat), pas::LoadResString(rswActCleanSize),
                  pas::LoadResString(rswActCleanWhere)},
                 rows, zdw::Rs(rswActCleanFrees, {zdw::SizeText(zdw::RowNumber(*report, "bytes"))}),
                 pas::LoadResString(rswActRemoveButton), false, selected, nullptr, "");
  // The report came back with a finished job; another may have started while
  // the dialog was open.
  if (!remove || Busy()) return;
  AddLogAs(lkStep, pas::LoadResString(rswActCleanStep));
  Start(NewJob(TJobKind::Clean));
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwMainForm::BindActions() {
  Ui::ZdwMainForm& ui = *ui_;
  SetBold(*ui.PrimaryButton, true);
  zdw::MakeGrey(*ui.ActionNote);
  ui.ActionNote->setWordWrap(true);
  SetHint(*ui.TargetButton, pas::LoadResString(rswActTargetHint));
  // The design's caption is the one without an installation; UpdateControls
  // rewrites the hint only with the caption.
  SetHint(*ui.PrimaryButton, pas::LoadResString(rswActPrimaryChooseHint));
  SetHint(*ui.UpdateButton, pas::LoadResString(rswActUpdateHint));
  SetHint(*ui.UpdateAllButton, pas::LoadResString(rswActUpdateAllHint));
  SetHint(*ui.HoldButton, pas::LoadResString(rswActHoldHint));
  SetHint(*ui.RemoveButton, pas::LoadResString(rswActRemoveHint));
  SetHint(*ui.CleanButton, pas::LoadResString(rswActCleanHint));
  SetHint(*ui.ReportButton, pas::LoadResString(rswActReportHint));
  const auto bind = [this](QPushButton* button, auto handler) {
    QObject::connect(button, &QPushButton::clicked, this, handler);
  };
  bind(ui.PrimaryButton, [this] { PrimaryClick(); });
  bind(ui.CompileButton, [this] { InstallClick(ui_->CompileButton); });
  bind(ui.IDEButton, [this] { InstallClick(ui_->IDEButton); });
  bind(ui.UpdateButton, [this] { UpdateClick(); });
  bind(ui.UpdateAllButton, [this] { UpdateAllClick(); });
  bind(ui.RemoveButton, [this] { RemoveClick(); });
  bind(ui.ReportButton, [this] { ReportClick(); });
  bind(ui.HoldButton, [this] { HoldClick(); });
  bind(ui.RollbackButton, [this] { RollbackClick(); });
  bind(ui.CleanButton, [this] { CleanClick(); });
}
