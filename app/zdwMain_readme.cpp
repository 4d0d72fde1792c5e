// The detail pane's Tested with tab, and its README tab: the README read
// from the entry's site, its links and the pictures it may show.
#include <QBoxLayout>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

#include "Drimble/DrimPage.h"
#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdReport.h"
#include "platform/tkMenu.h"
#include "platform/tkOpenURL.h"
#include "platform/tkPlainText.h"
#include "ui_zdwMain.h"

namespace json = boost::json;

namespace {

constexpr int32_t kTestedColumns = 7;

template <typename Cache>
auto CacheSlot(Cache& cache, const std::string& key) {
  return std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == key; });
}

// Drops the oldest entries until the cache fits, keeping at least the newest.
template <typename Cache, typename Bytes>
void TrimCache(Cache& cache, size_t entries, int64_t bytes, Bytes&& total) {
  while (cache.size() > 1 && (cache.size() > entries || total() > bytes))
    cache.erase(cache.begin());
}

}  // namespace

// ---------------------------------------------------------------------------
// Tested with
// ---------------------------------------------------------------------------

void TZdwMainForm::ShowTested() {
  TestedMatches.clear();
  TestedGrid->setRowCount(0);
  const TCatalogEntry* entry = SelectedEntry;
  const json::array* results = entry && entry->Results ? &*entry->Results : nullptr;
  if (!results || results->empty()) {
    TestedGrid->hide();
    TestedEmpty->show();
    ui_->TestedEmptyImage->show();
    ui_->TestedNote->hide();
    TestedLegend->clear();
    return;
  }
  ui_->TestedNote->show();
  const TBuild* build = SelectedBuild();
  const bool loose = TestedWith(*entry, build, Widgetset).Loose;
  TestedMatches.assign(results->size() + 1, false);
  int32_t matches = 0;
  for (const json::value& element : *results) {
    const json::object* result = element.if_object();
    if (!result) continue;
    const int32_t row = TestedGrid->rowCount();
    TestedGrid->insertRow(row);
    const json::value* environment = result->if_contains("environment");
    const bool match = EnvironmentMatches(environment, build, Widgetset, loose);
    TestedMatches[static_cast<size_t>(row) + 1] = match;
    matches += match;
    std::string cells[kTestedColumns];
    if (const json::object* env = environment ? environment->if_object() : nullptr) {
      const char* const names[] = {"lazarus", "fpc", "os", "cpu", "widgetset"};
      for (int i = 0; i < 5; ++i) cells[i] = JsonText(*env, names[i]);
    } else {
      cells[0] = EnvironmentText(environment);
    }
    cells[5] = std::to_string(JsonInt(*result, "built"));
    cells[6] = std::to_string(JsonInt(*result, "failed"));
    for (int col = 0; col < kTestedColumns; ++col) {
      auto* item = new QTableWidgetItem(zdw::QText(cells[col]));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (col >= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      TestedGrid->setItem(row, col, item);
      TestedPrepare(col, row + 1);
    }
  }
  TestedGrid->show();
  TestedEmpty->hide();
  ui_->TestedEmptyImage->hide();
  std::string legend;
  if (build) {
    const std::string target = TargetText(build);
    if (matches == 0)
      legend = zdw::Rs(rswTestedNoMatch, {target});
    else if (loose)
      legend = zdw::Rs(rswTestedLoose, {target});
    else
      legend = zdw::Rs(rswTestedExact, {target});
  }
  TestedLegend->setText(zdw::QText(legend));
  TestedGrid->viewport()->update();
}

void TZdwMainForm::TestedPrepare(int32_t col, int32_t row) {
  // Row 0 is the title row, which the grid's header draws.
  if (row < 1) return;
  QTableWidgetItem* item = TestedGrid->item(row - 1, col);
  if (!item) return;
  const tk::SystemColors sys;
  const bool match = static_cast<size_t>(row) < TestedMatches.size() && TestedMatches[row];
  const tk::Color back = match
                             ? zdw::Mix(tk::systemColor(tk::scWindow), zdw::kStatusGreen, 0.14, sys)
                             : tk::systemColor(tk::scWindow);
  item->setBackground(tk::toQColor(back, sys));
  item->setForeground(tk::toQColor(tk::systemColor(tk::scWindowText), sys));
  QFont font = TestedGrid->font();
  font.setBold(match);
  item->setFont(font);
}

// ---------------------------------------------------------------------------
// The README
// ---------------------------------------------------------------------------

std::string TZdwMainForm::ReadmeFileName(const std::string& url) {
  std::string path = url.substr(0, url.find('?'));
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path.substr(path.rfind('/') + 1);
}

void TZdwMainForm::ShowReadme() {
  if (!SelectedEntry || ui_->DetailPages->currentWidget() != ui_->ReadmeTab) return;
  const TCatalogEntry& entry = *SelectedEntry;
  const std::string identity = entry.Identity();
  const TZdwReadme* readme = CachedReadme(identity);
  const auto note = [this](const std::string& text) {
    ReadmePage->hide();
    ui_->ReadmeNote->setText(zdw::QText(text));
    ui_->ReadmeNote->show();
    ui_->ReadmeSource->clear();
    ui_->ReadmeSource->setToolTip(QString());
  };
  if (!readme) {
    note(pas::LoadResString(rswReadmeReading));
    if (ReadmesPending.indexOf(identity) < 0) {
      ReadmesPending.add(identity);
      auto job = NewJob(TJobKind::Readme);
      job->Identity = identity;
      job->Site = entry.Site;
      job->Key = entry.Key;
      job->Id = entry.Id;
      Start(std::move(job));
    }
    return;
  }
  if (pas::trim(readme->Markdown).empty()) {
    note(pas::LoadResString(rswReadmeNone));
    return;
  }
  ui_->ReadmeNote->hide();
  ReadmePage->show();
  const std::string name = ReadmeFileName(readme->Url);
  ui_->ReadmeSource->setText(zdw::QText(name.empty() ? pas::LoadResString(rswReadmeSourceAny)
                                                     : zdw::Rs(rswReadmeSourceFile, {name})));
  ui_->ReadmeSource->setToolTip(tk::PlainHint(zdw::Rs(rswReadmeSourceHint, {readme->Url})));

  // The page keeps the pictures it decoded while its address stays; another
  // entry's README must ask for its own, under its own site.
  if (ReadmeShown != identity) ReadmePage->ClearPictures();
  ReadmeShown = identity;
  ReadmeSite = entry.Site;
  ReadmeRefused.clear();
  const std::string markdown = zdw::ResolveRootLinks(readme->Markdown, entry.Site);
  // Shown again for its pictures, the same README keeps the reader's place.
  const bool same = ReadmePage->Source() == markdown && ReadmePage->URL() == readme->Url;
  const int32_t place = ReadmePage->ScrollY();
  ReadmePage->LoadMarkdown(markdown, readme->Url);
  if (same) {
    ReadmePage->Layout();
    ReadmePage->SetScrollY(place);
  }
  if (!ReadmeRefused.empty()) {
    const std::string cap = zdw::SizeText(kPictureCap);
    ui_->ReadmeNote->setText(zdw::QText(
        ReadmeRefused.size() == 1
            ? zdw::Rs(rswPictureTooLarge, {ReadmeRefused.front(), cap})
            : zdw::Rs(rswPicturesTooLarge, {static_cast<int64_t>(ReadmeRefused.size()), cap})));
    ui_->ReadmeNote->show();
  }
}

void TZdwMainForm::ReadmeLink(TDrimCustomPage& sender, const TDrimLinkInfo& link, bool& handled) {
  // The page never navigates by itself: a README is shown, not browsed.
  handled = true;
  if (!link.Href.empty() && link.Href.front() == '#') {
    sender.JumpToAnchor(link.Href.substr(1));
    return;
  }
  if (!pas::startsText("https://", link.URL) && !pas::startsText("http://", link.URL)) return;
  if (!tk::OpenURL(link.URL)) AddLogAs(lkWarning, zdw::Rs(rswReadmeNoBrowser, {link.URL}));
}

bool TZdwMainForm::PictureAllowedFor(const std::string& url, const std::string& site) {
  if (pas::startsText("https://", url)) return true;
  return !site.empty() && SiteIsPrivate(site) && url.compare(0, site.size() + 1, site + "/") == 0;
}

bool TZdwMainForm::PictureAllowed(const std::string& url) const {
  return PictureAllowedFor(url, SelectedEntry ? SelectedEntry->Site : std::string());
}

void TZdwMainForm::ReadmeResource(TDrimCustomPage&, const std::string& url,
                                  std::ostream& destination, bool& handled) {
  // Every address is answered here, so the page itself never reads a file:
  // a README must not show what lies on this computer, not even through a
  // bare or relative path.
  handled = true;
  if (!PictureAllowedFor(url, ReadmeSite) || !ui_->PicturesCheck->isChecked()) return;
  const auto cached = CacheSlot(Pictures, url);
  if (cached != Pictures.end()) {
    if (cached->second) {
      destination.write(cached->second->data(),
                        static_cast<std::streamsize>(cached->second->size()));
    } else if (std::find(PicturesTooLarge.begin(), PicturesTooLarge.end(), url) !=
                   PicturesTooLarge.end() &&
               std::find(ReadmeRefused.begin(), ReadmeRefused.end(), url) == ReadmeRefused.end()) {
      ReadmeRefused.push_back(url);
    }
    return;
  }
  if (PicturesPending.indexOf(url) < 0) {
    PicturesPending.add(url);
    PictureSites[url] = ReadmeSite;
  }
  if (!PicturesQueued) {
    PicturesQueued = true;
    async_.queue([this] { FetchPictures(); });
  }
}

void TZdwMainForm::FetchPictures() {
  if (PicturesPending.empty()) {
    PicturesQueued = false;
    return;
  }
  // One job fetches for one site: the pictures its README asked for.
  const std::string site = PictureSites[PicturesPending[0]];
  auto job = NewJob(TJobKind::Pictures);
  job->Site = site;
  for (size_t i = 0; i < PicturesPending.count();) {
    const std::string url = PicturesPending[i];
    if (PictureSites[url] != site) {
      ++i;
      continue;
    }
    job->PictureUrls->add(url);
    PicturesPending.remove(i);
    PictureSites.erase(url);
  }
  Start(std::move(job));
}

void TZdwMainForm::PicturesChange() {
  // Unticked, the pictures the page already holds go too.
  if (!ui_->PicturesCheck->isChecked()) ReadmePage->ClearPictures();
  ShowReadme();
}

void TZdwMainForm::DetailPagesChange() {
  ShowReadme();
}

// ---------------------------------------------------------------------------
// Finished jobs
// ---------------------------------------------------------------------------

void TZdwMainForm::ReadmeDelivered(TZdwJob& job) {
  const long pending = ReadmesPending.indexOf(job.Identity);
  if (pending >= 0) ReadmesPending.remove(static_cast<size_t>(pending));
  // The site has no README for this entry: that is an answer, not a failure.
  if (job.Status == 404) {
    job.Error.clear();
    job.ReadmeText.clear();
    job.ReadmeSource.clear();
  }
  if (!job.Error.empty()) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {job.Error}));
  } else {
    auto readme = std::make_unique<TZdwReadme>();
    readme->Markdown = std::move(job.ReadmeText);
    // A README saved by many Windows editors begins with a byte-order mark,
    // before which its first line's markup would not count.
    if (readme->Markdown.starts_with("\xEF\xBB\xBF")) readme->Markdown.erase(0, 3);
    readme->Url = std::move(job.ReadmeSource);
    KeepReadme(job.Identity, std::move(readme));
  }
  if (!SelectedEntry || SelectedEntry->Identity() != job.Identity) return;
  if (job.Error.empty()) {
    ShowReadme();
    return;
  }
  ReadmePage->hide();
  ui_->ReadmeNote->setText(zdw::QText(zdw::Rs(rswReadmeFailed, {zdw::ErrorSummary(job.Error)})));
  ui_->ReadmeNote->show();
}

void TZdwMainForm::PicturesDelivered(TZdwJob& job) {
  PicturesQueued = false;
  for (const std::string& url : *job.PictureUrls) {
    if (CacheSlot(Pictures, url) != Pictures.end()) continue;
    const auto fetched = std::find_if(job.Pictures->begin(), job.Pictures->end(),
                                      [&](const TZdwPicture& p) { return p.Url == url; });
    if (fetched == job.Pictures->end()) {
      // A picture the job could not ask for under its site is asked for
      // again by the README that wants it, not given up.
      if (PictureAllowedFor(url, job.Site)) KeepPicture(url, nullptr);
      continue;
    }
    if (fetched->TooLarge || static_cast<int64_t>(fetched->Bytes.size()) > kPictureCap) {
      PicturesTooLarge.push_back(url);
      if (PicturesTooLarge.size() > kPictureEntries) PicturesTooLarge.pop_front();
      KeepPicture(url, nullptr);
      continue;
    }
    KeepPicture(url, std::make_unique<std::string>(std::move(fetched->Bytes)));
  }
  if (!PicturesPending.empty()) {
    PicturesQueued = true;
    async_.queue([this] { FetchPictures(); });
  }
  ShowReadme();
}

// ---------------------------------------------------------------------------
// The caches
// ---------------------------------------------------------------------------

const TZdwReadme* TZdwMainForm::CachedReadme(const std::string& identity) const {
  const auto at = CacheSlot(Readmes, identity);
  return at == Readmes.end() ? nullptr : at->second.get();
}

int64_t TZdwMainForm::ReadmeCacheBytes() const {
  int64_t bytes = 0;
  for (const auto& [identity, readme] : Readmes)
    bytes += static_cast<int64_t>(identity.size() + readme->Markdown.size() + readme->Url.size());
  return bytes;
}

void TZdwMainForm::KeepReadme(const std::string& identity, std::unique_ptr<TZdwReadme> readme) {
  const auto old = CacheSlot(Readmes, identity);
  if (old != Readmes.end()) Readmes.erase(old);
  Readmes.emplace_back(identity, std::move(readme));
  TrimCache(Readmes, kReadmeEntries, kReadmeBytes, [this] { return ReadmeCacheBytes(); });
}

int64_t TZdwMainForm::PictureCacheBytes() const {
  int64_t bytes = 0;
  for (const auto& [url, picture] : Pictures)
    bytes += static_cast<int64_t>(url.size() + (picture ? picture->size() : 0));
  return bytes;
}

void TZdwMainForm::KeepPicture(const std::string& url, std::unique_ptr<std::string> bytes) {
  const auto old = CacheSlot(Pictures, url);
  if (old != Pictures.end()) Pictures.erase(old);
  Pictures.emplace_back(url, std::move(bytes));
  TrimCache(Pictures, kPictureEntries, kPictureBytes, [this] { return PictureCacheBytes(); });
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwMainForm::BindReadme() {
  PicturesPending.setCaseSensitive(true);

  // Tested with: the note and legend above the grid, the empty state with
  // its picture in place of it.
  auto* tested = static_cast<QBoxLayout*>(ui_->TestedTab->layout());
  ui_->TestedNote->setText(zdw::QText(pas::LoadResString(rswTestedNote)));
  ui_->TestedNote->hide();
  TestedLegend = new QLabel(ui_->TestedTab);
  TestedLegend->setObjectName(QStringLiteral("TestedLegend"));
  QFont small = TestedLegend->font();
  small.setPixelSize(12);
  TestedLegend->setFont(small);
  zdw::MakeGrey(*TestedLegend);
  tested->addWidget(TestedLegend);
  ui_->TestedEmptyImage->setAlignment(Qt::AlignHCenter);
  TestedEmpty = new QLabel(zdw::QText(pas::LoadResString(rswTestedEmpty)), ui_->TestedTab);
  TestedEmpty->setObjectName(QStringLiteral("TestedEmpty"));
  TestedEmpty->setAlignment(Qt::AlignHCenter);
  TestedEmpty->setWordWrap(true);
  zdw::MakeGrey(*TestedEmpty);
  tested->insertWidget(tested->indexOf(ui_->TestedEmptyImage) + 1, TestedEmpty);
  zdw::KeepWithCaption(*ui_->TestedEmptyImage, *TestedEmpty);

  TestedGrid = new QTableWidget(0, kTestedColumns, ui_->TestedTab);
  TestedGrid->setObjectName(QStringLiteral("TestedGrid"));
  const pas::ResString* titles[kTestedColumns] = {
      &rswTestedLazarus,   &rswTestedFpc,   &rswTestedSystem, &rswTestedProcessor,
      &rswTestedWidgetset, &rswTestedBuilt, &rswTestedFailed};
  for (int col = 0; col < kTestedColumns; ++col) {
    auto* title = new QTableWidgetItem(zdw::QText(pas::LoadResString(*titles[col])));
    if (col >= 5) title->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TestedGrid->setHorizontalHeaderItem(col, title);
  }
  TestedGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  TestedGrid->verticalHeader()->hide();
  TestedGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  TestedGrid->verticalHeader()->setDefaultSectionSize(26);
  TestedGrid->setShowGrid(true);
  TestedGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  TestedGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  TestedGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TestedGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  TestedGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TestedGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TestedGrid->setStyleSheet(QStringLiteral("QTableView { outline: 0; }"));
  TestedGrid->hide();
  tested->addWidget(TestedGrid, 1);

  // Readme: the page below the header and the note.
  ReadmePage = new TDrimPage(ui_->ReadmeTab);
  ReadmePage->setObjectName(QStringLiteral("ReadmePage"));
  ReadmePage->SetKeepHistory(false);
  ReadmePage->SetMarkdownInlineHTML(true);
  ReadmePage->SetLocalFiles(false);
  tk::Font font = ReadmePage->GetFont();
  font.SetSize(11);
  ReadmePage->SetFont(font);
  ReadmePage->OnLinkActivate = [this](TDrimCustomPage& sender, const TDrimLinkInfo& link,
                                      bool& handled) { ReadmeLink(sender, link, handled); };
  ReadmePage->OnResource = [this](TDrimCustomPage& sender, const std::string& url,
                                  std::ostream& destination, bool& handled) {
    ReadmeResource(sender, url, destination, handled);
  };
  // The menu of the page being read also leads to its own search.
  ReadmePage->OnCopyMenu = [this](QWidget*, tk::PopupMenu& menu, int32_t, int32_t) {
    menu.Add(pas::LoadResString(rswFindInReadme), [this] { ReadmePage->ShowFindBar(); });
  };
  ReadmePage->hide();
  static_cast<QBoxLayout*>(ui_->ReadmeTab->layout())->addWidget(ReadmePage, 1);
  zdw::MakeGrey(*ui_->ReadmeNote);
  QFont sourceFont = ui_->ReadmeSource->font();
  sourceFont.setPixelSize(12);
  ui_->ReadmeSource->setFont(sourceFont);
  zdw::MakeGrey(*ui_->ReadmeSource);

  QObject::connect(ui_->PicturesCheck, &QCheckBox::toggled, this, [this] { PicturesChange(); });
  QObject::connect(ui_->DetailPages, &QTabWidget::currentChanged, this,
                   [this] { DetailPagesChange(); });
}
