// The window's chrome: the application menu with its About item, the About
// box, the "?" buttons that explain themselves in a notice, the colour-scheme
// link and the text heights the list rows are sized by.
//
// The application menu is made as a menu bar with one menu titled U+F8FF,
// the mark by which the macOS menu joins it to the application's own menu,
// where "About Tovrik" shows. Linux desktops have no application menu for it
// to join, and a menu bar holding that one item would cost the window a row,
// so there the bar stays hidden and "About Tovrik" is the header's "About"
// link and F1.
#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include "app/zdwAbout.h"
#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "platform/tkMeasure.h"
#include "platform/tkPropStorage.h"
#include "ui_zdwMain.h"

namespace {

// Presses on the header's link labels, which have no click of their own.
class LinkClicks : public QObject {
 public:
  LinkClicks(QObject* parent, std::function<void(QObject*)> onClick)
      : QObject(parent), onClick_(std::move(onClick)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      onClick_(watched);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(QObject*)> onClick_;
};

void InvalidateAll(QWidget& widget) {
  widget.update();
  for (QWidget* child : widget.findChildren<QWidget*>()) child->update();
}

}  // namespace

void TZdwMainForm::BuildAppMenu() {
  AppMenu = new QMenuBar(this);
  QMenu* application = AppMenu->addMenu(QString(QChar(0xF8FF)));
  QAction* about =
      application->addAction(QString::fromStdString(zdw::Rs(rswAboutItem, {"Tovrik"})));
  about->setMenuRole(QAction::AboutRole);
  QObject::connect(about, &QAction::triggered, this, [this] { AboutClick(); });
#ifdef Q_OS_MACOS
  AppMenu->setNativeMenuBar(true);
#else
  AppMenu->hide();
#endif
}

void TZdwMainForm::BindChrome() {
  // The links of the header and the "?" buttons, once.
  ChromeClicks = std::make_unique<LinkClicks>(nullptr, [this](QObject* watched) {
    if (watched == ui_->AboutLink) AboutClick();
    if (watched == ui_->LookLink) LookClick();
  });
  for (QLabel* link : {ui_->AboutLink, ui_->LookLink}) {
    link->setCursor(Qt::PointingHandCursor);
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->installEventFilter(ChromeClicks.get());
  }
  const std::pair<const char*, const pas::ResString*> helps[] = {
      {"TestedHelp", &rswTestedHelpHint}, {"UnreviewedHelp", &rswUnreviewedHelpHint}};
  for (const auto& [name, hint] : helps) {
    auto* button = findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!button) continue;
    button->setText(QStringLiteral("?"));
    button->setToolTip(QString::fromStdString(zdw::Rs(*hint)));
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [this, button] { HelpClick(button); });
  }
}

// By the labels' palette, as the dialogs colour their links: a style sheet
// on a label has it drawn through a style-sheet style, which the window's
// first show then made and polished the labels with.
void TZdwMainForm::ColorLinks() {
  for (QLabel* label : {ui_->AboutLink, ui_->LookLink}) zdw::MakeLink(*label);
}

void TZdwMainForm::HelpClick(QWidget* sender) {
  if (!sender) return;
  notices_->Tell(sender->toolTip().toStdString(), tk::MsgDlgType::mtInformation, "help");
}

void TZdwMainForm::AboutClick() {
  ShowAbout(this, ui_->VersionLabel->text().toStdString());
}

void TZdwMainForm::ShowLookChoice() {
  const pas::ResString& caption = LookChoice == zdw::lcLight  ? rswLookLight
                                  : LookChoice == zdw::lcDark ? rswLookDark
                                                              : rswLookAuto;
  ui_->LookLink->setText(QString::fromStdString(zdw::Rs(caption)));
  ui_->LookLink->setToolTip(QString::fromStdString(zdw::Rs(rswLookHint)));
}

void TZdwMainForm::LookClick() {
  LookChoice = LookChoice == zdw::lcAuto    ? zdw::lcLight
               : LookChoice == zdw::lcLight ? zdw::lcDark
                                            : zdw::lcAuto;
  zdw::ApplyLookChoice(LookChoice);
  try {
    Geometry().WriteString("Look", zdw::LookChoiceName(LookChoice));
  } catch (const std::exception& e) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {e.what()}));
  }
  ShowLookChoice();
  if (!LookTimer) {
    LookTimer = std::make_unique<tk::Timer>();
    LookTimer->SetEnabled(false);
    LookTimer->SetInterval(150);
    LookTimer->SetOnTimer([this] { LookTaken(); });
  }
  LookTicks = 0;
  LookTimer->SetEnabled(false);
  LookTimer->SetEnabled(true);
}

void TZdwMainForm::LookTaken() {
  ++LookTicks;
  if (LookTicks >= 4) LookTimer->SetEnabled(false);
  if (LookTicks % 2 == 1) return;
  ColorLinks();
  Detail().LayoutAbout();
  InvalidateAll(*this);
}

tk::Font TZdwMainForm::WindowFont() const {
  tk::Font out;
  const QFont f = font();
  out.Name = f.family().toStdString();
  if (f.pixelSize() > 0)
    out.SetHeight(-f.pixelSize());
  else
    out.SetSize(f.pointSize());
  return out;
}

int32_t TZdwMainForm::TextHeightIn(tk::TextMeasurer& measurer, const tk::Font& font, int32_t height,
                                   int32_t style) {
  tk::Font copy = font;
  if (height != 0) copy.SetHeight(height);
  copy.Style = style;
  return measurer.TextHeight(copy, "Ag");
}

int32_t TZdwMainForm::RowHeightIn(tk::TextMeasurer& measurer, const tk::Font& font) {
  using zdw::S;
  return S(9) + TextHeightIn(measurer, font, 0, tk::fsBold) + S(2) +
         TextHeightIn(measurer, font, 0, 0) + S(7) + TextHeightIn(measurer, font, S(-11), 0) +
         S(4) + S(10);
}

int32_t TZdwMainForm::TextHeightOf(int32_t height, int32_t style) const {
  tk::QtMeasurer measurer;
  return TextHeightIn(measurer, WindowFont(), height, style);
}

int32_t TZdwMainForm::RowHeight() const {
  tk::QtMeasurer measurer;
  return RowHeightIn(measurer, WindowFont());
}
