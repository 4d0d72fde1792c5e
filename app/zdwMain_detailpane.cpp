// The About card's pane: its scroll box, sizing and link buttons, the clicks
// on the card, and the caches the card keeps between its paints.
#include "app/zdwMain_detailpane.h"

#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <iterator>
#include <string>

#include "app/zdwHelpers.h"
#include "app/zdwMain_card.h"
#include "app/zdwStrings.h"
#include "platform/tkControl.h"
#include "platform/tkScale.h"

using zdw::S;

namespace {

// The paint box over the card: the card paints itself through the pane and
// the pane answers its mouse.
class DetailPaintBox : public tk::CustomControl {
 public:
  DetailPaintBox(QWidget* parent, TZdwDetailPane& pane) : tk::CustomControl(parent), pane_(pane) {}

 protected:
  void Paint(tk::Canvas& target) override { pane_.DetailPaintPaint(target); }
  void MouseMove(tk::ShiftState shift, int32_t x, int32_t y) override {
    pane_.DetailPaintMouseMove(shift, x, y);
  }
  void MouseUp(tk::MouseButton button, tk::ShiftState shift, int32_t x, int32_t y) override {
    pane_.DetailPaintMouseUp(button, shift, x, y);
  }

 private:
  TZdwDetailPane& pane_;
};

// Left and top edges are inside, right and bottom outside: a rectangle from 10 to 20 holds 10 to
// 19. Neighbours that share an edge therefore never both hold a point, and a rectangle without
// width or height holds none.
bool Holds(const tk::Rect& r, int32_t x, int32_t y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// The text of the first rectangle, in paint order, that holds the point.
std::string HitIn(const std::vector<tk::Rect>& rects, const std::vector<std::string>& texts,
                  int32_t x, int32_t y) {
  // The two lists pair up by index, so the shorter one bounds the search. An empty result means a
  // miss to the callers.
  const size_t n = std::min(rects.size(), texts.size());
  for (size_t i = 0; i < n; ++i)
    if (Holds(rects[i], x, y)) return texts[i];
  return {};
}

QPushButton* MakeLinkButton(QWidget* parent, const char* name, const pas::ResString& caption,
                            const pas::ResString& hint) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromStdString(pas::LoadResString(caption)));
  button->setToolTip(QString::fromStdString(pas::LoadResString(hint)));
  return button;
}

// Link buttons are as wide as their captions ask and 28 high.
void SizeCardButton(QWidget& button) {
  button.resize(button.sizeHint().width(), S(28));
}

}  // namespace

TZdwDetailPane::TZdwDetailPane(QWidget* parent) : QWidget(parent) {}

TZdwDetailPane::~TZdwDetailPane() = default;

// ---------------------------------------------------------------------------
// Showing the entry
// ---------------------------------------------------------------------------

void TZdwDetailPane::ShowLinks() {
  const TCatalogEntry* entry = SelectedEntry();
  if (!entry) return;
  const bool page = !entry->Extras().Page.empty();
  // An entry with no page of its own still gets this button when it has a Url; the rate and ask
  // buttons need the page itself.
  pageButton_->setVisible(page || !entry->Url.empty());
  rateButton_->setVisible(page);
  askButton_->setVisible(page && !entry->Offered);
  versions_->setVisible(entry->Id > 0);
  facts_.PortfolioButton->setVisible(true);
}

void TZdwDetailPane::ShowCard() {
  const TCatalogEntry* entry = SelectedEntry();
  if (!entry) return;
  // Showing the same entry again keeps the scroll position and the open program list.
  if (entry->Identity() != shownIdentity_) {
    shownIdentity_ = entry->Identity();
    showProgramList_ = false;
    box_->verticalScrollBar()->setValue(0);
  }
  LayoutAbout();
  Repaint();
}

void TZdwDetailPane::Repaint() {
  paint_->Invalidate();
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void TZdwDetailPane::LayoutAbout() {
  // Resizing the page below can resize the viewport, and eventFilter answers that by calling this
  // method again. The flag turns the nested call away; the loop picks up the new width instead.
  if (!SelectedEntry() || layingAbout_) return;
  layingAbout_ = true;
  // The card mixes its colours through this table; its canvases resolve
  // system colours through the same one.
  paint_->SetColors(colors_);
  QScrollArea& box = *box_;
  QWidget& viewport = *box.viewport();
  // Sizing the card can bring or take the scroll bar and so change the
  // width once more; a second pass takes the width that stays.
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t width = std::max(S(260), viewport.width());
    // Nothing is painted in a measure pass, so one pixel is enough to give the canvas a surface.
    QImage bitmap(1, 1, QImage::Format_ARGB32_Premultiplied);
    tk::QtCanvas offScreen(bitmap, paint_->Measurer(), paint_->Colors());
    // This call also refreshes marks_, so it has to come before the buttons are placed from
    // ReleaseTop, LinksTop and LinksBelow.
    const int32_t height = DrawAbout(offScreen, width, false);

    QScrollBar& bar = *box.verticalScrollBar();
    const int32_t clientHeight = viewport.height();
    // True when the scroll position lies past the new end of the card. With a height of 500, a
    // client height of 300 and the bar at 400, 400 exceeds 200, so the bar ends at 200; a card
    // shorter than the box ends at 0.
    const bool clamp = bar.value() > 0 && bar.value() > height - clientHeight;
    if (clamp) bar.setValue(0);
    page_->resize(width, height);
    paint_->SetBounds(0, 0, width, height);
    if (clamp) bar.setValue(std::max(0, height - clientHeight));

    QPushButton& versions = *versions_;
    versions.move(width - S(12) - versions.width(), marks_.ReleaseTop - S(4));
    PlaceLinks(width, marks_.LinksTop, true);
    // An unchanged width means the measured height still fits and one pass is enough. If a scroll
    // bar took the viewport from 400 to 385, the card is measured again at 385. The limit of two
    // passes keeps a bar that comes and goes from looping forever.
    if (std::max(S(260), viewport.width()) == width) break;
  }
  layingAbout_ = false;
}

// Reads LinksBelow as the current marks have it, and takes button widths as they are, so the
// buttons must be sized first. Hidden buttons take no room, and the result is 1 even when none is
// shown.
int32_t TZdwDetailPane::PlaceLinks(int32_t width, int32_t top, bool apply) {
  const int32_t gap = S(8);
  const int32_t margin = S(12);
  QWidget* const order[] = {facts_.PortfolioButton, askButton_, rateButton_, pageButton_};
  int32_t rows = 1;
  if (marks_.LinksBelow) {
    int32_t x = margin;
    int32_t y = top;
    for (QWidget* button : order) {
      if (!TAboutCard::ShownOnCard(button)) continue;
      // The first button of a row stays there even when it is too wide, so no row is left empty.
      // With width 300, margin 12, gap 8 and buttons of 120, 120 and 100, the first two start at
      // 12 and 140; the third would run from 268 to 368, past 288, and starts a second row at 12.
      if (x > margin && x + button->width() > width - margin) {
        x = margin;
        y += button->height() + gap;
        ++rows;
      }
      if (apply) button->move(x, y);
      x += button->width() + gap;
    }
    return rows;
  }
  int32_t right = width - margin;
  // Walks the order backwards from the right margin, so the page button ends up rightmost and the
  // buttons still read left to right as listed. With width 400 and margin 12, a 100 wide page
  // button starts at 288 and, after a gap of 8, the next one ends at 280.
  for (auto it = std::rbegin(order); it != std::rend(order); ++it) {
    QWidget* button = *it;
    if (!TAboutCard::ShownOnCard(button)) continue;
    if (apply) button->move(right - button->width(), top);
    right -= button->width() + gap;
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Painting and clicks
// ---------------------------------------------------------------------------

int32_t TZdwDetailPane::DrawAbout(tk::Canvas& canvas, int32_t width, bool paint) {
  // Cleared before the entry is looked up, so with no entry selected no old rectangle still
  // answers the mouse.
  marks_.CategoryPills.clear();
  marks_.CategoryRects.clear();
  marks_.ForgetRects.clear();
  marks_.ForgetKeys.clear();
  marks_.ListToggleRect = {};
  const TCatalogEntry* entry = SelectedEntry();
  if (!entry) return 0;
  // Heights measured for another entry do not describe this one's boxes.
  if (heightsFor_ != entry->Identity()) packageHeights_.clear();
  // Only a measure pass claims the heights for its entry. A paint that comes first for a new entry
  // empties them but leaves the old name, so they count as unmeasured until a layout runs.
  if (!paint) heightsFor_ = entry->Identity();
  return TAboutCard(*this, canvas, width, paint).Draw();
}

void TZdwDetailPane::DetailPaintPaint(tk::Canvas& canvas) {
  // The box paints every pixel: the card's ground first, then the card.
  canvas.GetBrush().BrushColor = tk::systemColor(tk::scWindow);
  canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  canvas.FillRect(paint_->ClientRect());
  // Uses the width LayoutAbout gave the box, so the paint wraps as the measuring did.
  DrawAbout(canvas, paint_->Width(), true);
}

std::string TZdwDetailPane::CategoryAt(int32_t x, int32_t y) const {
  return HitIn(marks_.CategoryRects, marks_.CategoryPills, x, y);
}

std::string TZdwDetailPane::ForgetAt(int32_t x, int32_t y) const {
  return HitIn(marks_.ForgetRects, marks_.ForgetKeys, x, y);
}

void TZdwDetailPane::DetailPaintMouseMove(tk::ShiftState, int32_t x, int32_t y) {
  // Tests the same three kinds of rectangle as DetailPaintMouseUp; a new clickable part has to be
  // added to both.
  const bool link =
      !CategoryAt(x, y).empty() || Holds(marks_.ListToggleRect, x, y) || !ForgetAt(x, y).empty();
  paint_->SetCursor(link ? tk::Cursor::crHandPoint : tk::Cursor::crDefault);
}

void TZdwDetailPane::DetailPaintMouseUp(tk::MouseButton button, tk::ShiftState, int32_t x,
                                        int32_t y) {
  if (button != tk::MouseButton::mbLeft) return;
  // This is a copy, not a reference into marks_, so it stays valid if the callback draws the card
  // again and rebuilds the marks.
  const std::string package = ForgetAt(x, y);
  if (!package.empty()) {
    facts_.ForgetChoice(package);
    LayoutAbout();
    Repaint();
    return;
  }
  if (Holds(marks_.ListToggleRect, x, y)) {
    showProgramList_ = !showProgramList_;
    // The list changes the card's height, so the page is sized anew before it is repainted.
    LayoutAbout();
    Repaint();
    return;
  }
  const std::string category = CategoryAt(x, y);
  if (category.empty()) return;
  facts_.ChooseCategory(category);
}

// ---------------------------------------------------------------------------
// The caches
// ---------------------------------------------------------------------------

void TZdwDetailPane::ForgetAbout() {
  // Only empties the caches; the caller still has to lay out and repaint. Pointers and references
  // handed out by Find and Add end here.
  memos_.clear();
  packageHeights_.clear();
}

void TZdwDetailPane::CatalogChanged() {
  ForgetAbout();
}

// The binary search lands on the first key not below the wanted one, hence the equality test:
// looking for "b" among "a" and "c" lands on "c" and gives null. The memos are held by pointer, so
// a result stays valid while others are added.
TZdwDetailPane::TRequirementMemo* TZdwDetailPane::TRequirementMemos::Find(const std::string& key) {
  const auto at =
      std::lower_bound(items_.begin(), items_.end(), key,
                       [](const auto& item, const std::string& k) { return item.first < k; });
  return at != items_.end() && at->first == key ? at->second.get() : nullptr;
}

TZdwDetailPane::TRequirementMemo& TZdwDetailPane::TRequirementMemos::Add(
    const std::string& key, const TRequirementMemo& memo) {
  const auto at =
      std::lower_bound(items_.begin(), items_.end(), key,
                       [](const auto& item, const std::string& k) { return item.first < k; });
  // A key already present keeps its old memo and the passed one is ignored. Otherwise the
  // insertion at this position keeps the items sorted, which both searches rely on.
  if (at != items_.end() && at->first == key) return *at->second;
  return *items_.emplace(at, key, std::make_unique<TRequirementMemo>(memo))->second;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwDetailPane::BindCard(const TFacts& facts) {
  // Copies mostly pointers, so what they point to must outlive the pane's use of them. The form
  // must already hold the three named children, since they are used right away.
  facts_ = facts;
  box_ = findChild<QScrollArea*>(QStringLiteral("DetailBox"));
  page_ = findChild<QWidget*>(QStringLiteral("DetailPage"));
  versions_ = findChild<QPushButton*>(QStringLiteral("VersionsButton"));

  // The card's page is as large as the card measures, scrolled only up and down.
  QScrollArea& box = *box_;
  // LayoutAbout sets the page's size itself; a resizable widget would be stretched by the scroll
  // area instead.
  box.setWidgetResizable(false);
  box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Below a short card the box shows the card's own ground.
  box.viewport()->setBackgroundRole(QPalette::Base);
  box.viewport()->setAutoFillBackground(true);
  auto* paint = new DetailPaintBox(page_, *this);
  paint->setObjectName(QStringLiteral("DetailPaint"));
  // Puts the box beneath its siblings on the page, so that buttons lying over the card stay
  // visible and get their own clicks.
  paint->lower();
  paint_ = paint;

  QWidget* page = page_;
  QPushButton* portfolio = facts_.PortfolioButton;
  // The page becomes the button's owner. Qt hides a widget when its parent changes, which is why
  // the loop below shows it again.
  portfolio->setParent(page);
  askButton_ = MakeLinkButton(page, "AskButton", rswAskCaption, rswAskHint);
  rateButton_ = MakeLinkButton(page, "RateButton", rswRateCaption, rswRateHint);
  pageButton_ = MakeLinkButton(page, "PageButton", rswPageCaption, rswPageHint);
  versions_->setText(QString::fromStdString(pas::LoadResString(rswVersionsCaption)));
  versions_->setToolTip(QString::fromStdString(pas::LoadResString(rswVersionsHint)));
  portfolio->setText(QString::fromStdString(pas::LoadResString(rswAddPortfolioCaption)));
  portfolio->setToolTip(QString::fromStdString(pas::LoadResString(rswAddPortfolioHint)));
  for (QWidget* button : {static_cast<QWidget*>(versions_), static_cast<QWidget*>(portfolio),
                          askButton_, rateButton_, pageButton_}) {
    // Runs after the captions are set, because the width comes from the size hint.
    SizeCardButton(*button);
    button->show();
  }
  // The three fields are kept as QWidget, but MakeLinkButton made them all push buttons, so the
  // cast holds. Each calls the same callback, which is not told which button was clicked.
  for (QWidget* button : {askButton_, rateButton_, pageButton_})
    QObject::connect(static_cast<QPushButton*>(button), &QPushButton::clicked, this,
                     [this] { facts_.PageLinkClick(); });
  // Installed last, because a resize of the viewport leads to LayoutAbout, which uses the paint
  // box and every button made above.
  box.viewport()->installEventFilter(this);
}

bool TZdwDetailPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && box_ && watched == box_->viewport()) LayoutAbout();
  // The event is only observed, so the viewport still handles its own resize.
  return QWidget::eventFilter(watched, event);
}
