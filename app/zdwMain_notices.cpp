// The window's notices and questions: which strip shows which id, how the
// three notice areas follow their strips, where the focus goes, and the
// notice of a failed step.
#include "app/zdwMain_notices.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>

#include "app/zdwHelpers.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "platform/tkScale.h"

namespace {

// The widget takes typed text: a key meant for it must stay with it.
bool TypingInto(const QWidget* widget) {
  if (!widget) return false;
  // A combo box with a fixed list takes no typed text, so it does not keep the focus from an
  // answer.
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  const auto* line = qobject_cast<const QLineEdit*>(widget);
  const auto* text = qobject_cast<const QTextEdit*>(widget);
  const auto* plain = qobject_cast<const QPlainTextEdit*>(widget);
  return (line && !line->isReadOnly()) || (text && !text->isReadOnly()) ||
         (plain && !plain->isReadOnly()) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// The sum of the heights of the visible strips among the panel's children.
int32_t VisibleStripHeights(const QWidget* panel) {
  int32_t sum = 0;
  for (const QObject* child : panel->children()) {
    const auto* strip = dynamic_cast<const TInfoBarStrip*>(child);
    // isHidden() tells only whether the strip itself was hidden. A strip in a panel that is still
    // hidden therefore counts, which the callers need: they measure first and show the panel when
    // the sum is above 0.
    if (strip && !strip->isHidden()) sum += strip->height();
  }
  return sum;
}

}  // namespace

TZdwNotices::TZdwNotices(const TPlaces& places, tk::AsyncCalls& async)
    : places_(places), async_(async) {
  noticeBar_ = MakeBar(places_.NoticeSpace);
  detailBar_ = MakeBar(places_.DetailAskSpace);
  installedBar_ = MakeBar(places_.InstalledAskSpace);
  noticeToast_ = std::make_unique<TToast>(places_.Window);
  noticeToast_->SetControl(places_.ToastHost);
  noticeTimer_.SetInterval(200);
  noticeTimer_.SetOnTimer([this] { NoticeTimerTimer(); });
}

TZdwNotices::~TZdwNotices() = default;

std::unique_ptr<TInfoBar> TZdwNotices::MakeBar(QWidget* host) {
  auto bar = std::make_unique<TInfoBar>(places_.Window);
  bar->SetControl(host);
  bar->SetMaxVisible(2);
  // OnAnswer is looked up when an answer comes, so the owner may set it after construction; while
  // it is unset, answers are dropped.
  bar->OnAnswer = [this](TInfoBar* sender, const std::string& key, tk::ModalResult answer) {
    if (OnAnswer) OnAnswer(sender, key, answer);
  };
  return bar;
}

void TZdwNotices::Log(TLogKind kind, const std::string& text) const {
  if (OnLog) OnLog(kind, text);
}

TInfoBar* TZdwNotices::BarFor(const std::string& key) const {
  // Places a key in one of the three areas; a key not named here goes to the general notices. The
  // place of "failed" depends on failureBar_, so that must be set before Ask is called with this
  // key.
  if (key == "install" || key == "count" || key == "include") return detailBar_.get();
  if (key == "remove" || key == "rollback" || key == "retained") return installedBar_.get();
  if (key == "provider") return SideBar(ProviderKind ? ProviderKind() : TJobKind::DiscoverBuilds);
  if (key == "failed") return failureBar_ ? failureBar_ : noticeBar_.get();
  return noticeBar_.get();
}

TInfoBar* TZdwNotices::SideBar(TJobKind kind) const {
  switch (JobFacts(kind).Strip) {
    case TJobStrip::Detail:
      return detailBar_.get();
    case TJobStrip::Installed:
      return installedBar_.get();
    case TJobStrip::Notices:
      break;
  }
  return noticeBar_.get();
}

void TZdwNotices::HideNotice(const std::string& key) {
  // Searches all three bars instead of asking BarFor, because "provider" and "failed" may by now
  // belong to another bar than the one that shows them.
  for (TInfoBar* bar : {noticeBar_.get(), detailBar_.get(), installedBar_.get()})
    if (bar->Has(key)) bar->Hide(key);
}

bool TZdwNotices::Shows(const std::string& key) const {
  return noticeBar_->Has(key) || detailBar_->Has(key) || installedBar_->Has(key);
}

void TZdwNotices::Ask(const std::string& text, tk::MsgDlgType kind,
                      const std::vector<TInfoBarAnswer>& buttons, const std::string& key) {
  // Removing the old notice first keeps one strip for a key, even when the new one goes to another
  // bar.
  HideNotice(key);
  TInfoBar* bar = BarFor(key);
  bar->ShowQuestion(text, kind, buttons, key);
  QueueNoticeChanged();
  if (bar == noticeBar_.get()) return;
  // Errors are left out because ReportError and OfferLog have already logged them in full.
  if (kind != tk::MsgDlgType::mtError) Log(lkWarning, zdw::Rs(rswAskedInPlace, {text}));
  // A blank or Return typed for something else must not answer it.
  if (deliveringJob_ || TypingInto(QApplication::focusWidget())) return;
  // Marks the bar whose answer may take the focus; FocusAnswer ignores others. The call is queued
  // because the strip gets its room only in NoticeChanged, which is itself queued.
  focusBar_ = bar;
  async_.queue([this, bar] { FocusAnswer(bar); });
}

void TZdwNotices::Tell(const std::string& text, tk::MsgDlgType kind, const std::string& key) {
  HideNotice(key);
  BarFor(key)->Show(text, kind, 0, key);
  QueueNoticeChanged();
}

void TZdwNotices::ShowToast(const std::string& text) {
  noticeToast_->Show(text);
}

void TZdwNotices::WhileDelivering(const std::function<void()>& deliver) {
  // While deliver runs, Ask still shows its questions but leaves the focus where it is, since the
  // user did not just cause them.
  zdw::TFlagScope delivering(deliveringJob_);
  deliver();
}

void TZdwNotices::QueueNoticeChanged() {
  // Several changes in a row lead to one layout pass.
  if (noticeQueued_) return;
  noticeQueued_ = true;
  async_.queue([this] { NoticeChanged(); });
}

int32_t TZdwNotices::StripsHeight(QWidget* panel) const {
  const int32_t sum = VisibleStripHeights(panel);
  // Strips of 30 and 40 give 70 plus the scaled margin of 4. With no strip the margin is dropped
  // too, so that 0 tells the caller to hide the area.
  return sum > 0 ? sum + tk::Scale96ToFont(4) : 0;
}

void TZdwNotices::NoticeChanged() {
  // Cleared first, so that a change made during this pass can queue another.
  noticeQueued_ = false;
  QWidget* noticePanel = places_.NoticePanel;
  int32_t h = 0;
  if (noticeBar_->Count() > 0) {
    h = VisibleStripHeights(noticePanel);
    if (h > 0) h += tk::Scale96ToFont(8);
  }
  // Notices get half of the content's height at most: strips that need 308 in a content panel of
  // 400 get 200.
  h = std::min(h, places_.ContentPanel->height() / 2);
  if (h == 0) {
    noticePanel->hide();
  } else {
    if (noticePanel->height() != h) noticePanel->setFixedHeight(h);
    noticePanel->show();
  }
  DetailAreaFollows();
  InstalledAreaFollows();
}

void TZdwNotices::DetailAreaFollows() {
  QWidget* area = places_.DetailAsk;
  const int32_t d = detailBar_->Count() > 0 ? StripsHeight(area) : 0;
  // The timer comes by here again and again, so an unchanged area must return before the callback.
  // isVisibleTo(parent) asks for the area's own state; isVisible() would be false whenever an
  // outer page is hidden.
  if (d == detailAskHeight_ && (d > 0) == area->isVisibleTo(area->parentWidget())) return;
  detailAskHeight_ = d;
  area->setVisible(d > 0);
  if (OnDetailAreaChanged) OnDetailAreaChanged();
  if (d > 0) async_.queue([this] { FocusAnswer(detailBar_.get()); });
}

void TZdwNotices::InstalledAreaFollows() {
  QWidget* area = places_.InstalledAsk;
  QWidget* buttons = places_.InstalledButtons;
  const int32_t i = installedBar_->Count() > 0 ? StripsHeight(area) : 0;
  if (i == installedAskHeight_ && (i > 0) == area->isVisibleTo(area->parentWidget())) return;
  installedAskHeight_ = i;
  area->setVisible(i > 0);
  int32_t row = tk::Scale96ToFont(52);
  if (i > 0) {
    // At a scale of 1, strips needing 30 keep the usual row of 52, while 60 make it 72. The area
    // takes the row less 12, so in the second case exactly the 60 it needs.
    row = std::max(tk::Scale96ToFont(52), i + tk::Scale96ToFont(12));
    area->setGeometry(tk::Scale96ToFont(12), tk::Scale96ToFont(6),
                      buttons->width() - tk::Scale96ToFont(24), row - tk::Scale96ToFont(12));
    // Lifts the question above its siblings, which would otherwise be painted over it.
    area->raise();
  }
  buttons->setFixedHeight(row);
  if (OnInstalledAreaChanged) OnInstalledAreaChanged();
  if (i > 0) async_.queue([this] { FocusAnswer(installedBar_.get()); });
}

void TZdwNotices::NoticeTimerTimer() {
  if (OnTimer) OnTimer();
  NoticeChanged();
}

void TZdwNotices::FocusAnswer(TInfoBar* bar) {
  // Several calls may be queued for one question. The first that succeeds clears focusBar_, and
  // the others end here.
  if (!bar || bar != focusBar_) return;
  // The user may have begun to type since the question was asked; the focus is then given up for
  // good.
  if (TypingInto(QApplication::focusWidget())) {
    focusBar_ = nullptr;
    return;
  }
  QWidget* host = bar->Control();
  if (!host || !host->parentWidget()) return;
  const QObjectList& children = host->parentWidget()->children();
  // Qt appends new children at the end, so going backwards meets the newest strip first. When no
  // button can take the focus yet, focusBar_ stays set and the next change of the area tries
  // again.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* strip = dynamic_cast<TInfoBarStrip*>(*it);
    if (!strip || strip->isHidden()) continue;
    for (QPushButton* button : strip->Buttons) {
      if (button->isEnabled() && button->isVisibleTo(places_.Window->window()) &&
          button->focusPolicy() != Qt::NoFocus) {
        button->setFocus(Qt::OtherFocusReason);
        focusBar_ = nullptr;
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The notice of a failed step
// ---------------------------------------------------------------------------

void TZdwNotices::ReportError(const std::string& text, TInfoBar* bar) {
  // The log gets the whole text, the notice only its summary.
  Log(lkError, zdw::Rs(rswErrorLine, {text}));
  failureBar_ = bar;
  Ask(zdw::ErrorSummary(text), tk::MsgDlgType::mtError, {tk::mrYes, pas::LoadResString(rswShowLog)},
      "failed");
}

void TZdwNotices::OfferLog(const TZdwJob& job,
                           const std::function<std::vector<std::string>()>& listedSites,
                           const std::string& release) {
  Log(lkError, zdw::Rs(rswErrorLine, {job.Error}));

  // These texts serve a plain install and the kinds without a case below.
  const pas::ResString* note = &rswNoteInstall;
  const pas::ResString* question = &rswAskInstall;
  switch (job.Kind) {
    case TJobKind::Install:
      if (job.Options.InstallIDE) {
        note = &rswNoteInstallIde;
        question = &rswAskInstallIde;
      } else if (job.Options.Compile) {
        note = &rswNoteInstallCompile;
        question = &rswAskInstallCompile;
      }
      break;
    case TJobKind::Update:
      note = &rswNoteUpdate;
      question = &rswAskUpdate;
      break;
    case TJobKind::Remove:
      note = &rswNoteRemove;
      question = &rswAskRemove;
      break;
    case TJobKind::Rollback:
      note = &rswNoteRollback;
      question = &rswAskRollback;
      break;
    case TJobKind::PortfolioInstall:
      note = &rswNotePortfolio;
      question = &rswAskPortfolio;
      break;
    default:
      break;
  }

  // The identity has the form "site|key", so "s|k" gives the site "s". Without a bar, or with the
  // site "unlisted", the first listed site stands in.
  const size_t bar = job.Identity.find('|');
  failureSite_ = bar == std::string::npos ? std::string() : job.Identity.substr(0, bar);
  if (failureSite_.empty() || failureSite_ == "unlisted") {
    const std::vector<std::string> sites = listedSites();
    if (!sites.empty()) failureSite_ = sites.front();
  }

  const std::string summary = zdw::ErrorSummary(job.Error);
  // What the antivirus did goes before the kind of job in the note, while the question keeps the
  // wording of the kind.
  if (job.AntivirusHit == ahBlocked)
    failureNote_ = zdw::Rs(rswNoteAntivirus, {job.Name, release});
  else if (job.AntivirusHit == ahGone)
    failureNote_ = zdw::Rs(rswNoteGone, {job.Name, release});
  else
    failureNote_ = zdw::Rs(*note, {job.Name, job.Target, release, summary});

  // Set before Ask, which finds the bar for "failed" through it.
  failureBar_ = SideBar(job.Kind);
  Ask(zdw::Rs(*question,
              {job.Name, job.Target, WithStop(summary), zdw::WithoutScheme(failureSite_)}),
      tk::MsgDlgType::mtError,
      {tk::mrOK, pas::LoadResString(rswSendLogButton), tk::mrYes, pas::LoadResString(rswShowLog),
       tk::mrNo, pas::LoadResString(rswNotNow), tk::mrIgnore, pas::LoadResString(rswDontAskAgain)},
      "failed");
}
