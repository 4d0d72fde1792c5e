// The detail pane's README tab: the README read from the entry's site, its
// links and the pictures it may show, and the caches that keep them.
#include "app/zdwMain_readme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>

#include <algorithm>

#include "Drimble/DrimPage.h"
#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "platform/tkMenu.h"
#include "platform/tkOpenURL.h"
#include "platform/tkPlainText.h"
#include "platform/tkSyncQueue.h"

namespace {

// Both caches are sequences of key and value pairs, oldest first, searched from the front. The end
// iterator means the key is not held.
template <typename Cache>
auto CacheSlot(Cache& cache, const std::string& key) {
  return std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == key; });
}

// Drops the oldest entries until the cache fits, keeping at least the newest.
template <typename Cache, typename Bytes>
void TrimCache(Cache& cache, size_t entries, int64_t bytes, Bytes&& total) {
  // The total is worked out anew after each removal. With a limit of 3 entries and 5 held, the two
  // at the front go. Looking an entry up does not move it, so age counts from when it was stored,
  // not from its last use.
  while (cache.size() > 1 && (cache.size() > entries || total() > bytes))
    cache.erase(cache.begin());
}

}  // namespace

// The controls are not known yet; BindReadme has to run before any other call that touches them.
TZdwReadmePane::TZdwReadmePane(QWidget* parent) : QWidget(parent) {}

TZdwReadmePane::~TZdwReadmePane() = default;

// Only the stored answers go. The lists of pending requests stay, so a job already under way still
// delivers and its result is kept again.
void TZdwReadmePane::DropCaches() {
  readmes_.clear();
  pictures_.clear();
}

// ---------------------------------------------------------------------------
// The README
// ---------------------------------------------------------------------------

std::string TZdwReadmePane::ReadmeFileName(const std::string& url) {
  // "docs/README.md?raw=1" gives "README.md". The query is cut first, as it may hold slashes of
  // its own.
  std::string path = url.substr(0, url.find('?'));
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Without a slash, rfind gives npos, which plus one wraps to 0, so the whole text is the name.
  return path.substr(path.rfind('/') + 1);
}

void TZdwReadmePane::ShowReadme() {
  // Nothing is read until the README tab is the one on show; DetailPagesChange calls again when
  // the user turns to it.
  if (!SelectedEntry() || facts_.DetailPages->currentWidget() != this) return;
  const TCatalogEntry& entry = *SelectedEntry();
  const std::string identity = entry.Identity();
  // Points into the cache and is good only until the cache changes, so it is not kept beyond this
  // call.
  const TZdwReadme* readme = CachedReadme(identity);
  // Puts a message in place of the page and clears the source line, which would otherwise still
  // name the README shown before.
  const auto note = [this](const std::string& text) {
    readmePage_->hide();
    readmeNote_->setText(zdw::QText(text));
    readmeNote_->show();
    readmeSource_->clear();
    readmeSource_->setToolTip(QString());
  };
  if (!readme) {
    note(pas::LoadResString(rswReadmeReading));
    // The user may leave an entry and return before its README has arrived. The pending list keeps
    // that from starting a second job; ReadmeDelivered takes the entry off again.
    if (readmesPending_.indexOf(identity) < 0) {
      readmesPending_.add(identity);
      auto job = facts_.NewJob(TJobKind::Readme);
      job->Identity = identity;
      job->Site = entry.Site;
      job->Key = entry.Key;
      job->Id = entry.Id;
      facts_.Start(std::move(job));
    }
    return;
  }
  // Also the case of a site that answered 404, which ReadmeDelivered stores as an empty README.
  if (pas::trim(readme->Markdown).empty()) {
    note(pas::LoadResString(rswReadmeNone));
    return;
  }
  readmeNote_->hide();
  readmePage_->show();
  const std::string name = ReadmeFileName(readme->Url);
  readmeSource_->setText(zdw::QText(name.empty() ? pas::LoadResString(rswReadmeSourceAny)
                                                 : zdw::Rs(rswReadmeSourceFile, {name})));
  readmeSource_->setToolTip(tk::PlainHint(zdw::Rs(rswReadmeSourceHint, {readme->Url})));

  // The page keeps the pictures it decoded while its address stays; another
  // entry's README must ask for its own, under its own site.
  if (readmeShown_ != identity) readmePage_->ClearPictures();
  // These three are set before LoadMarkdown, because the page asks ReadmeResource for pictures
  // while it loads: that checks them against readmeSite_ and adds the oversized ones to
  // readmeRefused_, which is read right after the load.
  readmeShown_ = identity;
  readmeSite_ = entry.Site;
  readmeRefused_.clear();
  const std::string markdown = zdw::ResolveRootLinks(readme->Markdown, entry.Site);
  // Shown again for its pictures, the same README keeps the reader's place.
  const bool same = readmePage_->Source() == markdown && readmePage_->URL() == readme->Url;
  // Read before the load, which replaces the content the position belongs to. Afterwards the page
  // is laid out first, so that the height the position refers to exists again.
  const int32_t place = readmePage_->ScrollY();
  readmePage_->LoadMarkdown(markdown, readme->Url);
  if (same) {
    readmePage_->Layout();
    readmePage_->SetScrollY(place);
  }
  if (!readmeRefused_.empty()) {
    const std::string cap = zdw::SizeText(kPictureCap);
    // A single picture is named by its address; for several only their number is given.
    readmeNote_->setText(zdw::QText(
        readmeRefused_.size() == 1
            ? zdw::Rs(rswPictureTooLarge, {readmeRefused_.front(), cap})
            : zdw::Rs(rswPicturesTooLarge, {static_cast<int64_t>(readmeRefused_.size()), cap})));
    readmeNote_->show();
  }
}

void TZdwReadmePane::ReadmeLink(TDrimCustomPage& sender, const TDrimLinkInfo& link, bool& handled) {
  // The page never navigates by itself: a README is shown, not browsed.
  handled = true;
  // The link as written is tested here, not the full address: "#install" jumps to the anchor
  // "install" within the page.
  if (!link.Href.empty() && link.Href.front() == '#') {
    sender.JumpToAnchor(link.Href.substr(1));
    return;
  }
  // Links of other kinds do nothing, as handled is already set.
  if (!pas::startsText("https://", link.URL) && !pas::startsText("http://", link.URL)) return;
  if (!tk::OpenURL(link.URL)) facts_.Log(lkWarning, zdw::Rs(rswReadmeNoBrowser, {link.URL}));
}

bool TZdwReadmePane::PictureAllowedFor(const std::string& url, const std::string& site) {
  if (pas::startsText("https://", url)) return true;
  // Anything but https must lie under the README's own site, and that site must be private. The
  // slash is part of the comparison, so a site ending in "box" does not match an address that goes
  // on as "box2".
  return !site.empty() && SiteIsPrivate(site) && url.compare(0, site.size() + 1, site + "/") == 0;
}

// Judges by the entry selected now, while ReadmeResource goes by the site of the README on show.
bool TZdwReadmePane::PictureAllowed(const std::string& url) const {
  return PictureAllowedFor(url, SelectedEntry() ? SelectedEntry()->Site : std::string());
}

void TZdwReadmePane::ReadmeResource(TDrimCustomPage&, const std::string& url,
                                    std::ostream& destination, bool& handled) {
  // Every address is answered here, so the page itself never reads a file:
  // a README must not show what lies on this computer, not even through a
  // bare or relative path.
  handled = true;
  // Returning with nothing written leaves the picture out, and the address is not noted for
  // fetching either.
  if (!PictureAllowedFor(url, readmeSite_) || !picturesCheck_->isChecked()) return;
  const auto cached = CacheSlot(pictures_, url);
  if (cached != pictures_.end()) {
    // An entry without bytes means the picture was tried and could not be had. If its size was the
    // reason, it is noted for the message under ShowReadme, once even when the README uses it
    // several times.
    if (cached->second) {
      destination.write(cached->second->data(),
                        static_cast<std::streamsize>(cached->second->size()));
    } else if (std::find(picturesTooLarge_.begin(), picturesTooLarge_.end(), url) !=
                   picturesTooLarge_.end() &&
               std::find(readmeRefused_.begin(), readmeRefused_.end(), url) ==
                   readmeRefused_.end()) {
      readmeRefused_.push_back(url);
    }
    return;
  }
  if (picturesPending_.indexOf(url) < 0) {
    picturesPending_.add(url);
    // The site is kept with the address, since another README may be on show by the time the fetch
    // runs.
    pictureSites_[url] = readmeSite_;
  }
  // A page asks for its pictures one by one while it loads. The queued call runs later and gathers
  // them into one job. The flag stays set until that job delivers, so one picture job runs at a
  // time.
  if (!picturesQueued_) {
    picturesQueued_ = true;
    facts_.Async->queue([this] { FetchPictures(); });
  }
}

void TZdwReadmePane::FetchPictures() {
  if (picturesPending_.empty()) {
    picturesQueued_ = false;
    return;
  }
  // One job fetches for one site: the pictures its README asked for.
  const std::string site = pictureSites_[picturesPending_[0]];
  auto job = facts_.NewJob(TJobKind::Pictures);
  job->Site = site;
  // The index moves on only past an address that stays, as a removal brings the next one to the
  // same place. With a and c of one site and b of another, the job takes a and c, and b waits for
  // the round PicturesDelivered queues.
  for (size_t i = 0; i < picturesPending_.count();) {
    const std::string url = picturesPending_[i];
    if (pictureSites_[url] != site) {
      ++i;
      continue;
    }
    job->PictureUrls->add(url);
    picturesPending_.remove(i);
    pictureSites_.erase(url);
  }
  facts_.Start(std::move(job));
}

void TZdwReadmePane::PicturesChange() {
  // Unticked, the pictures the page already holds go too.
  if (!picturesCheck_->isChecked()) readmePage_->ClearPictures();
  // Loading the same README again makes the page ask for its pictures anew, which is how ticking
  // the box brings them in.
  ShowReadme();
}

void TZdwReadmePane::DetailPagesChange() {
  ShowReadme();
}

// ---------------------------------------------------------------------------
// Finished jobs
// ---------------------------------------------------------------------------

void TZdwReadmePane::ReadmeDelivered(TZdwJob& job) {
  // Taken off whatever the outcome, so that a README that failed can be asked for again.
  const long pending = readmesPending_.indexOf(job.Identity);
  if (pending >= 0) readmesPending_.remove(static_cast<size_t>(pending));
  // The site has no README for this entry: that is an answer, not a failure.
  if (job.Status == 404) {
    job.Error.clear();
    job.ReadmeText.clear();
    job.ReadmeSource.clear();
  }
  if (!job.Error.empty()) {
    // A failure is logged but not cached, unlike the 404 above, which is kept as an answer.
    facts_.Log(lkError, zdw::Rs(rswErrorLine, {job.Error}));
  } else {
    auto readme = std::make_unique<TZdwReadme>();
    readme->Markdown = std::move(job.ReadmeText);
    // A README saved by many Windows editors begins with a byte-order mark,
    // before which its first line's markup would not count.
    if (readme->Markdown.starts_with("\xEF\xBB\xBF")) readme->Markdown.erase(0, 3);
    readme->Url = std::move(job.ReadmeSource);
    KeepReadme(job.Identity, std::move(readme));
  }
  // The README of an entry no longer selected has been cached by now and is only not shown.
  if (!SelectedEntry() || SelectedEntry()->Identity() != job.Identity) return;
  if (job.Error.empty()) {
    ShowReadme();
    return;
  }
  // The failure is shown from here and not through ShowReadme, which would find nothing cached and
  // start the job again at once.
  readmePage_->hide();
  readmeNote_->setText(zdw::QText(zdw::Rs(rswReadmeFailed, {zdw::ErrorSummary(job.Error)})));
  readmeNote_->show();
}

void TZdwReadmePane::PicturesDelivered(TZdwJob& job) {
  // The job is over, so new requests may queue a fetch again, among them those ShowReadme causes
  // at the end.
  picturesQueued_ = false;
  for (const std::string& url : *job.PictureUrls) {
    if (CacheSlot(pictures_, url) != pictures_.end()) continue;
    const auto fetched = std::find_if(job.Pictures->begin(), job.Pictures->end(),
                                      [&](const TZdwPicture& p) { return p.Url == url; });
    if (fetched == job.Pictures->end()) {
      // A picture the job could not ask for under its site is asked for
      // again by the README that wants it, not given up.
      if (PictureAllowedFor(url, job.Site)) KeepPicture(url, nullptr);
      continue;
    }
    if (fetched->TooLarge || static_cast<int64_t>(fetched->Bytes.size()) > kPictureCap) {
      // The cache entry keeps the picture from being fetched again, and this list remembers why it
      // is missing. The list drops its oldest address beyond the number of pictures the cache
      // holds.
      picturesTooLarge_.push_back(url);
      if (picturesTooLarge_.size() > kPictureEntries) picturesTooLarge_.pop_front();
      KeepPicture(url, nullptr);
      continue;
    }
    KeepPicture(url, std::make_unique<std::string>(std::move(fetched->Bytes)));
  }
  // What is left belongs to other sites or was asked for meanwhile. The flag is set before
  // ShowReadme, so its own requests join this fetch instead of queueing another.
  if (!picturesPending_.empty()) {
    picturesQueued_ = true;
    facts_.Async->queue([this] { FetchPictures(); });
  }
  ShowReadme();
}

// ---------------------------------------------------------------------------
// The caches
// ---------------------------------------------------------------------------

const TZdwReadme* TZdwReadmePane::CachedReadme(const std::string& identity) const {
  // Null means not read yet; a README known to be missing is held with empty text.
  const auto at = CacheSlot(readmes_, identity);
  return at == readmes_.end() ? nullptr : at->second.get();
}

int64_t TZdwReadmePane::ReadmeCacheBytes() const {
  int64_t bytes = 0;
  for (const auto& [identity, readme] : readmes_)
    bytes += static_cast<int64_t>(identity.size() + readme->Markdown.size() + readme->Url.size());
  return bytes;
}

void TZdwReadmePane::KeepReadme(const std::string& identity, std::unique_ptr<TZdwReadme> readme) {
  const auto old = CacheSlot(readmes_, identity);
  // The old entry goes first, so a key is held once and the new one stands at the back as the
  // newest.
  if (old != readmes_.end()) readmes_.erase(old);
  readmes_.emplace_back(identity, std::move(readme));
  TrimCache(readmes_, kReadmeEntries, kReadmeBytes, [this] { return ReadmeCacheBytes(); });
}

int64_t TZdwReadmePane::PictureCacheBytes() const {
  int64_t bytes = 0;
  // A picture without bytes still counts with its address, and it takes up one of the entries.
  for (const auto& [url, picture] : pictures_)
    bytes += static_cast<int64_t>(url.size() + (picture ? picture->size() : 0));
  return bytes;
}

void TZdwReadmePane::KeepPicture(const std::string& url, std::unique_ptr<std::string> bytes) {
  const auto old = CacheSlot(pictures_, url);
  if (old != pictures_.end()) pictures_.erase(old);
  pictures_.emplace_back(url, std::move(bytes));
  TrimCache(pictures_, kPictureEntries, kPictureBytes, [this] { return PictureCacheBytes(); });
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwReadmePane::BindReadme(const TFacts& facts) {
  facts_ = facts;
  // The controls are found by object name among this pane's children, so they must exist by now. A
  // renamed control would give null here, and the code below uses them without a test.
  readmeNote_ = findChild<QLabel*>(QStringLiteral("ReadmeNote"));
  readmeSource_ = findChild<QLabel*>(QStringLiteral("ReadmeSource"));
  picturesCheck_ = findChild<QCheckBox*>(QStringLiteral("PicturesCheck"));
  // Addresses that differ only in case can name different pictures and must not be taken for
  // duplicates.
  picturesPending_.setCaseSensitive(true);

  // Readme: the page below the header and the note.
  readmePage_ = new TDrimPage(this);
  readmePage_->setObjectName(QStringLiteral("ReadmePage"));
  readmePage_->SetKeepHistory(false);
  readmePage_->SetMarkdownInlineHTML(true);
  // Local reading is switched off in the page as well, besides ReadmeResource answering every
  // address itself.
  readmePage_->SetLocalFiles(false);
  tk::Font font = readmePage_->GetFont();
  font.SetSize(11);
  readmePage_->SetFont(font);
  readmePage_->OnLinkActivate = [this](TDrimCustomPage& sender, const TDrimLinkInfo& link,
                                       bool& handled) { ReadmeLink(sender, link, handled); };
  readmePage_->OnResource = [this](TDrimCustomPage& sender, const std::string& url,
                                   std::ostream& destination, bool& handled) {
    ReadmeResource(sender, url, destination, handled);
  };
  // The menu of the page being read also leads to its own search.
  readmePage_->OnCopyMenu = [this](QWidget*, tk::PopupMenu& menu, int32_t, int32_t) {
    menu.Add(pas::LoadResString(rswFindInReadme), [this] { readmePage_->ShowFindBar(); });
  };
  readmePage_->hide();
  // The cast is not checked, so the pane must already have a box layout. The stretch of 1 gives
  // the page the height the header and note leave over.
  static_cast<QBoxLayout*>(layout())->addWidget(readmePage_, 1);
  zdw::MakeGrey(*readmeNote_);
  QFont sourceFont = readmeSource_->font();
  sourceFont.setPixelSize(12);
  readmeSource_->setFont(sourceFont);
  zdw::MakeGrey(*readmeSource_);

  // Connected last, when the page these handlers use exists.
  QObject::connect(picturesCheck_, &QCheckBox::toggled, this, [this] { PicturesChange(); });
  QObject::connect(facts_.DetailPages, &QTabWidget::currentChanged, this,
                   [this] { DetailPagesChange(); });
}
