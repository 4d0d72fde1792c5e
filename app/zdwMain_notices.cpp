// The window's notices and questions: which strip shows which id, how the
// three notice areas follow their strips, where the focus goes, and what each
// answer does.
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <exception>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"
#include "platform/tkPropStorage.h"
#include "platform/tkScale.h"
#include "ui_zdwMain.h"

namespace {

// The widget takes typed text: a key meant for it must stay with it.
bool TypingInto(const QWidget* widget) {
  if (!widget) return false;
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
    if (strip && !strip->isHidden()) sum += strip->height();
  }
  return sum;
}

}  // namespace

TInfoBar* TZdwMainForm::BarFor(const std::string& key) const {
  if (key == "install" || key == "count" || key == "include") return DetailBar.get();
  if (key == "remove" || key == "rollback" || key == "retained") return InstalledBar.get();
  if (key == "provider") return SideBar(ProviderAsk.Kind);
  if (key == "failed") return FailureBar ? FailureBar : NoticeBar.get();
  return NoticeBar.get();
}

TInfoBar* TZdwMainForm::SideBar(TJobKind kind) const {
  switch (JobFacts(kind).Strip) {
    case TJobStrip::Detail:
      return DetailBar.get();
    case TJobStrip::Installed:
      return InstalledBar.get();
    case TJobStrip::Notices:
      break;
  }
  return NoticeBar.get();
}

void TZdwMainForm::HideNotice(const std::string& key) {
  for (TInfoBar* bar : {NoticeBar.get(), DetailBar.get(), InstalledBar.get()})
    if (bar->Has(key)) bar->Hide(key);
}

void TZdwMainForm::Ask(const std::string& text, tk::MsgDlgType kind,
                       const std::vector<TInfoBarAnswer>& buttons, const std::string& key) {
  HideNotice(key);
  TInfoBar* bar = BarFor(key);
  bar->ShowQuestion(text, kind, buttons, key);
  QueueNoticeChanged();
  if (bar == NoticeBar.get()) return;
  if (kind != tk::MsgDlgType::mtError) AddLogAs(lkWarning, zdw::Rs(rswAskedInPlace, {text}));
  // A blank or Return typed for something else must not answer it.
  if (DeliveringJob || TypingInto(QApplication::focusWidget())) return;
  FocusBar = bar;
  async_.queue([this, bar] { FocusAnswer(bar); });
}

void TZdwMainForm::Tell(const std::string& text, tk::MsgDlgType kind, const std::string& key) {
  HideNotice(key);
  BarFor(key)->Show(text, kind, 0, key);
  QueueNoticeChanged();
}

void TZdwMainForm::ShowToast(const std::string& text) {
  NoticeToast->Show(text);
}

void TZdwMainForm::QueueNoticeChanged() {
  if (NoticeQueued) return;
  NoticeQueued = true;
  async_.queue([this] { NoticeChanged(); });
}

int32_t TZdwMainForm::StripsHeight(QWidget* panel) const {
  const int32_t sum = VisibleStripHeights(panel);
  return sum > 0 ? sum + tk::Scale96ToFont(4) : 0;
}

void TZdwMainForm::NoticeChanged() {
  NoticeQueued = false;
  Ui::ZdwMainForm& ui = *ui_;

  int32_t h = 0;
  if (NoticeBar->Count() > 0) {
    h = VisibleStripHeights(ui.NoticePanel);
    if (h > 0) h += tk::Scale96ToFont(8);
  }
  h = std::min(h, ui.ContentPanel->height() / 2);
  if (h == 0) {
    ui.NoticePanel->hide();
  } else {
    if (ui.NoticePanel->height() != h) ui.NoticePanel->setFixedHeight(h);
    ui.NoticePanel->show();
  }

  const int32_t d = DetailBar->Count() > 0 ? StripsHeight(ui.DetailAsk) : 0;
  if (d != DetailAskHeight || (d > 0) != ui.DetailAsk->isVisibleTo(ui.DetailAsk->parentWidget())) {
    DetailAskHeight = d;
    ui.DetailAsk->setVisible(d > 0);
    UpdateControls();
    LayoutDetail();
    if (d > 0) async_.queue([this] { FocusAnswer(DetailBar.get()); });
  }

  const int32_t i = InstalledBar->Count() > 0 ? StripsHeight(ui.InstalledAsk) : 0;
  if (i != InstalledAskHeight ||
      (i > 0) != ui.InstalledAsk->isVisibleTo(ui.InstalledAsk->parentWidget())) {
    InstalledAskHeight = i;
    ui.InstalledAsk->setVisible(i > 0);
    int32_t row = tk::Scale96ToFont(52);
    if (i > 0) {
      row = std::max(tk::Scale96ToFont(52), i + tk::Scale96ToFont(12));
      ui.InstalledAsk->setGeometry(tk::Scale96ToFont(12), tk::Scale96ToFont(6),
                                   ui.InstalledButtons->width() - tk::Scale96ToFont(24),
                                   row - tk::Scale96ToFont(12));
      ui.InstalledAsk->raise();
    }
    ui.InstalledButtons->setFixedHeight(row);
    UpdateControls();
    if (i > 0) async_.queue([this] { FocusAnswer(InstalledBar.get()); });
  }
}

void TZdwMainForm::NoticeTimerTimer() {
  if (TimingOn && RowsDrawn > 0 && tk::getTickCount64() - LastRowTick > 400) {
    AddLog("Timing: " + std::to_string(RowsDrawn) + " rows drawn within " +
           std::to_string(LastRowTick - FirstRowTick) + " ms");
    RowsDrawn = 0;
  }
  NoticeChanged();
}

void TZdwMainForm::FocusAnswer(TInfoBar* bar) {
  if (!bar || bar != FocusBar) return;
  if (TypingInto(QApplication::focusWidget())) {
    FocusBar = nullptr;
    return;
  }
  QWidget* host = bar->Control();
  if (!host || !host->parentWidget()) return;
  const QObjectList& children = host->parentWidget()->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* strip = dynamic_cast<TInfoBarStrip*>(*it);
    if (!strip || strip->isHidden()) continue;
    for (QPushButton* button : strip->Buttons) {
      if (button->isEnabled() && button->isVisibleTo(window()) &&
          button->focusPolicy() != Qt::NoFocus) {
        button->setFocus(Qt::OtherFocusReason);
        FocusBar = nullptr;
        return;
      }
    }
  }
}

// The installed tab with the first managed row whose member is true.
void TZdwMainForm::InstalledRowFor(const char* member) {
  ui_->Pages->setCurrentWidget(ui_->InstalledTab);
  if (Managed) {
    for (size_t i = 0; i < Managed->size(); ++i) {
      const boost::json::object* row = (*Managed)[i].if_object();
      const boost::json::value* flag = row ? row->if_contains(member) : nullptr;
      if (flag && flag->is_bool() && flag->get_bool()) {
        if (QAbstractItemModel* model = ui_->InstalledList->model())
          ui_->InstalledList->setCurrentIndex(model->index(static_cast<int>(i), 0));
        break;
      }
    }
  }
  UpdateControls();
}

void TZdwMainForm::NoticeAnswer(TInfoBar*, const std::string& key, tk::ModalResult answer) {
  const auto guarded = [this](const auto& step) {
    try {
      step();
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
    }
  };
  if (key == "gone") guarded([this] { Geometry_->WriteString("ToldGone", GoneSignature); });
  QueueNoticeChanged();

  if (key == "closing") {
    ClosePending = false;
    UpdateControls();
  } else if (key == "install") {
    if (answer == tk::mrYes)
      RunInstall(InstallAsk.Identity, InstallAsk.Name, InstallAsk.Compile, false, InstallAsk);
  } else if (key == "remove" || key == "retained") {
    if (answer == (key == "remove" ? tk::mrYes : tk::mrRetry))
      RunRemove(RemoveAsk.Identity, RemoveAsk.Name, RemoveAsk);
  } else if (key == "rollback") {
    if (answer == tk::mrYes && !Busy()) {
      auto job = NewJobFor(TJobKind::Rollback, RemoveAsk);
      job->Identity = RemoveAsk.Identity;
      job->Name = RemoveAsk.Name;
      AddLogAs(lkStep, zdw::Rs(rswRollBackStep, {RemoveAsk.Name, RemoveAsk.Target}));
      Start(std::move(job));
    }
  } else if (key == "count") {
    CountQuestion.clear();
    if (answer == tk::mrYes) {
      guarded([this] {
        SetCountMode("on");
        auto job = NewJob(TJobKind::CountInstall);
        job->Identity = CountIdentity;
        Start(std::move(job));
        ShowToast(pas::LoadResString(rswCountedToast));
      });
    } else if (answer == tk::mrNo) {
      guarded([] { SetCountMode("off"); });
    }
  } else if (key == "include") {
    if (answer == tk::mrYes) {
      tk::ClipboardSetText("#INCLUDE " + DataRoot() + "/fpc-units.cfg");
      ShowToast(pas::LoadResString(rswLineCopied));
    }
  } else if (key == "updates") {
    if (answer == tk::mrYes) UpdateAllClick();
  } else if (key == "reports") {
    if (answer == tk::mrYes)
      async_.queue([this] { SitesClick(); });
    else if (answer == tk::mrNo)
      ShowLog();
  } else if (key == "failed") {
    if (answer == tk::mrOK) {
      SendLog(FailureSite, FailureNote);
    } else if (answer == tk::mrYes) {
      ShowLog();
    } else if (answer == tk::mrIgnore) {
      guarded([this] {
        SetOfferSendLog(false);
        ShowToast(pas::LoadResString(rswOfferOffToast));
      });
    }
  } else if (key == "provider") {
    ProviderAnswer(answer);
  } else if (key == "withdrawn") {
    if (answer == tk::mrYes) {
      InstalledRowFor("withdrawn");
    } else if (answer == tk::mrNo && !Busy() && !UpdateIdentity.empty()) {
      auto job = NewJob(TJobKind::Update);
      job->Identity = UpdateIdentity;
      AddLogAs(lkStep, pas::LoadResString(rswUpdateWithdrawnStep));
      Start(std::move(job));
    }
  } else if (key == "gone") {
    if (answer == tk::mrYes) InstalledRowFor("removed");
  }
}
