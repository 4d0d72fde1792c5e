// The main window: its panes, the window state every pane shares, window.ini,
// the log pane's feed, the window keys and the close rule; the notices and
// questions on its three strips; failure notices and sending the log; and the
// window's side of the jobs. Each topic's implementation lives in a file of
// its own (zdwMain_<topic>.cpp); the form design is forms/zdwMain.ui, whose
// object names are the names used here.
#pragma once

#include <boost/json.hpp>

#include <QWidget>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/zdwLook.h"
#include "app/zdwMain_actions.h"
#include "app/zdwMain_catalogpane.h"
#include "app/zdwMain_detailpane.h"
#include "app/zdwMain_installed.h"
#include "app/zdwMain_notices.h"
#include "app/zdwMain_readme.h"
#include "app/zdwTheme.h"
#include "app/zdwWorker.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdIndex.h"
#include "notices/InfoBar.h"
#include "platform/tkCanvas.h"
#include "platform/tkFileDialog.h"
#include "platform/tkFont.h"
#include "platform/tkListBox.h"
#include "platform/tkModal.h"
#include "platform/tkSyncQueue.h"
#include "platform/tkTimer.h"

namespace Ui {
class ZdwMainForm;
}
namespace tk {
class IniPropStorage;
}
class TDrimMemo;
class TDrimCustomPage;
class TDrimPage;
struct TDrimLinkInfo;
class QLabel;
class QTableWidget;
namespace tk {
class TextMeasurer;
}
class QCloseEvent;
class QKeyEvent;
class QMenuBar;

// The size a first start gives the window, in 96-dpi units, from the work
// area of a screen of ppi pixels per inch.
struct TZdwDefaultSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool TallBottom = false;  // the bottom panel gets the taller height
};
TZdwDefaultSize DefaultWindowSize(int32_t workWidth, int32_t workHeight, int32_t ppi);

// Where the log pane's face "Menlo" is missing, the system's fixed-pitch face
// stands in for it. The program block calls it once the application stands.
void SubstituteMissingFaces();

class TZdwMainForm : public QWidget {
 public:
  // The package side is the engine's unless one is given (tests).
  explicit TZdwMainForm(std::unique_ptr<TZdwPackageSide> side = nullptr, QWidget* parent = nullptr);
  ~TZdwMainForm() override;
  TZdwMainForm(const TZdwMainForm&) = delete;
  TZdwMainForm& operator=(const TZdwMainForm&) = delete;

  // ---- the frame: start-up, window.ini, log, keys, closing -----------------
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void FormDestroy();
  // Key preview: true when the key was consumed.
  bool FormKeyDown(uint16_t key, tk::ShiftState shift);

  void AddLog(const std::string& text) { AddLogAs(lkPlain, text); }
  void AddLogAs(TLogKind kind, const std::string& text);
  void LogToEnd();
  // The log pane: focused and scrolled to its end.
  void ShowLog();
  // The log pane's memo lines.
  int32_t LogCount() const;

  // window.ini as the window reads and writes it.
  tk::IniPropStorage& Geometry() { return *Geometry_; }

  // ---- accessors ------------------------------------------------------------
  bool Busy() const { return BusyCount > 0; }
  TBuild* SelectedBuild() const;
  const boost::json::object* SelectedRow() const;
  std::string TargetText(const TBuild* build) const;

  // ---- notices and questions (zdwMain_notices.h) -------------------------------
  TZdwNotices& Notices() const { return *notices_; }
  // Every strip's answer, acted on against the snapshot of its question.
  void NoticeAnswer(TInfoBar* sender, const std::string& key, tk::ModalResult answer);

  // ---- failure notices, the provider question, sending the log ---------------
  void OfferLog(const TZdwJob& job);
  void AskProvider(const TZdwJob& job);
  static std::string ProviderLine(const boost::json::object& candidate);
  void ProviderAnswer(tk::ModalResult answer);
  void SendLogClick();
  void SendLog(const std::string& site, const std::string& note);
  // The system line sent with a log: this system's name, its processor and
  // the widget set in use, then the selected installation.
  std::string SendLogMeta() const;
  // The send-log dialog: edits site and note, returns false on a refusal and
  // puts the cleaned log into log. Unset, nothing is sent: the log leaves
  // the machine only after the user has seen it there.
  std::function<bool(const std::vector<std::string>& sites, std::string& site, std::string& note,
                     const std::string& meta, std::string& log)>
      AskSendLog;

  // ---- jobs -------------------------------------------------------------------
  std::unique_ptr<TZdwJob> NewJob(TJobKind kind) const;
  // A job of the request's kind, asked the request.
  template <typename Request>
  std::unique_ptr<TZdwJob> NewJob(Request request) const {
    return JobAsked([this](TJobKind kind) { return NewJob(kind); }, std::move(request));
  }
  void DropQuestions(const std::string& text);
  void Start(std::unique_ptr<TZdwJob> job);
  void JobDone(TZdwJob& job);
  bool ConfirmCommands(const boost::json::array& items);
  bool ConfirmSources(const boost::json::array& items);
  bool ConfirmReplace(const boost::json::object& link);
  // The message texts of the three confirmations.
  static std::string CommandsMessage(const boost::json::array& items);
  static std::string SourcesMessage(const boost::json::array& items);
  static std::string ReplaceMessage(const boost::json::object& link, const std::string& target);

  // ---- chrome (zdwMain_chrome.cpp) -----------------------------------------------
  // The application menu, help notices, the About box, the look switch and
  // the row heights.
  // The application menu: made once the window has painted, since no
  // desktop but the Mac's shows it and the window's first paint does not
  // wait for it (AppMenu is none until then).
  void BuildAppMenu();
  // The header's links and the "?" buttons: what they look like and what a
  // click on them does.
  void BindChrome();
  void ShowLookChoice();
  // The header's links in the link colour of the colour scheme in use.
  void ColorLinks();
  int32_t RowHeight() const;
  void AboutClick();
  QMenuBar* AppMenu = nullptr;
  // The selected installation's default widget set.
  std::string Widgetset;

  // ---- the actions: sites, installations, packages (zdwMain_actions.h) ----------
  TZdwActions& Actions() const { return *actions_; }

  // zdwMain_chrome.cpp: the "?" buttons, the look switch and the text
  // heights the rows are sized by.
  void HelpClick(QWidget* sender);
  void LookClick();
  void LookTaken();
  int32_t TextHeightOf(int32_t height, int32_t style) const;
  // The same on the measurer: the height of "Ag" in the font, with the
  // height given when it is not 0 and the style; the rows' height from it.
  static int32_t TextHeightIn(tk::TextMeasurer& measurer, const tk::Font& font, int32_t height,
                              int32_t style);
  static int32_t RowHeightIn(tk::TextMeasurer& measurer, const tk::Font& font);
  // The window's font as the measurers take it.
  tk::Font WindowFont() const;
  std::unique_ptr<tk::Timer> LookTimer;
  int32_t LookTicks = 0;
  // Jobs handed to the worker and not yet back, light ones too; a catalog
  // read at start-up counts until the window has taken it.
  size_t JobsOutstanding() const { return jobTargets_.size() + (readCatalog_ ? 1 : 0); }
  // Clicks on the header's link labels.
  std::unique_ptr<QObject> ChromeClicks;

  // ---- the catalog list and its rows (zdwMain_catalog.cpp) ---------------------
  // Reads the saved catalog here and now.
  void LoadCatalog();
  // At start-up: the saved catalog is read on the worker while the window
  // is made and paints; until it is taken the list says so and the catalog
  // is empty. The read is started before the window's widgets are made, and
  // shown (the list's empty text, a sites file that could not be read) once
  // they are.
  void StartCatalogRead();
  void ShowCatalogRead();
  void CatalogReadDone(TZdwJob& job);
  void TakeReadCatalog();
  void TakeCatalog(std::unique_ptr<TCatalog> catalog, bool read, uint64_t startTick);
  void LogSkipped();
  // Connects the catalog list pane; called once by the constructor.
  void BindCatalog();
  // The list of the catalog's entries, its search, filters and sort (zdwMain_catalogpane.h).
  TZdwCatalogPane& List() const;

  // ---- the user's files (zdwMain_sites.cpp) --------------------------------------
  // The sites the user listed; none, with a notice that names the file and
  // its fault, when sites.json cannot be read. The file is left alone.
  std::vector<std::string> ReadSites();
  // The notice of a file of the user's that cannot be read.
  void TellUnreadable(const std::string& file, const std::exception& fault);

  // ---- the entry detail pane (zdwMain_detail.cpp) --------------------------------
  // Shows the selected entry, or the empty state, in the header and on the
  // card; restarts the detail timer.
  void ShowDetail();
  // One shot, 200 ms after the last ShowDetail: the README, then the install
  // plan when the one shown is not for this entry and installation.
  void DetailTimerTimer();
  // Entry identity "|" installation identity; empty without either.
  std::string PlanKey() const;
  // The header's flow of title, summary, buttons, question strip and note.
  void LayoutDetail();
  // Opens the entry's page, or its project address, when it is a web address.
  void PageLinkClick();
  // The selected installation's inventory has a package of this name (case
  // ignored) in its IDE.
  bool InIDE(const std::string& name) const;
  // One of the entry's packages is for the form designer.
  static bool HasDesign(const TCatalogEntry* entry);
  // Connects the detail pane's header and hands the About card what it shows;
  // called once by the constructor.
  void BindDetail();
  // The measurer the header is laid out with: the platform's unless one is
  // put in place (tests; the caller keeps it alive).
  tk::TextMeasurer* HeaderMeasurer = nullptr;
  // Resizes of the detail pane's header.
  std::unique_ptr<QObject> DetailResizes;

  // ---- the About card (zdwMain_detailpane.h) ------------------------------------------
  TZdwDetailPane& Detail() const;

  // ---- the buttons' state (zdwMain_actions.h) -------------------------------------
  void UpdateControls() { actions_->UpdateControls(); }
  // Not busy and not closing.
  bool Idle() const { return !Busy() && !ClosePending; }

  // ---- the installed tab and audit notices (zdwMain_installed.h) ---------------
  TZdwInstalledPane& Installed() const;

  // ---- the Tested with tab (zdwMain_detail.cpp) ---------------------------------
  void ShowTested();
  // The look of one cell of the Tested with grid: matching rows bold on a
  // green tint, the title row as the grid draws it.
  void TestedPrepare(int32_t col, int32_t row);
  // Makes the Tested with tab's labels; called once by the constructor.
  void BindTested();
  // Makes the grid the first time there are reports to show in it.
  void MakeTestedGrid();
  QLabel* TestedLegend = nullptr;
  QLabel* TestedEmpty = nullptr;
  QTableWidget* TestedGrid = nullptr;  // none until an entry has reports
  std::vector<bool> TestedMatches;

  // ---- the README tab (zdwMain_readme.h) ------------------------------------------
  TZdwReadmePane& Readme() const;

  // ---- the send-log dialog's side of the window (zdwMain_failure.cpp) -----------
  // Puts the send-log dialog behind AskSendLog, over this window. The program
  // block does so; left unset (tests), nothing is sent.
  void UseSendLogDialog();

  // ---- the window state -------------------------------------------------------
  std::unique_ptr<TZdwWorker> Worker;
  std::unique_ptr<TCatalog> Catalog;
  TCatalogEntry* SelectedEntry = nullptr;
  TBuildList Builds;
  TKnownPackageList Inventory;
  int32_t BuildIndex = -1;
  std::unique_ptr<boost::json::array> Managed, Outdated;
  std::unique_ptr<boost::json::object> Plan;
  std::string PlanFor;
  bool FirstShowDone = false;
  bool IncludeOffered = false;
  int32_t BusyCount = 0;
  int32_t SiteCount = 0;
  bool CatalogRead = false;     // a site's index has been read once, so its emptiness is known
  bool CatalogReading = false;  // the start-up read is on its way
  int32_t UpdatesTold = -1;
  std::string Installation;
  zdw::TLookChoice LookChoice = zdw::lcAuto;
  bool ClosePending = false;
  bool LogBatching = false;
  bool TimingOn = false;
  std::unique_ptr<boost::json::array> Audit;
  std::string CountIdentity;
  // The About card's installed mark, made the first time a card shows it, at
  // the scale of the window's latest show; none before the first show.
  const QImage* InstalledPictureMade();
  std::unique_ptr<QImage> InstalledPicture;
  int32_t installedHundred_ = 0;
  double installedRatio_ = 1;
  bool CountAsked = false;
  // The count question while it waits for its answer; it shows only beside
  // the entry it asks about.
  std::string CountQuestion;
  TZdwAsk ProviderAsk;
  std::vector<std::string> PlainLog;
  // The log keeps at most this many lines and is cut back to the last half.
  size_t LogLimit = 20000;
  std::unique_ptr<pas::StringList> ProviderChoices;

  // ---- components of the design -------------------------------------------------
  Ui::ZdwMainForm& Form() { return *ui_; }
  TDrimMemo* Log = nullptr;
  tk::Timer DetailTimer;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateLog();
  void ApplyWindowIni();
  void ApplyFilterValues();
  void WriteWindowIni();
  void ScheduleClose();
  void JobDoneByKind(TZdwJob& job);
  void TakeBuilds(TZdwJob& job);
  void TakeInventory(TZdwJob& job);
  void ReportJobError(TZdwJob& job);
  // zdwMain_installations.cpp: the installation chosen when a list arrives,
  // switching to another and what the window forgets then.
  void ShowBuilds();
  void BuildChosen(int32_t index);
  // Switches to the installation of the index, its versions learnt anew.
  void ChooseBuild(int32_t index);
  // The next switch learns the installation's versions even when known.
  bool AskBuildNext = false;
  void JobSucceeded(TZdwJob& job);
  void AskCount(const TZdwJob& job);
  static std::vector<TInfoBarAnswer> CountAnswers();
  void AskRetained(const TZdwJob& job);
  void TellUpdates();
  bool AskConfirm(const std::string& title, const std::string& message, tk::MsgDlgType kind,
                  const std::string& yes, const std::string& no);
  void InstalledRowFor(const char* member);
  // An "Ask again" link on the card: the saved provider choice for the
  // package goes from the settings and from ProviderChoices.
  void ForgetChoice(const std::string& package);

  // What shows around the list when it has chosen its entries: the catalog
  // tab's empty state (true when the body came into view by it), then the
  // selected entry's detail and the buttons.
  bool ShowCatalogState();
  void ShowChosen(bool bodyCameIntoView);
  // The catalog's last problems logged: the same again are logged as a count.
  std::string LastProblems;

  std::unique_ptr<Ui::ZdwMainForm> ui_;
  std::unique_ptr<TZdwPackageSide> side_;
  std::unique_ptr<TZdwNotices> notices_;
  std::unique_ptr<TZdwActions> actions_;
  std::unique_ptr<tk::IniPropStorage> Geometry_;
  uint64_t createdTick_ = 0;
  // Queued calls aimed at the window; dropped when it goes.
  tk::AsyncCalls async_;
  bool destroyed_ = false;
  bool painted_ = false;
  // The start-up read, back before the window's first paint: taken after it.
  std::unique_ptr<TCatalog> readCatalog_;
  bool readFound_ = false;
  uint64_t readStart_ = 0;
  // Why the sites file could not be read at start-up, until it is told.
  std::optional<std::string> sitesFault_;
  int32_t bottomHeight_ = 118;
  int32_t listWidth_ = 370;
  bool listPlaced_ = false;
  // Plan keys of plan jobs started and not yet back.
  std::vector<std::string> plansPending_;
  // Targets of the jobs handed to the worker and not yet back, in the order
  // the worker runs them: the first is the running job's.
  std::deque<std::string> jobTargets_;
};
