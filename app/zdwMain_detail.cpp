// The entry detail pane: its header, the window's side of the About card
// (forgetting a saved choice, opening the entry's page), the timer that asks
// for the README and the install plan, and the Tested with tab.
#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdReport.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkMeasure.h"
#include "platform/tkOpenURL.h"
#include "platform/tkScale.h"
#include "ui_zdwMain.h"

using zdw::S;

namespace json = boost::json;

namespace {

// Five environment fields come first, then the built and failed counts. The titles, the names read
// from the report and the tests for column 5 onwards all rely on that split, so a new column has
// to be added in each of them.
constexpr int32_t kTestedColumns = 7;

// Resizes of the watched widgets, each handed to its layout.
class DetailResizeWatch : public QObject {
 public:
  // A handler must not call Watch itself: eventFilter is then still walking watched_, and an added
  // element may move the vector's storage under the loop.
  void Watch(QWidget* widget, std::function<void()> onResize) {
    widget->installEventFilter(this);
    watched_.emplace_back(widget, std::move(onResize));
  }

 protected:
  // Qt has set the new size before it sends the event, so a handler can read the widget's width.
  // The event is then passed on, and the widget still gets it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize)
      for (const auto& [widget, onResize] : watched_)
        if (widget == watched) onResize();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::vector<std::pair<QObject*, std::function<void()>>> watched_;
};

// Only web addresses go to the browser: a site could name a file: or a
// custom-scheme address that opens a local program.
bool IsWebLink(const std::string& address) {
  return pas::startsText("https://", address) || pas::startsText("http://", address);
}

// A button's caption as it is drawn: the first "&" marks the access key.
std::string CaptionOf(const QAbstractButton& button) {
  std::string caption = button.text().toStdString();
  // "&Install" is measured as "Install". A doubled "&&", which Qt draws as one ampersand, loses
  // one of the two and so also comes out as drawn.
  const size_t amp = caption.find('&');
  if (amp != std::string::npos) caption.erase(amp, 1);
  return caption;
}

// The header's buttons flow from left to right and wrap onto rows below.
class ButtonFlow {
 public:
  ButtonFlow(int32_t width, int32_t top, int32_t gap, int32_t rowHeight)
      : width_(width), y_(top), gap_(gap), rowHeight_(rowHeight) {}
  // With a width of 400, a gap of 8 and rows of 34, two buttons of 150 leave x_ at 316; a third of
  // 120 would end at 436, so it starts a row 42 lower. The test for x_ > 0 keeps a button wider
  // than the whole row from leaving an empty row above it.
  void WrapUnlessFits(int32_t width) {
    if (x_ > 0 && x_ + width > width_) {
      x_ = 0;
      y_ += gap_ + rowHeight_;
    }
  }
  // Hidden buttons take no place.
  void Place(QWidget& button, int32_t width) {
    if (button.isHidden()) return;
    WrapUnlessFits(width);
    button.setGeometry(x_, y_, width, rowHeight_);
    x_ += width + gap_;
  }
  // A button whose neighbour sits right against it, one pixel apart.
  void PlaceGlued(QWidget& button, int32_t width) {
    // Neither wraps nor looks whether the button is hidden: the caller has to do both first.
    button.setGeometry(x_, y_, width, rowHeight_);
    x_ += width + 1;
  }
  // Counts the current row even when no button was placed, so the header keeps one row's height
  // for them.
  int32_t Bottom() const { return y_ + rowHeight_; }

 private:
  int32_t width_;
  int32_t x_ = 0;
  int32_t y_;
  int32_t gap_;
  int32_t rowHeight_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Showing an entry
// ---------------------------------------------------------------------------

void TZdwMainForm::ShowDetail() {
  // Runs for an empty selection too, which hides the header and the pages. The order below
  // matters: the texts are set before LayoutDetail measures them, and the header is made visible
  // before it, since a hidden header is not laid out.
  const TCatalogEntry* entry = SelectedEntry;
  // With nothing in the list there is nothing to pick on the left.
  ui_->DetailEmptyBox->setVisible(!entry && !List().Shown().empty());
  ui_->DetailHeader->setVisible(entry != nullptr);
  ui_->DetailPages->setVisible(entry != nullptr);
  // Stopped here and started again at the end, so that moving quickly through the list puts the
  // slower requests off until the selection rests.
  DetailTimer.SetEnabled(false);
  if (!CountQuestion.empty()) {
    // The question belongs to one entry. It leaves the bar while another entry is shown and
    // returns with its own, as CountQuestion is kept meanwhile.
    const bool own = entry && entry->Identity() == CountIdentity;
    // Acts only when the bar disagrees with the selection; showing the same entry again neither
    // repeats the question nor queues a notice change.
    if (own != notices_->DetailBar()->Has("count")) {
      if (own)
        notices_->DetailBar()->ShowQuestion(CountQuestion, tk::MsgDlgType::mtConfirmation,
                                            CountAnswers(), "count");
      else
        notices_->DetailBar()->Hide("count");
      notices_->QueueNoticeChanged();
    }
  }
  if (!entry) {
    LayoutDetail();
    return;
  }
  // An entry without a title is headed by its name.
  const std::string title = entry->Title.empty() ? entry->Name : WithoutAddresses(entry->Title);
  ui_->DetailTitle->setText(QString::fromStdString(title));
  ui_->SummaryLabel->setText(QString::fromStdString(WithoutAddresses(entry->Summary)));

  Detail().ShowLinks();
  LayoutDetail();
  Detail().ShowCard();
  ShowTested();
  DetailTimer.SetEnabled(true);
}

// Fires once for each start, since it switches itself off first. The selection may have gone since
// ShowDetail started the timer, so it is tested again.
void TZdwMainForm::DetailTimerTimer() {
  DetailTimer.SetEnabled(false);
  if (!SelectedEntry) return;
  Readme().ShowReadme();
  const std::string key = PlanKey();
  // No job starts without a build to plan for, or when PlanFor already names this pair of entry
  // and build.
  if (key.empty() || key == PlanFor) return;
  auto job = NewJob(TJobKind::Plan);
  job->Identity = SelectedEntry->Identity();
  job->Target = key;
  Start(std::move(job));
}

// Joins entry and build, so a change of either gives another key and asks for another plan. Empty
// when one of them is missing.
std::string TZdwMainForm::PlanKey() const {
  const TBuild* build = SelectedBuild();
  if (!SelectedEntry || !build) return {};
  return SelectedEntry->Identity() + "|" + build->Identity();
}

// ---------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------

void TZdwMainForm::LayoutDetail() {
  QWidget& header = *ui_->DetailHeader;
  // isHidden tells only whether the header itself was hidden, so the layout also works before the
  // window is first shown, when isVisible would still be false.
  if (header.isHidden()) return;
  tk::QtMeasurer platform;
  // HeaderMeasurer, when set, takes the place of the platform's text measuring for the whole
  // layout.
  tk::TextMeasurer& measurer = HeaderMeasurer ? *HeaderMeasurer : platform;
  const tk::Font font = WindowFont();
  const int32_t w = header.width();
  const int32_t rowHeight = S(34);
  const int32_t targetWidth = S(32);
  const int32_t th = TextHeightIn(measurer, font, 0, 0);

  QPushButton* ide = ui_->IDEButton;
  // A bold IDE button leads the row; otherwise it comes last, after the compile button.
  const bool ideFirst = !ide->isHidden() && ide->font().bold();

  const int32_t titleHeight = TextHeightIn(measurer, font, S(-22), tk::fsBold);
  ui_->DetailTitle->setGeometry(0, 0, w, titleHeight);
  const bool summaryWraps = measurer.TextWidth(font, ui_->SummaryLabel->text().toStdString()) > w;
  const int32_t summaryTop = titleHeight + 4;
  // The summary gets room for one line or two, never more: with a text height of 16 that is 18 or
  // 34 pixels.
  const int32_t summaryHeight = summaryWraps ? 2 * th + 2 : th + 2;
  ui_->SummaryLabel->setGeometry(0, summaryTop, w, summaryHeight);

  const int32_t rowTop = summaryTop + summaryHeight + S(12);
  ButtonFlow flow(w, rowTop, S(8), rowHeight);
  // Measured in the weight the button is drawn in, as a bold caption is wider than a plain one.
  const auto widthOf = [&](const QPushButton& button) {
    tk::Font face = font;
    face.Style = button.font().bold() ? tk::fsBold : 0;
    return measurer.TextWidth(face, CaptionOf(button)) + S(36);
  };
  if (ideFirst) flow.Place(*ide, widthOf(*ide));
  QPushButton* primary = ui_->PrimaryButton;
  if (!primary->isHidden()) {
    // The primary button and its arrow stay together on one row.
    const int32_t width = std::min(widthOf(*primary) + 4, w - targetWidth - 2);
    // The cap above makes the pair fit an empty row: at a width of 300 with an arrow of 32, the
    // button is at most 266, and 266 + 1 + 32 = 299. Wrapping for both widths at once means that
    // placing the arrow afterwards cannot wrap it away from its button.
    flow.WrapUnlessFits(width + 1 + targetWidth);
    flow.PlaceGlued(*primary, width);
  }
  flow.Place(*ui_->TargetButton, targetWidth);
  flow.Place(*ui_->CompileButton, widthOf(*ui_->CompileButton));
  if (!ideFirst) flow.Place(*ide, widthOf(*ide));
  int32_t y = flow.Bottom();

  QWidget& ask = *ui_->DetailAsk;
  if (!ask.isHidden() && actions_->AskHoldsButtons()) {
    // The question strip lies over the buttons it asks about.
    const int32_t askHeight = std::max(rowHeight, notices_->DetailAskHeight());
    // Buttons that had wrapped onto a lower row are brought back to the first, or they would show
    // below the strip. The strip is at least one row high and is raised above them.
    for (QPushButton* button : {ide, primary, ui_->TargetButton, ui_->CompileButton})
      button->move(0, rowTop);
    ask.setGeometry(0, rowTop, w, askHeight);
    ask.raise();
    y = rowTop + askHeight;
  } else if (!ask.isHidden()) {
    const int32_t askHeight = std::max(rowHeight, notices_->DetailAskHeight());
    ask.setGeometry(0, y + S(8), w, askHeight);
    y += S(8) + askHeight;
  }

  QLabel& note = *ui_->ActionNote;
  if (!note.text().isEmpty()) {
    // Records instead of painting, which is enough to count the lines the note wraps into at this
    // width.
    tk::RecordingCanvas canvas(measurer);
    canvas.SetFont(font);
    const int32_t lines = zdw::WrappedLineCount(canvas, note.text().toStdString(), w);
    note.setGeometry(0, y + S(8), w, (th + 2) * lines + 4);
    note.show();
    // QRect's bottom() is the last row inside the rectangle, hence the added 1.
    y = note.geometry().bottom() + 1;
  } else {
    note.hide();
  }
  // The new height resizes the header, and the resize watch calls this method again. That settles
  // by itself: the width is unchanged, so the second pass arrives at the same height and causes no
  // further resize.
  header.setFixedHeight(y + S(12));
}

void TZdwMainForm::ForgetChoice(const std::string& package) {
  try {
    const TBuild* build = SelectedBuild();
    // Saved before the list in memory changes: if saving throws, ProviderChoices keeps its line
    // and the error goes to the log.
    SaveProviderFor(zdw::ProviderKeyFor(build), package, std::string());
    if (ProviderChoices) {
      const long line = ProviderChoices->indexOfName(package);
      if (line >= 0) ProviderChoices->remove(static_cast<size_t>(line));
    }
    Detail().ForgetAbout();
    AddLogAs(lkStep, zdw::Rs(rswChoiceForgotten, {package, TargetText(build)}));
  } catch (const std::exception& e) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
  }
}

void TZdwMainForm::PageLinkClick() {
  if (!SelectedEntry) return;
  const std::string& address =
      SelectedEntry->Extras().Page.empty() ? SelectedEntry->Url : SelectedEntry->Extras().Page;
  // The entry's own page goes before its Url. A page that is not a web address is refused with a
  // warning; Url is not tried in its place.
  if (!IsWebLink(address)) {
    AddLogAs(lkWarning, zdw::Rs(rswPageNotWeb, {address}));
    return;
  }
  if (!tk::OpenURL(address)) AddLogAs(lkWarning, zdw::Rs(rswNoBrowser, {address}));
}

// ---------------------------------------------------------------------------
// Queries of other panes
// ---------------------------------------------------------------------------

bool TZdwMainForm::InIDE(const std::string& name) const {
  // One matching package in the IDE is enough, even when others of that name are not in it.
  if (name.empty()) return false;
  for (const auto& package : Inventory)
    if (package->InIDE && pas::sameText(package->Name, name)) return true;
  return false;
}

bool TZdwMainForm::HasDesign(const TCatalogEntry* entry) {
  if (!entry) return false;
  for (const auto& package : entry->Packages)
    if (package->Kind == TPackageKind::RunAndDesignTime ||
        package->Kind == TPackageKind::DesignTime)
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwMainForm::BindDetail() {
  Ui::ZdwMainForm& ui = *ui_;
  ui.DetailEmpty->setText(QString::fromStdString(pas::LoadResString(rswDetailEmpty)));
  // The sentence wraps to the pane; it asks the splitter for no width.
  ui.DetailEmpty->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Binds once, before the first entry is shown: the design's layout is deleted below and cannot
  // be deleted again.
  zdw::KeepWithCaption(*ui.DetailEmptyImage, *ui.DetailEmpty);

  // The header is laid out in code: its design layout goes, the buttons
  // leave their row for the header itself.
  delete ui.DetailHeader->layout();
  // setParent hides a widget, so each button is shown again; LayoutDetail would otherwise take it
  // as hidden and give it no place. They leave ActionRow before it is hidden, or they would vanish
  // with it.
  for (QPushButton* button : {ui.PrimaryButton, ui.TargetButton, ui.CompileButton, ui.IDEButton}) {
    button->setParent(ui.DetailHeader);
    button->show();
  }
  ui.ActionRow->hide();
  ui.DetailTitle->setWordWrap(false);
  // Titles and summaries come from the sites: shown as text, never as markup.
  ui.DetailTitle->setTextFormat(Qt::PlainText);
  ui.SummaryLabel->setTextFormat(Qt::PlainText);
  QFont title = ui.DetailTitle->font();
  // The same size and weight LayoutDetail measures the title's height with; change both together.
  title.setPixelSize(S(22));
  title.setBold(true);
  ui.DetailTitle->setFont(title);
  QFont primary = ui.PrimaryButton->font();
  primary.setBold(true);
  ui.PrimaryButton->setFont(primary);
  ui.DetailPanel->layout()->setContentsMargins(S(12), S(8), S(12), 0);

  // Most facts are addresses of the window's members, not copies, so the card reads a replaced
  // catalog or plan without being bound again. The members must therefore outlive the card's use
  // of them.
  ui.AboutTab->BindCard(
      {.SelectedEntry = &SelectedEntry,
       .Catalog = &Catalog,
       .Inventory = &Inventory,
       .Widgetset = &Widgetset,
       .ProviderChoices = &ProviderChoices,
       .SiteCount = &SiteCount,
       .OwnerLabels = &List().OwnerLabels(),
       .Plan = &Plan,
       .PlanFor = &PlanFor,
       .Managed = &Managed,
       .InstalledPicture = [this] { return InstalledPictureMade(); },
       .Installed = ui.InstalledTab,
       .SelectedBuild = [this]() -> const TBuild* { return SelectedBuild(); },
       .TargetText = [this](const TBuild* build) { return TargetText(build); },
       .PlanKey = [this] { return PlanKey(); },
       .WindowFont = [this] { return WindowFont(); },
       .ForgetChoice = [this](const std::string& package) { ForgetChoice(package); },
       .ChooseCategory = [this](const std::string& category) { List().ChooseCategory(category); },
       .PageLinkClick = [this] { PageLinkClick(); },
       .PortfolioButton = ui.AddPortfolioButton});

  DetailTimer.SetOnTimer([this] { DetailTimerTimer(); });
  // Has no QObject parent: DetailResizes keeps it alive, and without it the header would no longer
  // follow its width.
  auto resizes = std::make_unique<DetailResizeWatch>();
  resizes->Watch(ui.DetailHeader, [this] { LayoutDetail(); });
  DetailResizes = std::move(resizes);
}

// ---------------------------------------------------------------------------
// Tested with
// ---------------------------------------------------------------------------

void TZdwMainForm::ShowTested() {
  // BindTested must have run, as the legend and the empty label are used untested. The grid alone
  // may still be null, until an entry with reports is first shown.
  TestedMatches.clear();
  if (TestedGrid) TestedGrid->setRowCount(0);
  const TCatalogEntry* entry = SelectedEntry;
  const json::array* results =
      entry && entry->Extras().Results ? &*entry->Extras().Results : nullptr;
  if (!results || results->empty()) {
    if (TestedGrid) TestedGrid->hide();
    TestedEmpty->show();
    ui_->TestedEmptyImage->show();
    ui_->TestedNote->hide();
    TestedLegend->clear();
    return;
  }
  ui_->TestedNote->show();
  MakeTestedGrid();
  const TBuild* build = SelectedBuild();
  // One answer for the whole entry, used for every row and for the legend, so that the marked rows
  // and the sentence above them agree.
  const bool loose = TestedWith(*entry, build, Widgetset).Loose;
  // Indexed by grid row plus one, as TestedPrepare counts the title row as 0. Sized by the
  // reports, which may be more than the rows.
  TestedMatches.assign(results->size() + 1, false);
  int32_t matches = 0;
  for (const json::value& element : *results) {
    const json::object* result = element.if_object();
    if (!result) continue;
    // Taken from the grid, not from the report's position, since elements that are not objects are
    // skipped: of three reports with a bad second one, the third lands in row 1 and its match at
    // index 2.
    const int32_t row = TestedGrid->rowCount();
    TestedGrid->insertRow(row);
    const json::value* environment = result->if_contains("environment");
    const bool match = EnvironmentMatches(environment, build, Widgetset, loose);
    TestedMatches[static_cast<size_t>(row) + 1] = match;
    matches += match;
    std::string cells[kTestedColumns];
    if (const json::object* env = environment ? environment->if_object() : nullptr) {
      const char* const names[] = {"lazarus", "fpc", "os", "cpu", "widgetset"};
      for (int i = 0; i < 5; ++i) cells[i] = JsonText(*env, names[i]);
    } else {
      // An environment that is not an object goes into the first column as one text; the other
      // four stay blank.
      cells[0] = EnvironmentText(environment);
    }
    cells[5] = std::to_string(JsonInt(*result, "built"));
    cells[6] = std::to_string(JsonInt(*result, "failed"));
    for (int col = 0; col < kTestedColumns; ++col) {
      auto* item = new QTableWidgetItem(zdw::QText(cells[col]));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (col >= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      TestedGrid->setItem(row, col, item);
      // After the item is in the grid and its match is stored, because TestedPrepare looks up
      // both.
      TestedPrepare(col, row + 1);
    }
  }
  TestedGrid->show();
  TestedEmpty->hide();
  ui_->TestedEmptyImage->hide();
  std::string legend;
  // Without a build there is nothing to compare with, and the legend stays empty.
  if (build) {
    const std::string target = TargetText(build);
    if (matches == 0)
      legend = zdw::Rs(rswTestedNoMatch, {target});
    else if (loose)
      legend = zdw::Rs(rswTestedLoose, {target});
    else
      legend = zdw::Rs(rswTestedExact, {target});
  }
  TestedLegend->setText(zdw::QText(legend));
  TestedGrid->viewport()->update();
}

void TZdwMainForm::TestedPrepare(int32_t col, int32_t row) {
  // Row 0 is the title row, which the grid's header draws.
  if (row < 1) return;
  // The title row shifts the count by one: row 3 colours the grid's item row 2 and reads
  // TestedMatches[3].
  QTableWidgetItem* item = TestedGrid->item(row - 1, col);
  if (!item) return;
  const tk::SystemColors sys;
  const bool match = static_cast<size_t>(row) < TestedMatches.size() && TestedMatches[row];
  const tk::Color back = match
                             ? zdw::Mix(tk::systemColor(tk::scWindow), zdw::kStatusGreen, 0.14, sys)
                             : tk::systemColor(tk::scWindow);
  item->setBackground(tk::toQColor(back, sys));
  item->setForeground(tk::toQColor(tk::systemColor(tk::scWindowText), sys));
  QFont font = TestedGrid->font();
  font.setBold(match);
  item->setFont(font);
}

void TZdwMainForm::BindTested() {
  // Tested with: the note and legend above the grid, the empty state with
  // its picture in place of it.
  auto* tested = static_cast<QBoxLayout*>(ui_->TestedTab->layout());
  ui_->TestedNote->setText(zdw::QText(pas::LoadResString(rswTestedNote)));
  ui_->TestedNote->hide();
  TestedLegend = new QLabel(ui_->TestedTab);
  TestedLegend->setObjectName(QStringLiteral("TestedLegend"));
  QFont small = TestedLegend->font();
  small.setPixelSize(12);
  TestedLegend->setFont(small);
  zdw::MakeGrey(*TestedLegend);
  // Appended now, so that the grid, which MakeTestedGrid appends later, comes below it.
  tested->addWidget(TestedLegend);
  ui_->TestedEmptyImage->setAlignment(Qt::AlignHCenter);
  TestedEmpty = new QLabel(zdw::QText(pas::LoadResString(rswTestedEmpty)), ui_->TestedTab);
  TestedEmpty->setObjectName(QStringLiteral("TestedEmpty"));
  TestedEmpty->setAlignment(Qt::AlignHCenter);
  TestedEmpty->setWordWrap(true);
  zdw::MakeGrey(*TestedEmpty);
  tested->insertWidget(tested->indexOf(ui_->TestedEmptyImage) + 1, TestedEmpty);
  zdw::KeepWithCaption(*ui_->TestedEmptyImage, *TestedEmpty);
}

void TZdwMainForm::MakeTestedGrid() {
  // A table, its header and its style sheet cost more than the rest of the
  // tab; most entries have no reports, and the window's first paint shows
  // none of it.
  if (TestedGrid) return;
  auto* tested = static_cast<QBoxLayout*>(ui_->TestedTab->layout());
  TestedGrid = new QTableWidget(0, kTestedColumns, ui_->TestedTab);
  TestedGrid->setObjectName(QStringLiteral("TestedGrid"));
  const pas::ResString* titles[kTestedColumns] = {
      &rswTestedLazarus,   &rswTestedFpc,   &rswTestedSystem, &rswTestedProcessor,
      &rswTestedWidgetset, &rswTestedBuilt, &rswTestedFailed};
  for (int col = 0; col < kTestedColumns; ++col) {
    auto* title = new QTableWidgetItem(zdw::QText(pas::LoadResString(*titles[col])));
    if (col >= 5) title->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TestedGrid->setHorizontalHeaderItem(col, title);
  }
  // The columns share the grid's width between them, so the horizontal scroll bar can stay off.
  TestedGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  TestedGrid->verticalHeader()->hide();
  TestedGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  TestedGrid->verticalHeader()->setDefaultSectionSize(26);
  TestedGrid->setShowGrid(true);
  TestedGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  TestedGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  TestedGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TestedGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  TestedGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TestedGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TestedGrid->setStyleSheet(QStringLiteral("QTableView { outline: 0; }"));
  // Stays hidden until ShowTested has filled it.
  TestedGrid->hide();
  tested->addWidget(TestedGrid, 1);
}
