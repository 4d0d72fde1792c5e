/*
 * Shows a fixed-size box of labels, a picture and two links, and closes it from its Close button.
 * The constructor does the work that is needed once: scaling, fonts and connections. Each show
 * then runs FormShow, which styles the links, loads the picture and sets the focus. Clicks on the
 * links come in through the event filter and end in LinkClick, which opens the address. ShowAbout
 * sets the texts before it runs the form modally.
 */
#include "app/zdwAbout.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "platform/tkModal.h"
#include "platform/tkOpenURL.h"
#include "platform/tkScale.h"
#include "ui_zdwAbout.h"

namespace {}  // namespace

namespace zdw {

std::string IssuesAddress() {
  return std::string(kProjectAddress) + "/issues";
}

}  // namespace zdw

TZdwAboutForm::TZdwAboutForm(QWidget* owner) : TZdwDialog(owner, "TZdwAboutForm") {
  // The box grows with the font.
  ScaleDesign();

  // Each font is copied from its label, changed and set back, so the family the label already has
  // is kept and only weight and size differ.
  QFont name = Form().NameLabel->font();
  name.setBold(true);
  name.setPixelSize(tk::Scale96ToFont(22));
  Form().NameLabel->setFont(name);
  QFont small = Form().BuiltLabel->font();
  small.setPixelSize(tk::Scale96ToFont(12));
  Form().BuiltLabel->setFont(small);
  zdw::MakeGrey(*Form().BuiltLabel);
  for (QLabel* link : {Form().ProjectLink, Form().IssuesLink}) {
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    // A QLabel has no clicked signal, so the form watches both links' events itself, in
    // eventFilter.
    link->installEventFilter(this);
  }
  connect(Form().CloseButton, &QPushButton::clicked, this, [this] { done(tk::mrOK); });
}

TZdwAboutForm::~TZdwAboutForm() = default;

void TZdwAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Acts when the left button is released over a link and returns true, so the label does not handle
// that event as well. Everything else goes on to QDialog.
bool TZdwAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Form().ProjectLink || watched == Form().IssuesLink) {
      LinkClick(static_cast<QLabel*>(watched));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TZdwAboutForm::FormShow() {
  zdw::MakeLink(*Form().ProjectLink);
  zdw::MakeLink(*Form().IssuesLink);
  // The label keeps its height and takes its width from the picture's proportions: a height of 100
  // with a 300 x 150 picture gives 100 * 300 / 150 = 200. Multiplying first keeps the integer
  // division from losing the ratio, and the two max calls rule out a zero height and a division by
  // zero. Without a picture the label keeps its size.
  if (zdw::LoadPicture(*Form().Picture, "ZDWHEADER", tk::Scale96ToFont(100), devicePixelRatioF())) {
    const QPixmap picture = Form().Picture->pixmap();
    const int h = std::max(1, Form().Picture->height());
    Form().Picture->setScaledContents(true);
    Form().Picture->resize(h * picture.width() / std::max(1, picture.height()), h);
  }
  Form().CloseButton->setFocus();
}

void TZdwAboutForm::LinkClick(QLabel* sender) {
  const std::string address =
      sender == Form().IssuesLink ? zdw::IssuesAddress() : std::string(zdw::kProjectAddress);
  // If the address can't be opened, a message made with it replaces the text of BuiltLabel.
  if (!tk::OpenURL(address))
    Form().BuiltLabel->setText(QString::fromStdString(zdw::Rs(rswNoBrowser, {address})));
}

void ShowAbout(QWidget* owner, const std::string& versionText) {
  TZdwAboutForm form(owner);
  form.Form().NameLabel->setText(QStringLiteral("Tovrik"));
  form.Form().VersionLabel->setText(QString::fromStdString(versionText));
  form.Form().ProjectLink->setText(QString::fromLatin1(zdw::kProjectAddress));
  form.Form().ProjectLink->setToolTip(QString::fromStdString(zdw::Rs(rswProjectLinkHint)));
  form.Form().IssuesLink->setText(QString::fromStdString(zdw::Rs(rswIssuesLinkCaption)));
  form.Form().IssuesLink->setToolTip(
      QString::fromStdString(zdw::Rs(rswIssuesLinkHint, {zdw::IssuesAddress()})));
  tk::runModal(form);
}
