#include "app/zdwAbout.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "platform/tkModal.h"
#include "platform/tkOpenURL.h"
#include "platform/tkPlainText.h"
#include "platform/tkScale.h"
#include "platform/tkTranslateForm.h"
#include "ui_zdwAbout.h"

namespace {

std::string AboutText(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args = {}) {
  return pas::format(pas::LoadResString(rs), args);
}

// The design's coordinates are at 96 dpi; the box grows with the font.
void ScaleDesign(QWidget& form) {
  form.setFixedSize(tk::Scale96ToFont(form.width()), tk::Scale96ToFont(form.height()));
  for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect r = child->geometry();
    child->setGeometry(tk::Scale96ToFont(r.x()), tk::Scale96ToFont(r.y()),
                       tk::Scale96ToFont(r.width()), tk::Scale96ToFont(r.height()));
  }
}

}  // namespace

namespace zdw {

std::string IssuesAddress() {
  return std::string(kProjectAddress) + "/issues";
}

}  // namespace zdw

TZdwAboutForm::TZdwAboutForm(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::ZdwAboutForm>()) {
  ui_->setupUi(this);
  tk::ShowLabelsAsPlainText(*this);
  Picture = ui_->Picture;
  NameLabel = ui_->NameLabel;
  VersionLabel = ui_->VersionLabel;
  SummaryLabel = ui_->SummaryLabel;
  ProjectLink = ui_->ProjectLink;
  IssuesLink = ui_->IssuesLink;
  BuiltLabel = ui_->BuiltLabel;
  CloseButton = ui_->CloseButton;
  tk::translateForm(*this, "TZdwAboutForm");
  ScaleDesign(*this);

  QFont name = NameLabel->font();
  name.setBold(true);
  name.setPixelSize(tk::Scale96ToFont(22));
  NameLabel->setFont(name);
  QFont small = BuiltLabel->font();
  small.setPixelSize(tk::Scale96ToFont(12));
  BuiltLabel->setFont(small);
  zdw::MakeGrey(*BuiltLabel);
  for (QLabel* link : {ProjectLink, IssuesLink}) {
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->installEventFilter(this);
  }
  connect(CloseButton, &QPushButton::clicked, this, [this] { done(tk::mrOK); });
}

TZdwAboutForm::~TZdwAboutForm() = default;

void TZdwAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

bool TZdwAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == ProjectLink || watched == IssuesLink) {
      LinkClick(static_cast<QLabel*>(watched));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TZdwAboutForm::FormShow() {
  QPalette linkColour = ProjectLink->palette();
  linkColour.setColor(QPalette::WindowText,
                      tk::toQColor(zdw::LinkColor(tk::SystemColors()), tk::SystemColors()));
  ProjectLink->setPalette(linkColour);
  IssuesLink->setPalette(linkColour);
  if (zdw::LoadPicture(*Picture, "ZDWHEADER", tk::Scale96ToFont(100), devicePixelRatioF())) {
    const QPixmap picture = Picture->pixmap();
    const int h = std::max(1, Picture->height());
    Picture->setScaledContents(true);
    Picture->resize(h * picture.width() / std::max(1, picture.height()), h);
  }
  CloseButton->setFocus();
}

void TZdwAboutForm::LinkClick(QLabel* sender) {
  const std::string address =
      sender == IssuesLink ? zdw::IssuesAddress() : std::string(zdw::kProjectAddress);
  if (!tk::OpenURL(address))
    BuiltLabel->setText(QString::fromStdString(AboutText(rswNoBrowser, {address})));
}

void ShowAbout(QWidget* owner, const std::string& versionText) {
  TZdwAboutForm form(owner);
  form.NameLabel->setText(QStringLiteral("Tovrik"));
  form.VersionLabel->setText(QString::fromStdString(versionText));
  form.ProjectLink->setText(QString::fromLatin1(zdw::kProjectAddress));
  form.ProjectLink->setToolTip(QString::fromStdString(AboutText(rswProjectLinkHint)));
  form.IssuesLink->setText(QString::fromStdString(AboutText(rswIssuesLinkCaption)));
  form.IssuesLink->setToolTip(
      QString::fromStdString(AboutText(rswIssuesLinkHint, {zdw::IssuesAddress()})));
  tk::runModal(form);
}
