// The window's answers to its notices: each question id's answer, acted on
// against the snapshot taken when it was asked.
#include <QTabWidget>

#include <exception>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "platform/tkClipboard.h"
#include "platform/tkPropStorage.h"
#include "ui_zdwMain.h"

// The installed tab with the first managed row whose member is true.
void TZdwMainForm::InstalledRowFor(const char* member) {
  // The tab comes to the front before the row is picked, and the controls are updated last so that
  // they follow the new selection.
  ui_->Pages->setCurrentWidget(ui_->InstalledTab);
  ui_->InstalledTab->SelectRowWith(member);
  UpdateControls();
}

// Apart from the first test for "gone", the key picks one branch of the chain. An answer that its
// branch does not test for, such as a plain close, falls through without acting.
void TZdwMainForm::NoticeAnswer(TInfoBar*, const std::string& key, tk::ModalResult answer) {
  // A step that throws ends as an error line in the log, so a failed write or job start does not
  // stop the rest of the answer.
  const auto guarded = [this](const auto& step) {
    try {
      step();
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
    }
  };
  // The signature is stored whatever the answer was; only the yes handled at the end also opens
  // the row.
  if (key == "gone")
    guarded([this] { Geometry_->WriteString("ToldGone", Installed().GoneSignature()); });
  notices_->QueueNoticeChanged();

  if (key == "closing") {
    ClosePending = false;
    UpdateControls();
  } else if (key == "install" || key == "remove" || key == "retained" || key == "rollback") {
    actions_->QuestionAnswered(key, answer);
  } else if (key == "count") {
    // Cleared for every answer. One that is neither yes nor no leaves the count mode as it was.
    CountQuestion.clear();
    if (answer == tk::mrYes) {
      guarded([this] {
        // The mode is set first: if that throws, no job starts and no toast claims a count.
        SetCountMode("on");
        auto job = NewJob(TJobKind::CountInstall);
        job->Identity = CountIdentity;
        Start(std::move(job));
        notices_->ShowToast(pas::LoadResString(rswCountedToast));
      });
    } else if (answer == tk::mrNo) {
      guarded([] { SetCountMode("off"); });
    }
  } else if (key == "include") {
    if (answer == tk::mrYes) {
      tk::ClipboardSetText("#INCLUDE " + DataRoot() + "/fpc-units.cfg");
      notices_->ShowToast(pas::LoadResString(rswLineCopied));
    }
  } else if (key == "updates") {
    if (answer == tk::mrYes) actions_->UpdateAllClick();
  } else if (key == "reports") {
    if (answer == tk::mrYes)
      async_.queue([this] { actions_->SitesClick(); });
    else if (answer == tk::mrNo)
      ShowLog();
  } else if (key == "failed") {
    // Three answers have their own meaning here: OK sends the log, yes only shows it, and ignore
    // switches the offer off.
    if (answer == tk::mrOK) {
      SendLog(notices_->FailureSite(), notices_->FailureNote());
    } else if (answer == tk::mrYes) {
      ShowLog();
    } else if (answer == tk::mrIgnore) {
      guarded([this] {
        SetOfferSendLog(false);
        notices_->ShowToast(pas::LoadResString(rswOfferOffToast));
      });
    }
  } else if (key == "provider") {
    ProviderAnswer(answer);
  } else if (key == "withdrawn") {
    // Yes shows the row. No starts the update, but only while no job runs and an identity to
    // update is known.
    if (answer == tk::mrYes) {
      InstalledRowFor("withdrawn");
    } else if (answer == tk::mrNo && !Busy() && !Installed().UpdateIdentity().empty()) {
      auto job = NewJob(TJobKind::Update);
      job->Identity = Installed().UpdateIdentity();
      AddLogAs(lkStep, pas::LoadResString(rswUpdateWithdrawnStep));
      Start(std::move(job));
    }
  } else if (key == "gone") {
    if (answer == tk::mrYes) InstalledRowFor("removed");
  }
}
