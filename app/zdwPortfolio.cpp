/*
 * Shows a portfolio's packages in a modal dialog, either as a plan to install into a target or as
 * a list about to be saved. ShowPortfolioPlan and ShowPortfolioSave set up the labels and buttons
 * for their mode, hand the rows to the form and turn the way it closes into their result. The list
 * items carry just names: RowPainter passes each row number to RowsDrawItem, which reads the JSON
 * row at that position in Plan. Items and rows must therefore stay in the same order and number.
 * Picking another target closes the form with mrRetry, leaving the new choice in TargetIndex.
 */
#include "app/zdwPortfolio.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "engine/zdStrings.h"
#include "platform/tkMeasure.h"
#include "platform/tkMenu.h"
#include "platform/tkModal.h"
#include "platform/tkScale.h"
#include "ui_zdwPortfolio.h"

namespace json = boost::json;

namespace {

// Paints each row through the dialog's canvas drawing, on a picture of the
// row's size, so the list looks exactly as RowsDrawItem draws.
class RowPainter : public QStyledItemDelegate {
 public:
  // The form is both the Qt parent and the target of form_, so the form owns the painter.
  explicit RowPainter(TZdwPortfolioForm& form) : QStyledItemDelegate(&form), form_(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // An image without width or height is a null image in Qt and cannot be painted on.
    if (option.rect.isEmpty()) return;
    QImage picture(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      // The block ends the canvas before drawImage reads the picture. Drawing starts at 0,0
      // because the picture holds this row alone; its place in the list comes from option.rect
      // afterwards.
      tk::QtCanvas canvas(picture, form_.Measurer(), form_.Colors);
      form_.RowsDrawItem(canvas, index.row(), {0, 0, option.rect.width(), option.rect.height()});
    }
    painter->drawImage(option.rect.topLeft(), picture);
  }

  // The width is nominal, since painting goes by the rectangle the list hands over. Only the
  // height carries meaning.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, form_.RowHeight()};
  }

 private:
  TZdwPortfolioForm& form_;
};

// The system colours rows are drawn in, as the dialog's palette has them.
tk::SystemColors PaletteColors(const QPalette& palette) {
  const auto rgbOf = [](const QColor& c) { return tk::rgb(c.red(), c.green(), c.blue()); };
  tk::SystemColors colors;
  colors.set(tk::scWindow, rgbOf(palette.color(QPalette::Base)));
  colors.set(tk::scWindowText, rgbOf(palette.color(QPalette::Text)));
  colors.set(tk::scHighlight, rgbOf(palette.color(QPalette::Highlight)));
  colors.set(tk::scHighlightText, rgbOf(palette.color(QPalette::HighlightedText)));
  return colors;
}

}  // namespace

TZdwPortfolioForm::TZdwPortfolioForm(QWidget* owner)
    : TZdwDialog(owner, "TZdwPortfolioForm"), TargetMenu(std::make_unique<tk::PopupMenu>()) {
  Colors = PaletteColors(palette());

  zdw::MakeGrey(*Form().NoteLabel);
  Form().Rows->setItemDelegate(new RowPainter(*this));
  Form().Rows->setFrameShape(QFrame::StyledPanel);
  Form().CloseButton->setDefault(true);

  connect(Form().InstallButton, &QPushButton::clicked, this, [this] {
    if (Form().InstallButton->isEnabled()) done(tk::mrOK);
  });
  connect(Form().ArrowButton, &QPushButton::clicked, this, [this] { ArrowClick(); });
  connect(Form().SaveButton, &QPushButton::clicked, this, [this] {
    if (Form().SaveButton->isEnabled()) done(tk::mrOK);
  });
  connect(Form().CloseButton, &QPushButton::clicked, this, [this] { done(tk::mrCancel); });
}

TZdwPortfolioForm::~TZdwPortfolioForm() = default;

// Qt sends Escape and the closing of the window here, so both give the same result as the Close
// button.
void TZdwPortfolioForm::reject() {
  done(tk::mrCancel);
}

void TZdwPortfolioForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// A measurer already set is used as it stands; otherwise the form makes its own on first use and
// keeps it. Row heights and drawing share it, so what RowHeight reserves agrees with what
// RowsDrawItem measures.
tk::TextMeasurer& TZdwPortfolioForm::Measurer() {
  if (!measurer_) {
    if (!ownMeasurer_) ownMeasurer_ = std::make_unique<tk::QtMeasurer>();
    measurer_ = ownMeasurer_.get();
  }
  return *measurer_;
}

tk::Font TZdwPortfolioForm::FormFont() const {
  return tk::fromQFont(font());
}

void TZdwPortfolioForm::FormShow() {
  // Without the picture the explanation starts where the picture would.
  const bool shown =
      zdw::LoadPicture(*Form().OfferImage, "ZDWOFFER", zdw::S(100), devicePixelRatioF());
  Form().OfferImage->setVisible(shown);
  // Every row is one height; the list asks the painter for it again.
  Form().Rows->setUniformItemSizes(true);
  Form().Rows->doItemsLayout();
  // In save mode the install row is hidden, so the layout lifts the summary
  // into its place and the list grows by as much; in plan mode the arrow
  // stands right after the install button.
  if (layout()) layout()->activate();
}

void TZdwPortfolioForm::ArrowClick() {
  // The menu opens at the lower left corner of the install button, although the arrow button asked
  // for it.
  TargetMenu->Popup(Form().InstallButton, 0, Form().InstallButton->height());
}

// Picking the current target leaves the dialog open. Another one is stored before done, because
// ShowPortfolioPlan reads TargetIndex after the modal loop has ended.
void TZdwPortfolioForm::TargetClick(int32_t tag) {
  if (tag == TargetIndex) return;
  TargetIndex = tag;
  done(tk::mrRetry);
}

// Repeats the vertical steps of RowsDrawItem and must change together with them: 9 above, the bold
// line, a gap of 6, a pill of small text plus 4, then 10 below. At scale 1, with text heights of
// 16 and 12, that is 9 + 16 + 6 + 12 + 4 + 10 = 57, and the pill spans 31 to 47.
int32_t TZdwPortfolioForm::RowHeight() {
  tk::RecordingCanvas scratch(Measurer());
  tk::Font font = FormFont();
  font.Style = tk::fsBold;
  scratch.SetFont(font);
  const int32_t bold = scratch.TextHeight("Ag");
  font.Style = 0;
  font.SetHeight(zdw::S(11));
  scratch.SetFont(font);
  const int32_t small = scratch.TextHeight("Ag");
  return zdw::S(9) + bold + zdw::S(6) + small + zdw::S(4) + zdw::S(10);
}

void TZdwPortfolioForm::RowsDrawItem(tk::Canvas& canvas, int32_t index, const tk::Rect& rect) {
  if (!Plan || index < 0 || static_cast<size_t>(index) >= Plan->size()) return;
  const json::object* found = (*Plan)[static_cast<size_t>(index)].if_object();
  // A row that is not a JSON object is read as this empty one, since the list holds an item for it
  // as well. Being static, it outlives the reference taken below.
  static const json::object kNone;
  const json::object& row = found ? *found : kNone;
  const tk::Color window = tk::systemColor(tk::scWindow);
  const tk::Color text = tk::systemColor(tk::scWindowText);
  const tk::Color sub = zdw::Mix(text, window, 0.42, Colors);

  // 1.-2. The background and the line under the row.
  canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  canvas.GetBrush().BrushColor = window;
  canvas.FillRect(rect);
  canvas.GetPen().PenColor = zdw::Mix(window, text, 0.09, Colors);
  // Bottom lies just outside the row, so the line goes one pixel higher to stay within the
  // picture.
  canvas.Line(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom - 1);
  // Without a clear brush, the texts that follow would fill the ground behind their letters.
  canvas.GetBrush().Style = tk::BrushStyle::bsClear;

  int32_t x = rect.Left + zdw::S(12);
  const int32_t right = rect.Right - zdw::S(12);
  const int32_t y = rect.Top + zdw::S(9);
  tk::Font font = FormFont();
  font.FontColor = sub;
  canvas.SetFont(font);

  // The release on the right, then the name in what is left of the line.
  const std::string commit = zdw::RowText(row, "commit").substr(0, 12);
  const std::string tag = zdw::RowText(row, "tag");
  // The commit is cut to 12 characters and follows the tag if there is one: tag v1.2 with commit
  // 0123456789abcdef gives "v1.2 · 0123456789ab".
  const std::string release = tag.empty() ? commit : tag + " \u00B7 " + commit;
  // Measured before the font turns bold, as the release is drawn in the regular style. The name
  // then gets what is left, less a gap of 12.
  const int32_t releaseWidth = canvas.TextWidth(release);
  canvas.TextOut(right - releaseWidth, y, release);
  font.Style = tk::fsBold;
  font.FontColor = text;
  canvas.SetFont(font);
  canvas.TextOut(
      x, y, zdw::Fit(canvas, zdw::RowText(row, "name"), right - releaseWidth - zdw::S(12) - x));

  // The pill line in the small font.
  const int32_t y2 = y + canvas.TextHeight("Ag") + zdw::S(6);
  // font is a copy, so these changes reach the canvas only through SetFont. The pill line's
  // position above was taken while the bold font was still set, which is the height RowHeight
  // counts.
  font.Style = 0;
  font.SetHeight(zdw::S(11));
  canvas.SetFont(font);
  const int32_t h = canvas.TextHeight("Ag") + zdw::S(4);
  std::string detail;
  // A row in save mode has one pill and no detail text. The flag "left" marks a package that the
  // portfolio leaves out.
  if (SaveMode) {
    const bool left = zdw::RowFlag(row, "left");
    zdw::DrawPill(canvas, zdw::S, x, y2, h, right,
                  pas::LoadResString(left ? rswPillNotSaved : rswPillSaved),
                  left ? zdw::GrayBase(Colors) : zdw::kStatusGreen, false, Colors);
    return;
  }
  // x is handed over by reference and comes back at the position where the detail text may begin.
  drawPlanPills(canvas, row, x, y2, h, right, detail);
  if (detail.empty()) return;
  canvas.GetFont().FontColor = sub;
  const std::string shown = zdw::Fit(canvas, detail, right - x);
  // Centres the text in the pill's height: a pill of 16 and a text of 12 put it 2 pixels down.
  canvas.TextOut(x + zdw::S(2), y2 + (h - canvas.TextHeight(shown)) / 2, shown);
}

// Draws one or two pills for the test result, then one for what installing would do. detail is set
// only where the row's own text adds something; for an installed package or a plain new install it
// stays empty and the caller draws no text.
void TZdwPortfolioForm::drawPlanPills(tk::Canvas& canvas, const json::object& row, int32_t& x,
                                      int32_t y, int32_t h, int32_t right, std::string& detail) {
  const tk::Color gray = zdw::GrayBase(Colors);
  const tk::Color highlight = tk::systemColor(tk::scHighlight);
  const auto pill = [&](const pas::ResString& caption, tk::Color tint) {
    zdw::DrawPill(canvas, zdw::S, x, y, h, right, pas::LoadResString(caption), tint, false, Colors);
  };

  const std::string tested = zdw::RowText(row, "tested");
  const std::string newest = zdw::RowText(row, "newest");
  // The result for the listed version wins. The newest version's result counts only when the
  // listed one neither works nor fails, and then takes two pills: an empty "tested" with "newest"
  // at "fails" gives a gray pill for the version and a red one for the newest.
  if (tested == "works") {
    pill(rswPillWorks, zdw::kStatusGreen);
  } else if (tested == "fails") {
    pill(rswPillFails, zdw::kStatusRed);
  } else if (newest == "works") {
    pill(rswPillVersionNotTested, gray);
    pill(rswPillNewestWorks, zdw::kStatusGreen);
  } else if (newest == "fails") {
    pill(rswPillVersionNotTested, gray);
    pill(rswPillNewestFails, zdw::kStatusRed);
  } else {
    pill(rswPillNotTested, gray);
  }

  // The state decides first, and the text is compared only when no known state matched. That
  // comparison needs the row's text to be in the language now loaded; in another language the row
  // would fall through to the last branch.
  const std::string state = zdw::RowText(row, "state");
  const std::string rowText = zdw::RowText(row, "text");
  if (state == "ok") {
    pill(rswPillAlreadyInstalled, zdw::kStatusGreen);
  } else if (state == "withdrawn") {
    pill(rswPillWithdrawn, zdw::kStatusRed);
    detail = rowText;
  } else if (state == "different") {
    pill(rswPillWillInstall, highlight);
    detail = rowText;
  } else if (rowText == pas::LoadResString(rsCheckNotInstalled)) {
    // The engine's own words, in the language it speaks now.
    pill(rswPillWillInstall, highlight);
  } else {
    // Takes in whatever is left, including unknown states, and shows the row's own text beside the
    // pill.
    pill(rswPillWillLink, highlight);
    detail = rowText;
  }
}

namespace {

// The form keeps a pointer to the caller's array, not a copy, so the array must outlive the form.
// A value that is not an object still gets an item with an empty name; skipping it would shift the
// later items against their rows.
void FillRows(TZdwPortfolioForm& form, const json::array& rows) {
  form.Plan = &rows;
  for (const json::value& value : rows) {
    const json::object* row = value.if_object();
    form.Form().Rows->addItem(zdw::QText(row ? zdw::RowText(*row, "name") : std::string()));
  }
}

std::string Explanation(const pas::ResString& second, const pas::ResString& third) {
  return pas::LoadResString(rswPortfolioIsAList) + " " + pas::LoadResString(second) + " " +
         pas::LoadResString(third);
}

}  // namespace

// Returns the modal result. chosen differs from current only after mrRetry, because TargetClick is
// what changes TargetIndex and it closes the dialog at once.
int32_t ShowPortfolioPlan(QWidget* owner, const std::string& fileName, const std::string& target,
                          const std::string& summary, const std::string& note,
                          const json::array& rows, bool canInstall,
                          const std::vector<std::string>& targets, int32_t current,
                          int32_t& chosen) {
  chosen = current;
  TZdwPortfolioForm form(owner);
  // The caption shows the bare file name: "lists/work.json" becomes "work.json", and a name
  // without a slash is used whole.
  const size_t slash = fileName.find_last_of('/');
  form.setWindowTitle(zdw::QText(zdw::Rs(
      rswPlanCaption, {slash == std::string::npos ? fileName : fileName.substr(slash + 1)})));
  form.Form().ExplainLabel->setText(zdw::QText(Explanation(rswPlanBelongsToNone, rswPlanBelow)));
  form.Form().InstallButton->setText(zdw::QText(zdw::Rs(rswPlanInstallInto, {target})));
  form.Form().InstallButton->setEnabled(canInstall);
  form.Form().SummaryLabel->setText(zdw::QText(summary));
  form.Form().NoteLabel->setText(zdw::QText(note));
  form.Form().SaveButton->hide();
  form.TargetIndex = current;
  for (size_t i = 0; i < targets.size(); ++i) {
    const int32_t tag = static_cast<int32_t>(i);
    // tag is captured by value because the loop's variable is gone when the item is clicked. The
    // form can be captured by reference, as it owns the menu.
    tk::MenuItem& item = form.TargetMenu->Add(targets[i], [&form, tag] { form.TargetClick(tag); });
    item.Tag = tag;
    item.Checked = tag == current;
  }
  // With fewer than two targets there is no other one to switch to.
  form.Form().ArrowButton->setEnabled(targets.size() >= 2);
  FillRows(form, rows);
  const int32_t result = tk::runModal(form);
  chosen = form.TargetIndex;
  return result;
}

bool ShowPortfolioSave(QWidget* owner, const std::string& buildName, const std::string& note,
                       const json::array& rows) {
  TZdwPortfolioForm form(owner);
  // Has to be set before the dialog is shown, since RowsDrawItem picks its pills by it.
  form.SaveMode = true;
  form.setWindowTitle(zdw::QText(pas::LoadResString(rswSaveCaption)));
  form.Form().ExplainLabel->setText(zdw::QText(Explanation(rswSaveSetsUp, rswSaveBelongsToNone)));
  form.Form().InstallButton->hide();
  form.Form().ArrowButton->hide();
  int64_t listed = 0;
  for (const json::value& value : rows) {
    const json::object* row = value.if_object();
    // Counts the rows that are not left out; a value that is not an object counts too. Of five
    // rows with two left out, three are listed. With all of them left out the count is 0 and the
    // Save button is disabled below.
    if (!row || !zdw::RowFlag(*row, "left")) ++listed;
  }
  form.Form().SummaryLabel->setText(
      zdw::QText(zdw::PluralFormat(listed, pas::LoadResString(rswSaveSummaryOne),
                                   pas::LoadResString(rswSaveSummaryMany), {buildName, listed})));
  form.Form().NoteLabel->setText(zdw::QText(note));
  form.Form().SaveButton->setEnabled(listed > 0);
  FillRows(form, rows);
  // Closing the dialog without saving ends in mrCancel and so returns false.
  return tk::runModal(form) == tk::mrOK;
}
