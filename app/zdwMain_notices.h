// The main window's notices: its three strips (the notice area under the
// header, the detail pane's question area, the installed tab's question area
// over its buttons), the toast, the notice of a failed step and which strip it
// stands on. The window hands the pane the controls they stand in and hears
// the answers through OnAnswer; what an answer does is the window's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zdwWorker.h"
#include "engine/zdCommon.h"
#include "notices/InfoBar.h"
#include "notices/Toast.h"
#include "platform/tkModal.h"
#include "platform/tkSyncQueue.h"
#include "platform/tkTimer.h"

class QWidget;

class TZdwNotices {
 public:
  // The window's controls the notices stand in.
  struct TPlaces {
    QWidget* Window = nullptr;  // owns the bars and the toast
    QWidget* NoticePanel = nullptr;
    QWidget* NoticeSpace = nullptr;
    QWidget* ContentPanel = nullptr;  // the notice area takes at most half of it
    QWidget* DetailAsk = nullptr;
    QWidget* DetailAskSpace = nullptr;
    QWidget* InstalledAsk = nullptr;
    QWidget* InstalledAskSpace = nullptr;
    QWidget* InstalledButtons = nullptr;  // the row the installed area covers
    QWidget* ToastHost = nullptr;
  };
  // Sizing and focusing run as later calls on the window's queue, so they
  // keep their turn among the window's own.
  TZdwNotices(const TPlaces& places, tk::AsyncCalls& async);
  ~TZdwNotices();
  TZdwNotices(const TZdwNotices&) = delete;
  TZdwNotices& operator=(const TZdwNotices&) = delete;

  // ---- what the notices tell the window ---------------------------------------
  // Every strip's answer.
  TInfoBarAnswerEvent OnAnswer;
  std::function<void(TLogKind kind, const std::string& text)> OnLog;
  // The detail area was shown, hidden or resized: the buttons it covers and
  // the detail header follow.
  std::function<void()> OnDetailAreaChanged;
  // The same for the installed tab's area.
  std::function<void()> OnInstalledAreaChanged;
  // Each tick of the notice timer, before the areas follow their strips.
  std::function<void()> OnTimer;
  // The kind of the job the provider question asks for: the question stands
  // on that job's strip.
  std::function<TJobKind()> ProviderKind;

  // ---- notices and questions --------------------------------------------------
  void Ask(const std::string& text, tk::MsgDlgType kind, const std::vector<TInfoBarAnswer>& buttons,
           const std::string& key);
  void Tell(const std::string& text, tk::MsgDlgType kind, const std::string& key);
  TInfoBar* BarFor(const std::string& key) const;
  TInfoBar* SideBar(TJobKind kind) const;
  void HideNotice(const std::string& key);
  // Whether any of the three strips holds the notice.
  bool Shows(const std::string& key) const;
  void QueueNoticeChanged();
  void NoticeChanged();
  void NoticeTimerTimer();
  int32_t StripsHeight(QWidget* panel) const;
  void FocusAnswer(TInfoBar* bar);
  void ShowToast(const std::string& text);
  // Runs the hand-over of a finished job: what it asks was not caused by a
  // click just made, so it leaves the focus where the user has it.
  void WhileDelivering(const std::function<void()>& deliver);

  // ---- the notice of a failed step --------------------------------------------
  // Logs the failure and shows it without the log offer, on bar (the top
  // strip when none).
  void ReportError(const std::string& text, TInfoBar* bar = nullptr);
  // Logs the job's failure and shows it with the offer to send the log: to
  // the job's site, else to the first of the listed sites (asked only then).
  // release is the entry's release suffix (" v1.2"), empty when the catalog
  // does not hold the entry.
  void OfferLog(const TZdwJob& job, const std::function<std::vector<std::string>()>& listedSites,
                const std::string& release);
  TInfoBar* FailureBar() const { return failureBar_; }
  // Where the log of the last failure would go, and the line sent with it.
  const std::string& FailureSite() const { return failureSite_; }
  const std::string& FailureNote() const { return failureNote_; }

  // ---- the parts, for the window and its tests --------------------------------
  TInfoBar* NoticeBar() const { return noticeBar_.get(); }
  TInfoBar* DetailBar() const { return detailBar_.get(); }
  TInfoBar* InstalledBar() const { return installedBar_.get(); }
  TToast& NoticeToast() const { return *noticeToast_; }
  // The strip heights last applied to the two question areas (0: hidden).
  int32_t DetailAskHeight() const { return detailAskHeight_; }
  int32_t InstalledAskHeight() const { return installedAskHeight_; }
  // Tests lay out the detail header under an area of a given height.
  void SetDetailAskHeight(int32_t height) { detailAskHeight_ = height; }
  // The bar whose first answer button takes the focus next.
  TInfoBar* FocusBar() const { return focusBar_; }

 private:
  std::unique_ptr<TInfoBar> MakeBar(QWidget* host);
  void Log(TLogKind kind, const std::string& text) const;
  void DetailAreaFollows();
  void InstalledAreaFollows();

  TPlaces places_;
  tk::AsyncCalls& async_;
  std::unique_ptr<TInfoBar> noticeBar_, detailBar_, installedBar_;
  std::unique_ptr<TToast> noticeToast_;
  tk::Timer noticeTimer_;
  bool noticeQueued_ = false;
  bool deliveringJob_ = false;
  int32_t detailAskHeight_ = 0, installedAskHeight_ = 0;
  TInfoBar* focusBar_ = nullptr;
  TInfoBar* failureBar_ = nullptr;
  std::string failureSite_, failureNote_;
};
