// What a page reads and where it goes: the one gate every resource passes
// (the host first, then local files), link activation and navigation, the
// history, the picture cache with its shared players, and the animation tick.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "Drimble/DrimPage.h"
#include "base/HtmlText.h"
#include "base/UriResolve.h"
#include "base/pasStrings.h"

namespace {

// The largest file the picture decoders take; a local read stops there.
constexpr int64_t kMaxLocalRead = 268435456;
// The static pictures kept for the document; the blocks keep their own copies.
constexpr int64_t kPictureCacheBytes = 67108864;
constexpr size_t kPictureCacheEntries = 256;

// Regular files only: a FIFO, a device or a directory would hang the page or
// feed it without end. Opening without blocking keeps a FIFO from waiting for
// a writer before the check can refuse it.
bool ReadLocalFile(const std::string& Name, std::ostream& Destination) {
  const int fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxLocalRead) return false;
  char buffer[65536];
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    total += n;
    if (total > kMaxLocalRead) return false;
    Destination.write(buffer, n);
  }
  return static_cast<bool>(Destination);
}

bool IsPictureExtension(const std::string& Ext) {
  static const char* const kPictures[] = {".png", ".gif", ".jpg", ".jpeg", ".bmp", ".ico", ".webp"};
  return std::any_of(std::begin(kPictures), std::end(kPictures),
                     [&](const char* P) { return Ext == P; });
}

bool StartsLikeGIF(std::string_view Data) {
  return Data.substr(0, 6) == "GIF87a" || Data.substr(0, 6) == "GIF89a";
}

using TPictureCache = std::vector<std::pair<std::string, QImage>>;

// Where URL is or belongs in the sorted cache.
TPictureCache::iterator CacheSlot(TPictureCache& Cache, const std::string& URL) {
  return std::lower_bound(Cache.begin(), Cache.end(), URL,
                          [](const auto& E, const std::string& U) { return E.first < U; });
}

// The player still shown for URL, if any; a dead one is forgotten.
template <class TPlayer>
std::shared_ptr<TPlayer> LivePlayer(std::map<std::string, std::weak_ptr<TPlayer>>& Players,
                                    const std::string& URL) {
  const auto at = Players.find(URL);
  if (at == Players.end()) return nullptr;
  auto player = at->second.lock();
  if (!player) Players.erase(at);
  return player;
}

}  // namespace

// ---- The gate ------------------------------------------------------------------

std::string TDrimPageDocument::ResolveURL(const std::string& Address) const {
  if (Address.empty()) return std::string();
  std::string out;
  if (!URL_.empty() && uri::ResolveReference(URL_, Address, out)) return out;
  return Address;
}

bool TDrimCustomPage::ReadResource(const std::string& AURL, std::ostream& Destination) {
  bool handled = false;
  if (OnResource) OnResource(*this, AURL, Destination, handled);
  if (handled) return true;
  std::string name;
  if (!LocalFiles_ || !uri::LocalFileName(AURL, name)) return false;
  return ReadLocalFile(name, Destination);
}

std::string TDrimPageDocument::ReadText(const std::string& AURL) {
  std::ostringstream bytes;
  if (!Host_.ReadResource(AURL, bytes)) throw tk::EReadError("Cannot load " + AURL);
  return std::move(bytes).str();
}

std::string TDrimPageDocument::FetchSheet(const std::string& AURL) {
  try {
    return ReadText(AURL);
  } catch (const tk::EReadError&) {
    return std::string();
  }
}

// ---- Links and navigation --------------------------------------------------------

void TDrimCustomPage::LinkClicked(const TDrimLinkInfo& Link) {
  RememberLink(Link);
  bool handled = false;
  if (OnLinkActivate) OnLinkActivate(*this, Link, handled);
  if (handled) return;
  if (OnLinkClick)
    OnLinkClick(*this, Link.URL);
  else
    Document_.LoadFromURL(Link.URL);
}

void TDrimPageDocument::LoadFromURL(const std::string& Href) {
  Navigate(ResolveURL(Href), true);
}

void TDrimPageDocument::Navigate(const std::string& AURL, bool AddToHistory) {
  std::string target = AURL;
  std::string anchor;
  if (const size_t hash = AURL.find('#'); hash != std::string::npos) {
    anchor = AURL.substr(hash + 1);
    target = AURL.substr(0, hash);
  }
  if (target != URL_) {
    const std::string name = target.substr(target.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    const std::string ext =
        dot == std::string::npos ? std::string() : pas::lowerCase(name.substr(dot));
    std::string source;
    if (IsPictureExtension(ext)) {
      source = "<html><head><title>" + HTMLEscape(name) + "</title></head><body><img src=\"" +
               html::Escaped(target, html::Specials::WithQuotes) + "\" alt=\"\"></body></html>";
    } else {
      // A failed read leaves the page as it was.
      source = DrimDecodeHTML(ReadText(target));
    }
    URL_ = target;
    ReplaceSource(std::move(source));
    TextFormat_ = ext == ".md" || ext == ".markdown" ? TDrimTextFormat::dtfMarkdown
                                                     : TDrimTextFormat::dtfHTML;
    Host_.Parse();
  }
  if (!anchor.empty())
    Page_.JumpToAnchor(anchor);
  else
    Page_.SetScrollY(0);
  if (AddToHistory) AddHistory(AURL, nullptr);
  Host_.Navigated();
}

void TDrimCustomPage::JumpToAnchor(const std::string& Anchor) {
  // No element has an empty id; blocks without anchors must not match it.
  if (Anchor.empty()) return;
  Layout();
  const std::string word = " " + Anchor + " ";
  for (const auto& b : Document_.Blocks()) {
    // The ids of a run's inline elements come with its markup.
    Document_.MarkupOf(*b);
    if ((" " + b->Anchors() + " ").find(word) != std::string::npos) {
      SetScrollY(std::min(b->Bounds.Top, std::max(ContentHeight() - ClientHeight(), 0)));
      return;
    }
  }
}

// ---- History ---------------------------------------------------------------------

void TDrimPageDocument::AddHistory(const std::string& AURL, std::unique_ptr<TDrimHistoryDoc> Doc) {
  if (!KeepHistory_) HistoryIndex_ = -1;
  History_.resize(static_cast<size_t>(HistoryIndex_ + 1));
  History_.push_back({AURL, std::move(Doc)});
  HistoryIndex_ = static_cast<int32_t>(History_.size()) - 1;
}

void TDrimPageDocument::AddTextHistory() {
  auto doc = std::make_unique<TDrimHistoryDoc>();
  doc->Source = Source_;
  doc->URL = URL_;
  doc->TextFormat = TextFormat_;
  AddHistory(URL_, std::move(doc));
}

void TDrimPageDocument::ClearHistory() {
  History_.clear();
  HistoryIndex_ = -1;
  if (!Source_.empty()) AddTextHistory();
}

void TDrimPageDocument::GoHistory(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(History_.size())) return;
  const int32_t was = HistoryIndex_;
  HistoryIndex_ = Index;
  const TDrimHistoryEntry& entry = History_[static_cast<size_t>(Index)];
  if (entry.Doc) {
    URL_ = entry.Doc->URL;
    ReplaceSource(entry.Doc->Source);
    TextFormat_ = entry.Doc->TextFormat;
    Host_.Parse();
    Host_.Navigated();
    return;
  }
  // A document that can no longer be read leaves the page, and so the
  // history, where they were.
  const std::string address = entry.URL;
  try {
    Navigate(address, false);
  } catch (...) {
    HistoryIndex_ = was;
    throw;
  }
}

void TDrimPageDocument::Back() {
  if (HistoryIndex_ > 0) GoHistory(HistoryIndex_ - 1);
}

void TDrimPageDocument::Forward() {
  if (HistoryIndex_ + 1 < static_cast<int32_t>(History_.size())) GoHistory(HistoryIndex_ + 1);
}

// ---- Pictures --------------------------------------------------------------------

void TDrimPageDocument::ClearPictures() {
  PictureCache_.clear();
  PictureCacheBytes_ = 0;
  GIFPlayers_.clear();
  WebPPlayers_.clear();
}

void TDrimPageDocument::KeepPicturesOf(const std::string& AURL) {
  if (AURL == PictureCacheURL_) return;
  ClearPictures();
  PictureCacheURL_ = AURL;
}

void TDrimPageDocument::ForgetPicture(const std::string& AURL) {
  const auto hit = CacheSlot(PictureCache_, AURL);
  if (hit != PictureCache_.end() && hit->first == AURL) {
    PictureCacheBytes_ -= hit->second.sizeInBytes();
    PictureCache_.erase(hit);
  }
  GIFPlayers_.erase(AURL);
  WebPPlayers_.erase(AURL);
}

void TDrimPageDocument::CachePicture(const std::string& AURL, const QImage& Picture) {
  const int64_t bytes = Picture.sizeInBytes();
  if (bytes > kPictureCacheBytes) return;
  // The largest pictures go first: they free the most for the fewest reads.
  while (!PictureCache_.empty() && (PictureCacheBytes_ + bytes > kPictureCacheBytes ||
                                    PictureCache_.size() >= kPictureCacheEntries)) {
    const auto largest = std::max_element(PictureCache_.begin(), PictureCache_.end(),
                                          [](const auto& A, const auto& B) {
                                            return A.second.sizeInBytes() < B.second.sizeInBytes();
                                          });
    PictureCacheBytes_ -= largest->second.sizeInBytes();
    PictureCache_.erase(largest);
  }
  const auto at = CacheSlot(PictureCache_, AURL);
  if (at != PictureCache_.end() && at->first == AURL) return;
  PictureCache_.insert(at, {AURL, Picture});
  PictureCacheBytes_ += bytes;
}

void TDrimPageDocument::LoadPicture(TDrimPageBlock& ABlock) {
  const std::string& url = ABlock.PictureURL();
  ABlock.SetPicture(QImage());
  ABlock.SetGIF(nullptr);
  ABlock.SetWebP(nullptr);
  const auto hit = CacheSlot(PictureCache_, url);
  if (hit != PictureCache_.end() && hit->first == url) {
    ABlock.SetPicture(hit->second);
    return;
  }
  // An animated picture already shown elsewhere on the page shares its player.
  if (auto player = LivePlayer(GIFPlayers_, url)) {
    ABlock.SetPicture(player->Bitmap);
    ABlock.SetGIF(std::move(player));
    return;
  }
  if (auto player = LivePlayer(WebPPlayers_, url)) {
    ABlock.SetPicture(player->Bitmap);
    ABlock.SetWebP(std::move(player));
    return;
  }
  std::ostringstream bytes;
  if (Host_.ReadResource(url, bytes)) {
    std::string content = std::move(bytes).str();
    try {
      if (DrimIsWebP(std::string_view(content).substr(0, 12))) {
        std::istringstream in(std::move(content));
        auto player = std::make_shared<TDrimWebP>(in);
        if (player->Ready) {
          ABlock.SetPicture(player->Bitmap);
          WebPPlayers_[url] = player;
          ABlock.SetWebP(std::move(player));
        }
      } else {
        ABlock.SetPicture(tk::readPicture(content));
        if (StartsLikeGIF(content)) {
          // A file the player refuses still shows the first frame the
          // picture reader could decode.
          try {
            std::istringstream in(std::move(content));
            auto player = std::make_shared<TDrimGIF>(in);
            ABlock.SetPicture(player->Bitmap);
            GIFPlayers_[url] = player;
            ABlock.SetGIF(std::move(player));
          } catch (const tk::EReadError&) {
          }
        }
      }
    } catch (const std::exception&) {
      ABlock.SetPicture(QImage());
      ABlock.SetGIF(nullptr);
      ABlock.SetWebP(nullptr);
    }
  }
  if (!ABlock.Picture().isNull() && !ABlock.GIF() && !ABlock.WebP())
    CachePicture(url, ABlock.Picture());
}

// ---- Animation and late resources --------------------------------------------------

void TDrimPageDocument::FindAnimations() {
  Animated_.clear();
  for (const auto& b : Blocks_)
    if (b->GIF() || b->WebP()) Animated_.push_back(b.get());
  Page_.AnimationTimer().SetEnabled(!Animated_.empty());
}

void TDrimCustomPage::Animate() {
  const std::vector<TDrimPageBlock*>& animated = Document_.Animated();
  if (animated.empty()) {
    AnimationTimer_.SetEnabled(false);
    return;
  }
  if (!isVisible()) return;
  Layout();
  const int32_t top = ScrollY();
  const int32_t bottom = top + ClientHeight();
  // A shared player advances once a tick, however many blocks show it.
  std::vector<std::pair<const void*, bool>> advanced;
  std::vector<const TDrimGIF*> failed;
  for (TDrimPageBlock* b : animated) {
    if (b->Bounds.Bottom < top || bottom < b->Bounds.Top) continue;
    const void* player = b->GIF() ? static_cast<const void*>(b->GIF().get()) : b->WebP().get();
    auto step = std::find_if(advanced.begin(), advanced.end(),
                             [&](const auto& S) { return S.first == player; });
    if (step == advanced.end()) {
      bool changed = false;
      if (b->GIF()) {
        try {
          changed = b->GIF()->Advance();
        } catch (const tk::EReadError&) {
          failed.push_back(b->GIF().get());
        }
      } else {
        changed = b->WebP()->Advance();
      }
      advanced.emplace_back(player, changed);
      step = std::prev(advanced.end());
    }
    if (!step->second) continue;
    if (b->GIF()) b->SetPicture(b->GIF()->Bitmap);
    const tk::Rect& r = b->PictureRect;
    InvalidateRect({r.Left, r.Top - top, r.Right, r.Bottom - top});
  }
  if (failed.empty()) return;
  // A frame the player cannot draw ends the animation; the block keeps the
  // frame it shows.
  for (TDrimPageBlock* b : animated)
    if (b->GIF() && std::find(failed.begin(), failed.end(), b->GIF().get()) != failed.end())
      b->SetGIF(nullptr);
  Document_.FindAnimations();
}

void TDrimCustomPage::ResourceChanged(const std::string& AURL) {
  Document_.ForgetPicture(AURL);
  for (int32_t i = 0; i < ItemCount(); ++i) {
    TDrimTreeSection* s = Document_.PageItem(i).Section.get();
    if (!s) continue;
    const auto first = Document_.Blocks().begin() + s->First;
    const bool shows = std::any_of(first, first + s->Count, [&](const auto& B) {
      return B->PictureURL() == AURL ||
             std::any_of(B->Pictures().begin(), B->Pictures().end(),
                         [&](const TDrimRenderPicture& P) { return P.Name == AURL; });
    });
    if (!shows) continue;
    Document_.ClearSectionBlocks(*s);
    Document_.BuildSection(*s);
    Document_.Renumber(i);
    InvalidateItem(i);
  }
  Document_.FindAnimations();
}
