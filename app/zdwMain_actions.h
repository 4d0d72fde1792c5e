// The main window's actions: the package buttons (install, update, remove,
// hold, roll back, clean up, send reports) and what they say and enable,
// portfolios, other releases and installing from an outside source, the
// catalog sites, and the installations (the target menu and its dialogs).
// Their buttons and menu items are spread over the window, so the actions
// are no pane of their own: the window hands them the controls they drive
// and where its shared facts (installations, catalog, selection, worker) are
// kept, starts their jobs and hands them back the results that are theirs.
#pragma once

#include <boost/json.hpp>

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/zdwWorker.h"
#include "base/pasResource.h"
#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdIndex.h"
#include "platform/tkFileDialog.h"
#include "platform/tkModal.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class TZdwBuildsForm;
class TZdwInstalledPane;
class TZdwNotices;
namespace tk {
class IniPropStorage;
class PopupMenu;
}  // namespace tk

// The snapshot behind a question, so that its answer acts on what the user
// saw even when the selection has changed since.
struct TZdwAsk {
  std::string Identity;  // site|key
  std::string Name;
  bool Compile = false;
  std::unique_ptr<TBuild> Build;  // the installation when asked
  std::string Target;             // its TargetText
  TJobKind Kind = TJobKind::DiscoverBuilds;
  TJobRequest Request;  // the job's own request
  TInstallOptions Options;
  std::unique_ptr<boost::json::object> Question;  // the provider question
  std::string Installation;                       // the question's installation key
};

// A job of the kind for the installation the question was asked about.
std::unique_ptr<TZdwJob> NewJobFor(TJobKind kind, const TZdwAsk& ask);

class TZdwActions {
 public:
  // The window's controls the actions drive.
  struct TPlaces {
    QWidget* Window = nullptr;  // owns the dialogs
    // The detail pane's header.
    QPushButton* PrimaryButton = nullptr;
    QPushButton* CompileButton = nullptr;
    QPushButton* IDEButton = nullptr;
    QPushButton* TargetButton = nullptr;
    QLabel* ActionNote = nullptr;
    QPushButton* VersionsButton = nullptr;
    QWidget* DetailAsk = nullptr;
    // The installed tab's header and buttons.
    QLabel* InstalledLabel = nullptr;
    QPushButton* InstalledTarget = nullptr;
    QPushButton* UpdateButton = nullptr;
    QPushButton* UpdateAllButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* HoldButton = nullptr;
    QPushButton* RollbackButton = nullptr;
    QPushButton* CleanButton = nullptr;
    QPushButton* ReportButton = nullptr;
    QPushButton* AddPortfolioButton = nullptr;
    QPushButton* SavePortfolioButton = nullptr;
    QPushButton* InstallPortfolioButton = nullptr;
    QWidget* InstalledAsk = nullptr;
    // The busy state.
    QProgressBar* Progress = nullptr;
    QLabel* BusyImage = nullptr;
    // The catalog sites.
    QPushButton* SitesButton = nullptr;
    QPushButton* AnotherSiteButton = nullptr;
    QPushButton* AddSiteButton = nullptr;
    QPushButton* ShowAllButton = nullptr;
    QPushButton* RefreshButton = nullptr;
    QCheckBox* UnreviewedCheck = nullptr;
  };
  // The window's facts, read when an action runs, and what the actions have
  // the window do.
  struct TFacts {
    const TBuildList* Builds = nullptr;
    const int32_t* BuildIndex = nullptr;
    TCatalogEntry* const* SelectedEntry = nullptr;
    // What can be updated in the selected installation; none while unread.
    const std::unique_ptr<boost::json::array>* Outdated = nullptr;
    const int32_t* SiteCount = nullptr;
    const std::unique_ptr<TZdwWorker>* Worker = nullptr;
    // window.ini, where the last portfolio file is remembered.
    const std::unique_ptr<tk::IniPropStorage>* Geometry = nullptr;
    TZdwNotices* Notices = nullptr;
    const TZdwInstalledPane* Installed = nullptr;
    std::function<bool()> Busy;
    // Not busy and not closing.
    std::function<bool()> Idle;
    std::function<const TBuild*()> SelectedBuild;
    std::function<std::string(const TBuild* build)> TargetText;
    // One of the entry's packages is for the form designer.
    std::function<bool(const TCatalogEntry* entry)> HasDesign;
    std::function<std::unique_ptr<TZdwJob>(TJobKind kind)> NewJob;
    std::function<void(std::unique_ptr<TZdwJob> job)> Start;
    std::function<void(TLogKind kind, const std::string& text)> Log;
    // The window's confirmation dialog: true when the user said yes.
    std::function<bool(const std::string& title, const std::string& message, tk::MsgDlgType kind,
                       const std::string& yes, const std::string& no)>
        AskConfirm;
    // The detail header is laid out anew.
    std::function<void()> LayoutDetail;
    std::function<void()> LoadCatalog;
    std::function<void()> ApplyFilter;
    // The list's filters are being set by the window itself: their change
    // handlers do nothing.
    std::function<bool()> SettingFilters;
    // Sets the unreviewed box as the sites say, without acting on it.
    std::function<void(bool checked)> SetUnreviewed;
    // Switches to the installation of the index, its versions learnt anew.
    std::function<void(int32_t index)> ChooseBuild;
  };
  // Connects the controls; once, after the form design stands.
  TZdwActions(const TPlaces& places, const TFacts& facts);
  ~TZdwActions();
  TZdwActions(const TZdwActions&) = delete;
  TZdwActions& operator=(const TZdwActions&) = delete;

  // ---- the buttons' state ---------------------------------------------------------
  // Which buttons are enabled, what they say and which is emphasised.
  void UpdateControls();
  // A question on the detail strip that answers for the buttons under it.
  bool AskHoldsButtons() const;
  std::string PrimaryCaption() const;
  // The rebuild dialog's message for an IDE install of the entry.
  std::string RebuildMessage(const TCatalogEntry& entry, const TBuild& build) const;
  // The window was shown: the busy picture is loaded anew at its scale.
  void ReloadPictures();

  // ---- packages -------------------------------------------------------------------
  // An install of the selected entry into the selected installation: the
  // rebuild question for the IDE, the in-place question when ask first is set
  // or the entry is not reviewed, else at once.
  void StartInstall(bool compile, bool ide, bool askFirst);
  void PrimaryClick();
  void UpdateClick();
  void UpdateAllClick();
  void RemoveClick();
  void ReportClick();
  void HoldClick();
  void RollbackClick();
  void CleanClick();
  // The answer to one of the actions' questions (install, remove, retained,
  // rollback), acted on against the snapshot taken when it was asked.
  void QuestionAnswered(const std::string& key, tk::ModalResult answer);

  // ---- portfolios, other releases, outside sources --------------------------------
  void AddPortfolioClick();
  void SavePortfolioClick();
  void InstallPortfolioClick();
  void VersionsClick();
  // Installing from a file, folder or address.
  void FromClick();

  // ---- catalog sites ----------------------------------------------------------------
  void RefreshClick();
  void SitesClick();
  // Whether any configured site lists its unreviewed packages too; hasSites
  // tells whether any site is configured at all.
  bool AnySiteWantsAll(bool& hasSites) const;
  void AddDefaultSiteClick();

  // ---- installations ----------------------------------------------------------------
  // The target menu, made anew for the installations the window knows.
  void BuildInstallationsMenu();
  void TargetItemClick(int32_t tag);
  void RescanClick();
  void AddBuildClick();
  void AddIniClick();
  void ManageClick();
  void RemoveBuildClick(const TBuild* build);
  // The Installations dialog, while open, shows the list and the busy state
  // anew.
  void ShowBuildsDialog();
  // The choice of package files the worker asks for.
  bool ChoosePackages(pas::StringList& names);

  // ---- the jobs the window hands back ------------------------------------------------
  // A job that is not light is about to run: an install shows its picture.
  void JobStarting(const TZdwJob& job);
  // The reports waiting to be sent, as the last job counted them.
  void TakeUnsent(int32_t unsent);
  void VersionsDone(TZdwJob& job);
  void VersionsFound(TZdwJob& job);
  void CleanFound(TZdwJob& job);
  void PortfolioChecked(TZdwJob& job);
  void PortfolioRead(TZdwJob& job);
  void DoctorFound(TZdwJob& job);
  // A remove that left files behind: the question whether to try again.
  void AskRetained(const TZdwJob& job);
  // The switch of installation a portfolio asked for is done: the portfolio
  // is checked against the new one.
  void BuildSwitched(const TZdwJob& job);
  // The window goes: the snapshots behind the questions go with it.
  void DropAsks();

 private:
  // Tests read the menu, the dialogs' state, the snapshots and the busy
  // picture as the window left them, and start installs from a snapshot.
  friend struct TZdwActionsProbe;

  // Idle, with an installation and an entry that has packages selected, and
  // no question waiting on the detail strip.
  bool CanAct() const;
  // The steps of UpdateControls.
  void ShowPrimary();
  void ShowEmphasis();
  void ShowDetailButtons();
  void ShowInstalledHeader();
  void ShowInstalledButtons();
  void ShowBusy();
  // Bound to the compile and IDE buttons; the sender says which.
  void InstallClick(QWidget* sender);
  void TargetClick(QWidget* sender);
  void UnreviewedChange();
  void ShowAllClick();
  // " It contains n program files." or empty when the count is unknown or 0.
  static std::string ProgramsNote(const TCatalogEntry& entry);
  // The remove or rollback question about an installed row, its snapshot
  // taken into removeAsk_; the rollback's question names the tag too.
  void AskAboutRow(const boost::json::object& row, const TBuild& build,
                   const pas::ResString& question, const std::string& tag,
                   const pas::ResString& yes, const std::string& key);
  void Capture(TZdwAsk& ask, const TBuild* build) const;
  void RunInstall(const std::string& identity, const std::string& name, bool compile, bool ide,
                  const TZdwAsk& ask);
  void RunRemove(const std::string& identity, const std::string& name, const TZdwAsk& ask);
  // The save or open dialog for a portfolio file, preset with the last one
  // chosen; fileName is the dialog's name whatever the outcome, true when the
  // user confirmed.
  bool AskPortfolioFile(bool forSave, const std::string& title, std::string& fileName);
  void CheckPortfolio(const std::string& path);

  // ---- the facts, as the actions read them -------------------------------------------
  const TBuildList& Builds() const { return *facts_.Builds; }
  int32_t BuildIndex() const { return *facts_.BuildIndex; }
  const TCatalogEntry* SelectedEntry() const { return *facts_.SelectedEntry; }
  const TBuild* SelectedBuild() const { return facts_.SelectedBuild(); }
  const boost::json::object* SelectedRow() const;
  const boost::json::object* OutdatedRow(const boost::json::object* row) const;
  bool Busy() const { return facts_.Busy(); }
  bool Idle() const { return facts_.Idle(); }
  std::string TargetText(const TBuild* build) const { return facts_.TargetText(build); }
  tk::IniPropStorage& Geometry() const { return **facts_.Geometry; }
  std::unique_ptr<TZdwJob> NewJob(TJobKind kind) const { return facts_.NewJob(kind); }
  // A job of the request's kind, asked the request.
  template <typename Request>
  std::unique_ptr<TZdwJob> NewJob(Request request) const {
    return JobAsked([this](TJobKind kind) { return NewJob(kind); }, std::move(request));
  }
  void Start(std::unique_ptr<TZdwJob> job) { facts_.Start(std::move(job)); }
  void Log(TLogKind kind, const std::string& text) const { facts_.Log(kind, text); }

  TPlaces places_;
  TFacts facts_;
  // The context of the connections: they go with the actions.
  QObject context_;
  std::unique_ptr<tk::PopupMenu> targetMenu_;
  TZdwBuildsForm* buildsForm_ = nullptr;
  tk::FileDialogRequest iniDialog_;
  tk::FileDialogRequest portfolioOpen_, portfolioSave_;
  // The portfolio to check once the switch of installation it asked for is done.
  std::string portfolioPending_;
  TZdwAsk installAsk_, removeAsk_;
  // The waiting reports the report button counts.
  int32_t unsent_ = 0;
  // The busy picture: the moving van while a job installs, else the builder.
  bool installing_ = false;
  std::string busyPicture_;
  bool busyPictureLoaded_ = false;
  bool ideEmphasis_ = false;
};
