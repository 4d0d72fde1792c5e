// The window's frame: what happens from the window's creation until it is
// shown, window.ini, the log pane's feed, the window keys and the close rule.
#include "app/zdwMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>

#include "Drimble/DrimMemo.h"
#include "Drimble/DrimPage.h"
#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "platform/tkClock.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkFontList.h"
#include "platform/tkMenu.h"
#include "platform/tkPlainText.h"
#include "platform/tkPropStorage.h"
#include "platform/tkResourcePicture.h"
#include "platform/tkScale.h"
#include "platform/tkTranslateForm.h"
#include "ui_zdwMain.h"

namespace {

// The default size is held to these floors in 96-dpi units, before it is scaled to the screen's
// pixels.
constexpr int32_t kMinWidth = 900;
constexpr int32_t kMinHeight = 640;
constexpr int32_t kTallBottom = 270;
constexpr const char* kLogFace = "Menlo";

// Erases from the front, so the newest lines stay in order: of 5 lines with n = 2 the first 3 go.
// The early return also keeps the subtraction below from reaching back before the first line.
void KeepLast(std::vector<std::string>& lines, size_t n) {
  if (n >= lines.size()) return;
  lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
}

// Logical dots per inch, the base of every pixel and 96-dpi conversion of the window's size here.
// A widget with no screen takes the primary one, and with no screen at all 96 makes the
// conversions leave sizes as they are.
int32_t ScreenPixelsPerInch(const QWidget& widget) {
  const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
  return screen ? static_cast<int32_t>(std::lround(screen->logicalDotsPerInch())) : 96;
}

// The icon of a picture resource, decoded the first time it is asked for a
// picture. The window is given its icon before it is shown, but only the
// desktop's frame or task bar draws it, when and if it asks: decoded up front,
// the picture made the window's first paint wait for a decode (and, as the
// process's first picture, for Qt's picture readers to be looked up) that
// the window's own contents do not need.
class TDecodedOnUseIcon : public QIconEngine {
 public:
  explicit TDecodedOnUseIcon(std::string name) : name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Icon().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  // Only made for a resource that exists; a picture that does not decode
  // is known only once it is asked for.
  bool isNull() override { return decoded_ && icon_.isNull(); }
  QString key() const override { return QStringLiteral("TDecodedOnUseIcon"); }
  // The copy takes the decoded icon and its flag along, so a clone of an engine already asked does
  // not decode the picture again.
  QIconEngine* clone() const override { return new TDecodedOnUseIcon(*this); }

 private:
  // Every drawing and size query goes through here, so whichever comes first pays for the decode
  // and the others reuse its icon.
  const QIcon& Icon() {
    if (!decoded_) {
      // Set before the decode, not after a success: a picture that fails to decode is tried once,
      // and from then on the empty icon is returned and isNull says so.
      decoded_ = true;
      const QImage picture = tk::resourcePicture(name_, 100, 1.0);
      if (!picture.isNull()) icon_ = QIcon(QPixmap::fromImage(picture));
    }
    return icon_;
  }

  std::string name_;
  bool decoded_ = false;
  QIcon icon_;
};

// A window.ini number: the default when the value is missing or no number.
int32_t IniNumber(const tk::IniPropStorage& ini, const char* key, int32_t def) {
  return ini.ReadInteger(key, def);
}

}  // namespace

// Works in 96-dpi units, leaving a margin of 40 by 60 around the window, with a cap and a floor. A
// work area of 1920 x 1040 at 144 ppi is 1280 x 693 units; less the margin that is 1240 x 633,
// which the cap and the floor turn into 1180 x 640. The floor wins over the work area, so on a
// small screen the result can be larger than the room there is.
TZdwDefaultSize DefaultWindowSize(int32_t workWidth, int32_t workHeight, int32_t ppi) {
  // The divisor of both conversions below; zero or less is read as the plain 96.
  if (ppi <= 0) ppi = 96;
  TZdwDefaultSize size;
  const int32_t w96 = std::max(kMinWidth, std::min(1180, pas::mulDiv(workWidth, 96, ppi) - 40));
  const int32_t h96 = std::max(kMinHeight, std::min(980, pas::mulDiv(workHeight, 96, ppi) - 60));
  size.Width = w96;
  size.Height = h96;
  // Only a window of 900 units or more can spare the taller bottom panel: a work height of 1040 at
  // 96 ppi gives 980 and qualifies, 800 gives 740 and does not.
  size.TallBottom = size.Height >= 900;
  return size;
}

// Asks the font database, so the application object must exist. Registering a substitution leaves
// the face's name as it is, which lets CreateLog go on asking for kLogFace on every system.
void SubstituteMissingFaces() {
  if (tk::ScreenFonts().Has(kLogFace)) return;
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QFont::insertSubstitution(QString::fromLatin1(kLogFace), fixed);
}

// The order of the body matters: the design first, as everything after it takes pointers to its
// widgets, then the log, then the notices, then the actions, which are given the notices, and
// FormCreate last. A null side is replaced by the engine's.
TZdwMainForm::TZdwMainForm(std::unique_ptr<TZdwPackageSide> side, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::ZdwMainForm>()),
      side_(side ? std::move(side) : EnginePackageSide()) {
  // The saved catalog is the longest wait of the start: its read is handed
  // to the worker before a widget is made, so it runs while they are made,
  // laid out and painted.
  StartCatalogRead();
  ui_->setupUi(this);
  tk::translateForm(*this, "TZdwMainForm");
  CreateLog();

  // The strips are laid over widgets the design owns, and the notices share the window's call
  // queue, so FormDestroy's removeAll drops their queued calls too.
  notices_ = std::make_unique<TZdwNotices>(
      TZdwNotices::TPlaces{.Window = this,
                           .NoticePanel = ui_->NoticePanel,
                           .NoticeSpace = ui_->NoticeSpace,
                           .ContentPanel = ui_->ContentPanel,
                           .DetailAsk = ui_->DetailAsk,
                           .DetailAskSpace = ui_->DetailAskSpace,
                           .InstalledAsk = ui_->InstalledAsk,
                           .InstalledAskSpace = ui_->InstalledAskSpace,
                           .InstalledButtons = ui_->InstalledButtons,
                           .ToastHost = ui_->Pages},
      async_);
  notices_->OnAnswer = [this](TInfoBar* sender, const std::string& key, tk::ModalResult answer) {
    NoticeAnswer(sender, key, answer);
  };
  notices_->OnLog = [this](TLogKind kind, const std::string& text) { AddLogAs(kind, text); };
  // UpdateControls goes through actions_, which is made further down, so this hook must not fire
  // while the constructor is still running above that point.
  notices_->OnDetailAreaChanged = [this] {
    UpdateControls();
    LayoutDetail();
  };
  notices_->OnInstalledAreaChanged = [this] { UpdateControls(); };
  notices_->OnTimer = [this] { List().LogRowTiming(); };
  notices_->ProviderKind = [this] { return ProviderAsk.Kind; };

  DetailTimer.SetEnabled(false);
  DetailTimer.SetInterval(200);

  // A larger window is more room to read: the log pane and the list keep
  // the sizes the user gave them.
  ui_->LogSplitter->setStretchFactor(0, 1);
  ui_->LogSplitter->setStretchFactor(1, 0);
  ui_->BodyPanel->setStretchFactor(0, 0);
  ui_->BodyPanel->setStretchFactor(1, 1);

  // The resizes of these panels are answered in eventFilter, which fits the button row, the
  // question strips, the header's right-hand labels and the list's first width to them.
  ui_->ContentPanel->installEventFilter(this);
  ui_->DetailAsk->installEventFilter(this);
  ui_->InstalledAsk->installEventFilter(this);
  ui_->InstalledButtons->installEventFilter(this);
  ui_->HeaderPanel->installEventFilter(this);
  ui_->BodyPanel->installEventFilter(this);
  // Key preview: the window sees every key before the control that has the
  // focus.
  qApp->installEventFilter(this);
  QObject::connect(ui_->SendLogButton, &QPushButton::clicked, this, [this] { SendLogClick(); });
  BindCatalog();
  BindDetail();
  // The facts are addresses of the window's own members and calls back into the window, so the
  // actions read the state of the moment and need no telling when it changes. For Worker it is the
  // address of the owning pointer, which stays good even after FormDestroy has emptied that
  // pointer.
  actions_ = std::make_unique<TZdwActions>(
      TZdwActions::TPlaces{.Window = this,
                           .PrimaryButton = ui_->PrimaryButton,
                           .CompileButton = ui_->CompileButton,
                           .IDEButton = ui_->IDEButton,
                           .TargetButton = ui_->TargetButton,
                           .ActionNote = ui_->ActionNote,
                           .VersionsButton = ui_->VersionsButton,
                           .DetailAsk = ui_->DetailAsk,
                           .InstalledLabel = ui_->InstalledLabel,
                           .InstalledTarget = ui_->InstalledTarget,
                           .UpdateButton = ui_->UpdateButton,
                           .UpdateAllButton = ui_->UpdateAllButton,
                           .RemoveButton = ui_->RemoveButton,
                           .HoldButton = ui_->HoldButton,
                           .RollbackButton = ui_->RollbackButton,
                           .CleanButton = ui_->CleanButton,
                           .ReportButton = ui_->ReportButton,
                           .AddPortfolioButton = ui_->AddPortfolioButton,
                           .SavePortfolioButton = ui_->SavePortfolioButton,
                           .InstallPortfolioButton = ui_->InstallPortfolioButton,
                           .InstalledAsk = ui_->InstalledAsk,
                           .Progress = ui_->Progress,
                           .BusyImage = ui_->BusyImage,
                           .SitesButton = ui_->SitesButton,
                           .AnotherSiteButton = ui_->AnotherSiteButton,
                           .AddSiteButton = ui_->AddSiteButton,
                           .ShowAllButton = ui_->ShowAllButton,
                           .RefreshButton = ui_->RefreshButton,
                           .UnreviewedCheck = ui_->UnreviewedCheck},
      TZdwActions::TFacts{
          .Builds = &Builds,
          .BuildIndex = &BuildIndex,
          .SelectedEntry = &SelectedEntry,
          .Outdated = &Outdated,
          .SiteCount = &SiteCount,
          .Worker = &Worker,
          .Geometry = &Geometry_,
          .Notices = notices_.get(),
          .Installed = ui_->InstalledTab,
          .Busy = [this] { return Busy(); },
          .Idle = [this] { return Idle(); },
          .SelectedBuild = [this] { return SelectedBuild(); },
          .TargetText = [this](const TBuild* build) { return TargetText(build); },
          .HasDesign = [](const TCatalogEntry* entry) { return HasDesign(entry); },
          .NewJob = [this](TJobKind kind) { return NewJob(kind); },
          .Start = [this](std::unique_ptr<TZdwJob> job) { Start(std::move(job)); },
          .Log = [this](TLogKind kind, const std::string& text) { AddLogAs(kind, text); },
          .AskConfirm =
              [this](const std::string& title, const std::string& message, tk::MsgDlgType kind,
                     const std::string& yes,
                     const std::string& no) { return AskConfirm(title, message, kind, yes, no); },
          .LayoutDetail = [this] { LayoutDetail(); },
          .LoadCatalog = [this] { LoadCatalog(); },
          .ApplyFilter = [this] { List().ApplyFilter(); },
          .SettingFilters = [this] { return List().SettingFilters(); },
          .SetUnreviewed = [this](bool checked) { List().SetUnreviewed(checked); },
          .ChooseBuild = [this](int32_t index) { ChooseBuild(index); }});
  // Geometry_ is still null here, as FormCreate makes it later; that is why the pane gets the
  // address of the pointer and not the storage itself. The same holds for the job results, which
  // may be replaced or absent.
  ui_->InstalledTab->BindInstalled(
      {.Managed = &Managed,
       .Outdated = &Outdated,
       .Audit = &Audit,
       .Builds = &Builds,
       .BuildIndex = &BuildIndex,
       .InIDE = [this](const std::string& name) { return InIDE(name); },
       .WindowFont = [this] { return WindowFont(); },
       .Notices = notices_.get(),
       .Geometry = &Geometry_,
       .Pages = ui_->Pages},
      RowHeight());
  ui_->InstalledTab->OnSelect = [this] { UpdateControls(); };
  BindTested();
  ui_->ReadmeTab->BindReadme(
      {.SelectedEntry = &SelectedEntry,
       .NewJob = [this](TJobKind kind) { return NewJob(kind); },
       .Start = [this](std::unique_ptr<TZdwJob> job) { Start(std::move(job)); },
       .Log = [this](TLogKind kind, const std::string& text) { AddLogAs(kind, text); },
       .Async = &async_,
       .DetailPages = ui_->DetailPages});
  // Every label is made by now; most of them show a site's or a tool's text.
  tk::ShowLabelsAsPlainText(*this);

  // Last, because it starts a job and fills panes: the notices, the actions and every binding
  // above must already stand.
  FormCreate();
}

// The worker is stopped while the members its hooks reach are still alive. Where FormDestroy was
// called before, this second call does nothing.
TZdwMainForm::~TZdwMainForm() {
  FormDestroy();
}

// Runs straight after the design is set up, because AddLogAs uses Log without a check and the
// notices may log as soon as they are hooked up. The memo is a child of LogRow, which deletes it;
// Log is only a plain pointer to it.
void TZdwMainForm::CreateLog() {
  auto* memo = new TDrimMemo(ui_->LogRow);
  memo->setObjectName(QStringLiteral("Log"));
  memo->SetColor(tk::rgb(0x1E, 0x1E, 0x21));
  // In its face before the first line: a face changed later lays out again
  // every line logged by then.
  tk::Font font = memo->GetFont();
  font.Name = kLogFace;
  font.SetSize(10);
  font.FontColor = tk::rgb(0xD0, 0xD4, 0xD8);
  memo->SetFont(font);
  memo->SetSelectionColor(tk::rgb(0x46, 0x58, 0x70));
  memo->Borders().SetSide(0, 8);
  memo->Borders().SetSide(2, 8);
  memo->SetWordWrap(true);
  // The cast relies on the design giving LogRow a box layout. Inserted first and with a stretch of
  // 1, the memo takes the row's spare width and the widgets already there follow it.
  static_cast<QBoxLayout*>(ui_->LogRow->layout())->insertWidget(0, memo, 1);
  Log = memo;
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void TZdwMainForm::FormCreate() {
  // The zero point of the timing lines, both the one at the end of this method and the one after
  // the first paint.
  createdTick_ = tk::getTickCount64();

  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const int32_t ppi = ScreenPixelsPerInch(*this);
  const TZdwDefaultSize size = DefaultWindowSize(work.width(), work.height(), ppi);
  // From 96-dpi units to pixels: a width of 1180 at 144 ppi becomes 1770.
  resize(pas::mulDiv(size.Width, ppi, 96), pas::mulDiv(size.Height, ppi, 96));
  if (size.TallBottom) bottomHeight_ = kTallBottom;
  // Needs the size set just above, as rect() is the window's new area. ApplyWindowIni may move and
  // resize the window again further down.
  move(work.center() - rect().center());

  const std::string title = pas::LoadResString(rswTitle);
  setWindowTitle(QString::fromStdString(title));
  ui_->TitleLabel->setText(QString::fromStdString(title));
  ui_->VersionLabel->clear();
  if (tk::resourceExists("ZDWVERSION"))
    ui_->VersionLabel->setText(QString::fromStdString(
        zdw::Rs(rswVersionLabel, {pas::trim(tk::resourceText("ZDWVERSION"))})));
  if (tk::resourceExists("ZDWICON")) setWindowIcon(QIcon(new TDecodedOnUseIcon("ZDWICON")));

  // An empty catalog stands in until the start-up read has been taken, so code that looks into it
  // finds no entries instead of a null pointer.
  Catalog = std::make_unique<TCatalog>();
  BuildIndex = -1;
  UpdatesTold = -1;

  std::error_code ec;
  // The overload with an error code does not throw, so a directory that cannot be made does not
  // end the start here.
  std::filesystem::create_directories(ConfigRoot(), ec);
  Geometry_ = std::make_unique<tk::IniPropStorage>(ConfigRoot() + "/window.ini", "Window");
  // The Id of the build that was selected when the window last wrote its values; the list of
  // builds is not known yet, so it is kept until one arrives.
  Installation = Geometry_->ReadString("Installation", "");

  ui_->LookLink->setVisible(zdw::LookChoiceWorks());
  LookChoice = zdw::LookChoiceOf(Geometry_->ReadString("Look", ""));
  // The automatic choice is the state without any call, so only an explicit choice is applied, and
  // only where the platform can switch.
  if (zdw::LookChoiceWorks() && LookChoice != zdw::lcAuto) zdw::ApplyLookChoice(LookChoice);
  ShowLookChoice();

  // Both calls read Geometry_ and so must follow its creation. The stored size comes after the
  // default one and replaces it.
  ApplyWindowIni();
  ApplyFilterValues();

  ui_->Pages->setCurrentWidget(ui_->CatalogTab);
  ui_->DetailPages->setCurrentWidget(ui_->AboutTab);

  const char* timing = std::getenv("TVK_TIMING");
  // A variable that is set but empty counts as off.
  TimingOn = timing && *timing;

  // Set before the first job is started from here. OnLog and OnJobDone are the two hooks
  // FormDestroy cuts before it stops the worker, since both lead into state that it takes apart.
  Worker->OnLog = [this](TLogKind kind, const std::string& text) { AddLogAs(kind, text); };
  Worker->OnJobDone = [this](TZdwJob& job) {
    notices_->WhileDelivering([this, &job] { JobDone(job); });
  };
  Worker->OnConfirm = [this](const boost::json::array& items) { return ConfirmCommands(items); };
  Worker->OnConfirmSources = [this](const boost::json::array& items) {
    return ConfirmSources(items);
  };
  Worker->OnConfirmReplace = [this](const boost::json::object& link) {
    return ConfirmReplace(link);
  };
  Worker->OnChoosePackages = [this](pas::StringList& names) {
    return actions_->ChoosePackages(names);
  };

  BindChrome();
  ShowCatalogRead();
  Installed().ShowInstalled();
  actions_->BuildInstallationsMenu();

  AddLog(pas::LoadResString(rswLookingForBuilds));
  // Asks only for the builds; what depends on the chosen installation has to wait until this job
  // comes back through OnJobDone.
  Start(NewJob(TJobKind::DiscoverBuilds));
  if (TimingOn)
    AddLog(zdw::Rs(rswTimingReady, {static_cast<int64_t>(tk::getTickCount64() - createdTick_)}));
}

// The stored size and place, when a size was stored.
void TZdwMainForm::ApplyWindowIni() {
  const tk::IniPropStorage& ini = *Geometry_;
  // Width96 is the mark that a size was stored. Without it, or with zero or a negative number, the
  // stored place is ignored as well and the centred default stays.
  if (IniNumber(ini, "Width96", 0) <= 0) return;
  const int32_t ppi = ScreenPixelsPerInch(*this);
  // Gives pixels for a stored 96-dpi value, or the current size when the key is missing: 1200 at
  // 144 ppi becomes 1800. A value that is present but no number reads as 0, which the floors below
  // then raise.
  const auto stored = [&](const char* key, int32_t current) {
    return ini.ValueExists(key) ? pas::mulDiv(IniNumber(ini, key, 0), ppi, 96) : current;
  };
  const int32_t height = std::max(kMinHeight, stored("Height96", this->height()));
  const int32_t width = std::max(kMinWidth, stored("Width96", this->width()));
  // The place is kept in plain pixels, as WriteWindowIni stores it, and is not scaled. It may lie
  // on a screen that is gone; FormShow brings the frame back into view.
  const int32_t top = IniNumber(ini, "Top", y());
  const int32_t left = IniNumber(ini, "Left", x());
  resize(width, height);
  move(left, top);
}

void TZdwMainForm::ApplyFilterValues() {
  const tk::IniPropStorage& ini = *Geometry_;
  bool wantsAll = false;
  // One site that wants all is enough, and once it is found the rest are no longer asked. A fault
  // is told to the user and the start goes on with what was found up to then.
  try {
    for (const std::string& site : ReadSites()) wantsAll = wantsAll || SiteWantsAll(site);
  } catch (const std::exception& e) {
    TellUnreadable(SettingsFile(), e);
  }
  List().ApplyFilterValues(ini, wantsAll);
  // Stored in 96-dpi units and held between 260 and 700 of them: 370 stays, 900 becomes 700.
  listWidth_ = std::clamp(tk::Scale96ToFont(IniNumber(ini, "ListWidth", 370)),
                          tk::Scale96ToFont(260), tk::Scale96ToFont(700));
  // Lets eventFilter hand the width to the splitter at the next resize that has room for it; the
  // body may have no real width yet.
  listPlaced_ = false;
}

// Qt sends this event at each show, not just the first, so FormShow has to bear being run again.
void TZdwMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

// Redoes what depends on the screen's scale at every show: the pictures, the header's positions
// and the frame's place. Only the splitter's sizes are set once, behind FirstShowDone, so that a
// later show keeps what the user dragged them to.
void TZdwMainForm::FormShow() {
  const int32_t hundred = tk::Scale96ToFont(100);
  const double ratio = devicePixelRatioF();
  if (zdw::LoadPicture(*ui_->Badge, "ZDWHEADER", hundred, ratio)) {
    const QPixmap picture = ui_->Badge->pixmap();
    const int32_t h = std::max(1, ui_->Badge->height());
    // Keeps the badge's height and takes its width from the picture's proportions: a 300 x 150
    // picture at a height of 60 gets a width of 120. The max calls keep a zero height from
    // dividing or vanishing.
    const int32_t w = h * picture.width() / std::max(1, picture.height());
    ui_->Badge->resize(w, h);
    // A QRect's right() is its last pixel inside, hence the added 1 before the gap.
    const int32_t left = ui_->Badge->geometry().right() + 1 + tk::Scale96ToFont(16);
    for (QLabel* label : {ui_->TitleLabel, ui_->IntroLabel, ui_->SecondLabel})
      label->move(left, label->y());
  }
  ColorLinks();

  const std::pair<QLabel*, const char*> pictures[] = {{ui_->OfferImage, "ZDWOFFER"},
                                                      {ui_->EmptyImage, "ZDWEMPTY"},
                                                      {ui_->ListEmptyImage, "ZDWEMPTY"},
                                                      {ui_->DetailEmptyImage, "ZDWOFFER"},
                                                      {ui_->TestedEmptyImage, "ZDWCOURIEREMPTY"},
                                                      {ui_->InstalledImage, "ZDWCOURIER"}};
  for (const auto& [label, name] : pictures) zdw::LoadPicture(*label, name, hundred, ratio);
  // Made for the previous scale; the next InstalledPictureMade makes it anew from the two values
  // stored below. Pointers it returned earlier are no longer valid after this.
  InstalledPicture.reset();
  installedHundred_ = hundred;
  installedRatio_ = ratio;
  actions_->ReloadPictures();

  // Fully visible on its monitor.
  if (const QScreen* screen = this->screen()) {
    const QRect work = screen->availableGeometry();
    QRect frame = frameGeometry();
    // With a work area from 0 to 1919 and a frame 1200 wide, the left edge may be at most 1919 -
    // 1200 + 1 = 720. The max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow; a frame wider than the screen is put at its left edge.
    frame.moveLeft(std::clamp(frame.left(), work.left(),
                              std::max(work.left(), work.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), work.top(),
                             std::max(work.top(), work.bottom() - frame.height() + 1)));
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
  }

  if (!FirstShowDone) {
    FirstShowDone = true;
    // The bottom panel gets its height and the upper part what is left below the header, at least
    // 1 so that the splitter never gets a negative size.
    ui_->LogSplitter->setSizes(
        {std::max(1, height() - ui_->HeaderPanel->height() - bottomHeight_), bottomHeight_});
  }
  LayoutDetail();
  if (ui_->AddSiteButton->isVisible() && ui_->EmptyPanel->isVisible())
    ui_->AddSiteButton->setFocus();
  else if (ui_->BodyPanel->isVisible())
    ui_->SearchEdit->setFocus();
}

// Null until FormShow has stored a scale. The window keeps the image, and the pointer holds only
// until the next show drops it.
const QImage* TZdwMainForm::InstalledPictureMade() {
  if (!InstalledPicture && installedHundred_ > 0)
    InstalledPicture = zdw::PictureOf("ZDWINSTALLED", installedHundred_, installedRatio_);
  return InstalledPicture.get();
}

// ---------------------------------------------------------------------------
// The log pane
// ---------------------------------------------------------------------------

void TZdwMainForm::AddLogAs(TLogKind kind, const std::string& text) {
  // Lines that still arrive during the teardown are dropped.
  if (destroyed_) return;
  if (TimingOn && text.compare(0, 7, "Timing:") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  // The first line of a turn opens the memo's update and queues its end, so a burst of lines is
  // laid out together when the loop runs again. LogBatching keeps further lines from opening a
  // second update.
  if (!LogBatching) {
    LogBatching = true;
    Log->BeginUpdate();
    async_.queue([this] { LogToEnd(); });
  }
  // One entry per line, and PlainLog receives the same lines without markup, so the two stay in
  // step. The line is appended to the memo first because the push moves its text away.
  for (std::string& line : SplitLines(Printable(text, true))) {
    Log->Append(zdw::LogLineHTML(kind, line));
    PlainLog.push_back(std::move(line));
  }
  // Cutting back to half, not to the limit, makes the cut rare: with 20000, entry 20001 triggers
  // it, the oldest 10001 go and 10000 remain, which leaves room for another 10000. Both stores are
  // cut to the same length.
  if (static_cast<size_t>(Log->Count()) > LogLimit) {
    // Deleting the oldest lines in place keeps the laid-out lines and the
    // reader's view; clearing and appending again would lay out all of them.
    KeepLast(PlainLog, LogLimit / 2);
    Log->DeleteEntries(0, Log->Count() - static_cast<int32_t>(LogLimit / 2));
  }
}

// Closes the open update, if there is one. The check keeps BeginUpdate and EndUpdate paired when
// this was called directly before its queued call came round.
void TZdwMainForm::LogToEnd() {
  if (!LogBatching) return;
  LogBatching = false;
  Log->EndUpdate();
}

int32_t TZdwMainForm::LogCount() const {
  return Log->Count();
}

void TZdwMainForm::ShowLog() {
  Log->setFocus(Qt::OtherFocusReason);
  Log->SetScrollY(std::numeric_limits<int32_t>::max());
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

bool TZdwMainForm::FormKeyDown(uint16_t key, tk::ShiftState shift) {
  // Leaves only the four modifier keys, so that other bits in the shift state do not spoil the
  // comparisons below.
  const tk::ShiftState modifiers = shift & (tk::ssShift | tk::ssAlt | tk::ssCtrl | tk::ssMeta);
  if (key == 'F' && modifiers == tk::ssCtrl) {
    // A README or the log being read finds in itself, with its own bar.
    for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
      if (dynamic_cast<TDrimCustomPage*>(w)) return false;
    ui_->Pages->setCurrentWidget(ui_->CatalogTab);
    ui_->SearchEdit->setFocus(Qt::ShortcutFocusReason);
    ui_->SearchEdit->selectAll();
    return true;
  }
  // Every key from here on counts only when pressed alone; with a modifier it is left to the
  // control.
  if (modifiers != 0) return false;
  // Escape puts the count question away with a No, unless it is meant for a field.
  if (key == tk::VK_ESCAPE && notices_->DetailBar()->Has("count") &&
      !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    // The strip is taken away first and the answer is then acted on, just as if No had been chosen
    // there.
    notices_->HideNotice("count");
    NoticeAnswer(notices_->DetailBar(), "count", tk::mrNo);
    return true;
  }
  if (key == tk::VK_F1 + 4) {  // F5
    // The key is consumed even while the button is disabled, so a refresh that is not allowed now
    // does not pass F5 on to the focused control.
    if (ui_->RefreshButton->isEnabled()) actions_->RefreshClick();
    return true;
  }
  if (key == tk::VK_F1) {
    AboutClick();
    return true;
  }
  return false;
}

// Serves both the filter on the whole application and those on single panels, so it sees events of
// other windows and of objects that are no widgets. Each branch therefore checks first whom the
// event is for; only a consumed key is stopped, everything else goes on to its receiver.
bool TZdwMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys pressed in a dialog or another top-level window are not this window's, and its
    // shortcuts must not act there.
    if (widget && widget->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      const uint16_t vk = tk::toVirtualKey(key->key(), key->modifiers() & Qt::KeypadModifier);
      if (vk != 0 && FormKeyDown(vk, tk::toShiftState(key->modifiers(), Qt::NoButton))) {
        key->accept();
        return true;
      }
    }
    return false;
  }
  if (event->type() == QEvent::Paint && !painted_) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      // Set at once, so that the steps below are queued a single time although many widgets paint.
      // They run in the order queued: the timing line, the catalog, the menu, then the widths of
      // the choices.
      painted_ = true;
      // This is the first widget's paint, before it or any other has drawn:
      // the window has painted once the loop runs again.
      if (TimingOn)
        async_.queue([this] {
          AddLog(zdw::Rs(rswTimingPainted,
                         {static_cast<int64_t>(tk::getTickCount64() - createdTick_)}));
        });
      // Only when the read came back before this paint; otherwise there is nothing to take yet.
      if (readCatalog_) async_.queue([this] { TakeReadCatalog(); });
      async_.queue([this] { BuildAppMenu(); });
      async_.queue([this] { List().FitChoicesToContents(); });
    }
  }
  if (event->type() == QEvent::Resize && watched == ui_->ContentPanel)
    notices_->QueueNoticeChanged();
  // The list gets its stored width once the body has a width to share.
  if (event->type() == QEvent::Resize && watched == ui_->BodyPanel && !listPlaced_ &&
      ui_->BodyPanel->width() > listWidth_) {
    // Once only, so later resizes follow the splitter's stretch factors and the user's own
    // dragging. The right side gets the rest: a body 1180 wide with a list of 370 and a handle of
    // 5 leaves 805.
    listPlaced_ = true;
    ui_->BodyPanel->setSizes(
        {listWidth_, ui_->BodyPanel->width() - listWidth_ - ui_->BodyPanel->handleWidth()});
  }
  // The button row fills the bar; the question strips lie over it.
  if (event->type() == QEvent::Resize && watched == ui_->InstalledButtons) {
    ui_->InstalledButtonRow->setGeometry(ui_->InstalledButtons->rect());
    // isHidden is true only for a widget hidden itself, so a strip on a page that is not in front
    // is still fitted.
    if (!ui_->InstalledAsk->isHidden())
      ui_->InstalledAsk->resize(ui_->InstalledButtons->width() - tk::Scale96ToFont(24),
                                ui_->InstalledAsk->height());
  }
  // The strips fill their ask area.
  if (event->type() == QEvent::Resize && watched == ui_->InstalledAsk)
    ui_->InstalledAskSpace->setGeometry(ui_->InstalledAsk->rect());
  if (event->type() == QEvent::Resize && watched == ui_->HeaderPanel) {
    // Keeps the three labels flush with the right edge, each moved by its own width and left at
    // its height.
    const int32_t right = ui_->HeaderPanel->width() - tk::Scale96ToFont(16);
    for (QLabel* label : {ui_->VersionLabel, ui_->AboutLink, ui_->LookLink})
      label->move(right - label->width(), label->y());
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void TZdwMainForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

// While jobs run the answer is no: the first try notes the wish, logs it and offers to keep the
// window open, and further tries do not ask again. ScheduleClose then repeats the close once
// nothing is running.
bool TZdwMainForm::FormCloseQuery() {
  if (Busy()) {
    if (!ClosePending) {
      ClosePending = true;
      AddLog(pas::LoadResString(rswClosingLog));
      notices_->Ask(pas::LoadResString(rswClosingAsk), tk::MsgDlgType::mtInformation,
                    {tk::mrCancel, pas::LoadResString(rswKeepOpen)}, "closing");
      UpdateControls();
    }
    return false;
  }
  // Values that cannot be written are logged but do not keep the window from closing.
  try {
    WriteWindowIni();
  } catch (const std::exception& e) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
  }
  return true;
}

// Gathers all values and hands them over in a single write. The counterpart of ApplyWindowIni and
// ApplyFilterValues: a key or unit changed here has to change there too.
void TZdwMainForm::WriteWindowIni() {
  std::vector<std::pair<std::string, std::string>> values;
  if (const TBuild* build = SelectedBuild()) values.emplace_back("Installation", build->Id);
  List().FilterValues(values);
  // The bounds of a maximised, minimised or full-screen window are not the ones to restore, so
  // they are left out.
  if (windowState() == Qt::WindowNoState) {
    const int32_t ppi = ScreenPixelsPerInch(*this);
    values.emplace_back("Left", std::to_string(x()));
    values.emplace_back("Top", std::to_string(y()));
    // Back from pixels to 96-dpi units, so the size suits a screen of another scale next time:
    // 1800 pixels at 144 ppi are stored as 1200.
    values.emplace_back("Width96", std::to_string(pas::mulDiv(width(), 96, ppi)));
    values.emplace_back("Height96", std::to_string(pas::mulDiv(height(), 96, ppi)));
  }
  // A list that is not showing has no dependable width, so the width known from the start is
  // written again.
  const int32_t listWidth = ui_->ListPanel->isVisible() ? ui_->ListPanel->width() : listWidth_;
  values.emplace_back("ListWidth",
                      std::to_string(pas::mulDiv(listWidth, 96, tk::FontPixelsPerInch())));
  Geometry_->WriteStrings(values);
}

// The window closes on a later turn: the worker is still inside its
// hand-over now, and an answer to "closing" on the way keeps it open.
void TZdwMainForm::ScheduleClose() {
  async_.queue([this] {
    // Both are asked again when the turn comes: by then the user may have chosen to keep the
    // window open, or another job may have started. The close takes the usual way through
    // FormCloseQuery, which writes window.ini.
    if (ClosePending && !Busy()) close();
  });
}

// The order is the point: the flag silences the log, the queue is emptied so no late call finds a
// half-dismantled window, and the worker is unhooked and stopped before the data goes. The rows
// and SelectedEntry are cleared ahead of the catalog, so nothing is left pointing at entries that
// are gone.
void TZdwMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  async_.removeAll();
  if (Worker) {
    Worker->OnLog = nullptr;
    Worker->OnJobDone = nullptr;
    Worker->Stop();
    Worker.reset();
  }
  List().ClearRows();
  SelectedEntry = nullptr;
  Catalog.reset();
  Builds.clear();
  Inventory.clear();
  Managed.reset();
  Outdated.reset();
  Audit.reset();
  Plan.reset();
  ui_->ReadmeTab->DropCaches();
  actions_->DropAsks();
  ProviderAsk.Build.reset();
  ProviderAsk.Question.reset();
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

TBuild* TZdwMainForm::SelectedBuild() const {
  return zdw::SelectedBuild(Builds, BuildIndex);
}

const boost::json::object* TZdwMainForm::SelectedRow() const {
  return ui_->InstalledTab->SelectedRow();
}

// Like List, Detail and Readme below, this hands out a widget of the design and works only after
// setupUi; StartCatalogRead, which runs before it, cannot use them.
TZdwInstalledPane& TZdwMainForm::Installed() const {
  return *ui_->InstalledTab;
}

TZdwCatalogPane& TZdwMainForm::List() const {
  return *ui_->ListPanel;
}

TZdwDetailPane& TZdwMainForm::Detail() const {
  return *ui_->AboutTab;
}

TZdwReadmePane& TZdwMainForm::Readme() const {
  return *ui_->ReadmeTab;
}

std::string TZdwMainForm::TargetText(const TBuild* build) const {
  return zdw::TargetText(build, Builds);
}
