// The packing of a parse's entry texts at the front of the index text.

#include "engine/zdIndex_packing.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Every text of an entry, of its packages, their requirements and its scans.
template <class F>
void ForEachEntryText(TCatalogEntry& e, const F& f) {
  // A text added to any of them must be named here, or the packing would
  // leave it viewing bytes that have moved.
  static_assert(sizeof(TCatalogEntry) == 200 && sizeof(TEntryExtras) == 152 &&
                sizeof(TCatalogPackage) == 120 && sizeof(TRequirement) == 2 * sizeof(TEntryText) &&
                sizeof(TArchiveScan) == 4 * sizeof(TEntryText));
  for (TEntryText* t :
       {&e.Site, &e.Key, &e.Name, &e.Title, &e.Summary, &e.Url, &e.License, &e.Categories,
        &e.FolderName, &e.Tag, &e.Commit, &e.Released, &e.Zip, &e.Sha256, &e.Kind})
    f(*t);
  for (const auto& p : e.Packages) {
    for (TEntryText* t : {&p->HomeKey, &p->File, &p->Path, &p->Name, &p->Version, &p->Description,
                          &p->Author, &p->License})
      f(*t);
    for (TRequirement& r : p->Requires) {
      f(r.Name);
      f(r.Min);
    }
  }
  if (!e.HasExtras()) return;
  TEntryExtras& x = e.EditExtras();
  for (TEntryText* t : {&x.Forge, &x.Page, &x.Upstream, &x.Rating}) f(*t);
  for (TArchiveScan& s : x.Scans) {
    f(s.Scanner);
    f(s.Version);
    f(s.Result);
    f(s.When);
  }
}

// The parse reads on this far past the pages last given back before it
// gives back again: a call to the system for each entry would cost more.
constexpr size_t kGiveBackStretch = size_t(1) << 20;

}  // namespace

TEntryTextPacker::TEntryTextPacker(std::span<char> kept)
    : begin_(kept.data()),
      end_(kept.data() + kept.size()),
      text_(kept.data()),
      before_(begin_),
      givenBack_(begin_),
      taken_(begin_) {}

bool TEntryTextPacker::Views(const TEntryText& t) const {
  return t.IsView() && t.data() >= begin_ && t.data() + t.size() <= end_;
}

void TEntryTextPacker::Take(TCatalogEntry& entry) {
  // The parser hands each entry with its texts within its own member of
  // the list, after those of the entries before it; a text that stands
  // before them was had elsewhere (from an entry taken before, or from
  // between its texts).
  const char* end = taken_;
  ForEachEntryText(entry, [&](TEntryText& t) {
    if (!Views(t)) return;
    if (t.data() < taken_)
      t = TEntryText(t.view());
    else
      end = std::max(end, t.data() + t.size());
  });
  taken_ = end;
}

// The views of the text that the entry holds, in the order they stand.
void TEntryTextPacker::SortedViewsOf(TCatalogEntry& e) {
  views_.clear();
  ForEachEntryText(e, [&](TEntryText& t) {
    if (Views(t)) views_.push_back(&t);
  });
  std::sort(views_.begin(), views_.end(), [](const TEntryText* a, const TEntryText* b) {
    return a->data() != b->data() ? a->data() < b->data() : a->size() > b->size();
  });
}

void TEntryTextPacker::Pack(const std::vector<std::unique_ptr<TCatalogEntry>>& entries) {
  for (; packed_ < entries.size(); ++packed_) {
    SortedViewsOf(*entries[packed_]);
    if (views_.empty()) continue;
    // Taken, its texts all stand after those packed; a view given after
    // that would read bytes that are gone.
    if (views_.front()->data() < before_) std::terminate();
    if (!cursor_) {
      cursor_ = movedTo_ = packStart_ = text_ + (views_.front()->data() - begin_);
      movedFrom_ = movedEnd_ = cursor_;
    }
    for (TEntryText* t : views_) {
      const char* at = t->data();
      const size_t size = t->size();
      if (at >= movedEnd_) {
        std::memmove(cursor_, at, size);
        movedFrom_ = at;
        movedEnd_ = at + size;
        movedTo_ = cursor_;
        cursor_ += size;
      } else if (at + size > movedEnd_) {  // runs on past the last one moved
        const auto more = static_cast<size_t>(at + size - movedEnd_);
        std::memmove(cursor_, movedEnd_, more);
        cursor_ += more;
        movedEnd_ = at + size;
      }
      before_ = std::max(before_, at + size);
      *t = TEntryText::Viewing({movedTo_ + (at - movedFrom_), size});
    }
  }
}

void TEntryTextPacker::GiveBackLeft() {
  if (!cursor_ || static_cast<size_t>(before_ - givenBack_) < kGiveBackStretch) return;
  // The packed texts will most likely end where the share of the text
  // packed so far, carried over the whole text, ends: a page before that
  // would only be taken again, at a fault, once the texts reach it.
  const auto packed = static_cast<size_t>(cursor_ - packStart_);
  const auto read = static_cast<size_t>(before_ - packStart_);
  const auto whole = static_cast<size_t>(end_ - packStart_);
  char* const from = std::max(cursor_, packStart_ + packed * whole / read);
  if (from < before_) GiveBackPages(from, static_cast<size_t>(before_ - from));
  givenBack_ = before_;
}

void TEntryTextPacker::Finish(std::string& text) {
  const char* const packedEnd = cursor_ ? cursor_ : text.data();
  text.resize(static_cast<size_t>(packedEnd - text.data()));
  GiveBackPages(text.data() + text.size() + 1, text.capacity() - text.size());
}
