// The detail pane's README tab: the README read from the selected entry's
// site, its links, and the pictures it may show; with the caches of READMEs
// and pictures it keeps across entries. The form design places it as the tab
// ReadmeTab; the window hands it the selected entry and starts its jobs.
#pragma once

#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/zdwWorker.h"
#include "base/pasStringList.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"

class QCheckBox;
class QLabel;
class QTabWidget;
class TDrimCustomPage;
class TDrimPage;
struct TDrimLinkInfo;
namespace tk {
class AsyncCalls;
}

// A README as it was read: its text and where it came from.
class TZdwReadme {
 public:
  std::string Markdown;
  std::string Url;
};

class TZdwReadmePane : public QWidget {
 public:
  explicit TZdwReadmePane(QWidget* parent = nullptr);
  ~TZdwReadmePane() override;
  TZdwReadmePane(const TZdwReadmePane&) = delete;
  TZdwReadmePane& operator=(const TZdwReadmePane&) = delete;

  // What the pane reads of the window and asks of it.
  struct TFacts {
    // The window's selection, read each time the pane shows it.
    TCatalogEntry* const* SelectedEntry = nullptr;
    std::function<std::unique_ptr<TZdwJob>(TJobKind kind)> NewJob;
    std::function<void(std::unique_ptr<TZdwJob> job)> Start;
    std::function<void(TLogKind kind, const std::string& text)> Log;
    // The window's queue of later calls.
    tk::AsyncCalls* Async = nullptr;
    // The detail pane's tabs, this one among them.
    QTabWidget* DetailPages = nullptr;
  };
  // Makes the page and connects the tab; once, after the form design stands.
  void BindReadme(const TFacts& facts);

  void ShowReadme();
  void ReadmeLink(TDrimCustomPage& sender, const TDrimLinkInfo& link, bool& handled);
  bool PictureAllowed(const std::string& url) const;
  // An address a README of the site may show: https anywhere, else only
  // under the site's own address when that is on a private network.
  static bool PictureAllowedFor(const std::string& url, const std::string& site);
  void ReadmeResource(TDrimCustomPage& sender, const std::string& url, std::ostream& destination,
                      bool& handled);
  void FetchPictures();
  void PicturesChange();
  void DetailPagesChange();
  // The pane's side of a finished README or picture job.
  void ReadmeDelivered(TZdwJob& job);
  void PicturesDelivered(TZdwJob& job);
  // The file a README address names: its last path segment, query and
  // trailing slashes dropped.
  static std::string ReadmeFileName(const std::string& url);

  // ---- the caches ---------------------------------------------------------------
  // The caches keep the newest READMEs and pictures within these bounds; a
  // picture above its own cap is not kept at all.
  static constexpr size_t kReadmeEntries = 64;
  static constexpr int64_t kReadmeBytes = 33554432;  // 32 MiB
  static constexpr size_t kPictureEntries = 256;
  static constexpr int64_t kPictureBytes = 67108864;  // 64 MiB
  using TReadmes = std::vector<std::pair<std::string, std::unique_ptr<TZdwReadme>>>;
  using TPictures = std::vector<std::pair<std::string, std::unique_ptr<std::string>>>;
  const TZdwReadme* CachedReadme(const std::string& identity) const;
  void KeepReadme(const std::string& identity, std::unique_ptr<TZdwReadme> readme);
  int64_t ReadmeCacheBytes() const;
  // A fetched picture, or a failed one (no bytes).
  void KeepPicture(const std::string& url, std::unique_ptr<std::string> bytes);
  int64_t PictureCacheBytes() const;
  // Oldest first.
  const TReadmes& Readmes() const { return readmes_; }
  const TPictures& Pictures() const { return pictures_; }
  // The window is going: nothing kept outlives it.
  void DropCaches();

  // ---- the parts, for the window and its tests ------------------------------------
  TDrimPage* ReadmePage() const { return readmePage_; }
  // Pictures asked for and not yet handed to a job.
  const pas::StringList& PicturesPending() const { return picturesPending_; }
  // A picture job is to start on a later turn.
  bool PicturesQueued() const { return picturesQueued_; }

 private:
  const TCatalogEntry* SelectedEntry() const { return *facts_.SelectedEntry; }

  TFacts facts_;
  TDrimPage* readmePage_ = nullptr;
  QLabel* readmeNote_ = nullptr;
  QLabel* readmeSource_ = nullptr;
  QCheckBox* picturesCheck_ = nullptr;
  TReadmes readmes_;
  pas::StringList readmesPending_;
  TPictures pictures_;
  pas::StringList picturesPending_;
  // The site each pending picture was asked for by: a picture job fetches
  // for the README that wanted the pictures, whatever is selected by then.
  std::map<std::string, std::string> pictureSites_;
  // Pictures refused for their size, newest last, and those the README on
  // the page asked for in its last loading.
  std::deque<std::string> picturesTooLarge_;
  std::vector<std::string> readmeRefused_;
  std::string readmeShown_, readmeSite_;  // the entry and site of the README on the page
  bool picturesQueued_ = false;
};
