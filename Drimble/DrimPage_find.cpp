// Search over the page's blocks and the find bar drawn over the page's top
// right corner: an edit, a match counter and three glyph buttons.
#include <algorithm>

#include "Drimble/DrimDraw.h"
#include "Drimble/DrimPage.h"
#include "Drimble/DrimPage_find.h"
#include "base/Unicode.h"
#include "base/pasStrings.h"
#include "platform/tkScale.h"

namespace {

// Previous match, next match, close.
const char* const kFindGlyphs[3] = {"\u25B2", "\u25BC", "\u2715"};

// Lower case that keeps every byte offset: the full mapping when it keeps
// the length, else ASCII only (a few characters change their byte length
// when lowered, and offsets must stay those of the plain text).
std::string FoldForSearch(const std::string& S) {
  // ASCII lowers to itself under the full mapping: a log is searched
  // without a round trip through UTF-16 for every line.
  if (std::all_of(S.begin(), S.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return pas::lowerCase(S);
  std::string folded = uni::FullLower(S);
  if (folded.size() == S.size()) return folded;
  return pas::lowerCase(S);
}

// 1-based place of Needle in Hay at or after From (1-based), 0 for none.
size_t FindAt(const std::string& Hay, const std::string& Needle, size_t From) {
  if (From < 1 || From > Hay.size()) return 0;
  const size_t k = Hay.find(Needle, From - 1);
  return k == std::string::npos ? 0 : k + 1;
}

// The text a search reads in a block without measuring it: the markup's
// plain text, which a measured block's text is mapped from. A long log is
// searched and counted in its text; only a block that holds a match, and the
// blocks on screen, are measured for their runs.
std::string UnmeasuredText(const TDrimPageBlock& Block, TDrimFindOptions Options) {
  std::string text = HTMLPlainText(Block.Markup);
  if (Options.Has(TDrimFindOption::dfoMatchCase)) return text;
  return FoldForSearch(text);
}

// Whether a search may read the block's markup in place of its measured
// text: a folded code block shows, and is searched in, its first lines only.
bool ReadsMarkup(const TDrimPageBlock& Block) {
  return !Block.RunsReady() && !Block.Folded;
}

// Whether a block's kept count rules the needle out: no hit of a text that
// the needle holds. Typing on narrows a search, so most lines of a long log
// are passed over without reading them again.
bool RuledOut(const TDrimBlockRuns& Runs, const std::string& Needle, bool MatchCase) {
  return Runs.FindHits == 0 && Runs.FindMatchCase == MatchCase && !Runs.FindNeedle.empty() &&
         Needle.find(Runs.FindNeedle) != std::string::npos;
}

}  // namespace

// ---- Search ---------------------------------------------------------------------------

std::string TDrimPageFind::SearchWords(int32_t Block, TDrimFindOptions Options) {
  std::string text = Page_.BlockText(Block);
  if (Options.Has(TDrimFindOption::dfoMatchCase)) return text;
  return FoldForSearch(text);
}

bool TDrimPageFind::FindFrom(const std::string& Text, TDrimFindOptions Options,
                             TDrimPagePosition From, TDrimPagePosition& Found) {
  Found = {};
  Page_.Layout();
  if (Text.empty() || Page_.BlockCount() == 0) return false;
  const bool matchCase = Options.Has(TDrimFindOption::dfoMatchCase);
  const std::string needle = matchCase ? Text : FoldForSearch(Text);
  const TDrimPagePosition start = Page_.Clamp(From);
  const bool backward = Options.Has(TDrimFindOption::dfoBackward);
  const int32_t count = Page_.BlockCount();
  const size_t offset = static_cast<size_t>(start.Offset);
  int32_t b = start.Block;
  // Start's block is searched twice: its part after (or before) Start first,
  // its other part on the wrapped last pass.
  for (int32_t pass = 0; pass <= count; ++pass) {
    const bool first = pass == 0, last = pass == count;
    // Start's block is measured (Clamp measured it), so the bounds of the
    // first and last passes always count in a measured text. Another block
    // is measured only when its text holds the needle at all.
    TDrimPageBlock& block = Page_.Document().BlockAsLaid(b);
    if (ReadsMarkup(block)) {
      // A block without the needle keeps that as its count, which the find
      // bar's counter then finds.
      TDrimBlockRuns& runs = block.RunCache();
      if (RuledOut(runs, needle, matchCase) ||
          FindAt(UnmeasuredText(block, Options), needle, 1) == 0) {
        runs.FindNeedle = needle;
        runs.FindMatchCase = matchCase;
        runs.FindHits = 0;
        b = backward ? (b == 0 ? count - 1 : b - 1) : (b + 1) % count;
        continue;
      }
    }
    const std::string hay = SearchWords(b, Options);
    if (!backward) {
      size_t k = FindAt(hay, needle, first ? offset + 1 : 1);
      if (k != 0 && !(last && k > offset)) {
        Found = {b, static_cast<int32_t>(k - 1)};
        return true;
      }
    } else {
      // Every match counts, overlapping ones too; the last one kept wins.
      size_t kept = 0;
      for (size_t k = FindAt(hay, needle, 1); k != 0; k = FindAt(hay, needle, k + 1)) {
        if (first && k - 1 >= offset) break;
        if (last && k - 1 < offset) continue;
        kept = k;
      }
      if (kept != 0) {
        Found = {b, static_cast<int32_t>(kept - 1)};
        return true;
      }
    }
    b = backward ? (b == 0 ? count - 1 : b - 1) : (b + 1) % count;
  }
  return false;
}

bool TDrimPageFind::SelectMatch(const std::string& Text, TDrimFindOptions Options,
                                TDrimPagePosition From) {
  FindText_ = Text;
  TDrimPagePosition found;
  if (!FindFrom(Text, Options, From, found)) return false;
  Page_.Selection().PlaceSelection(found,
                                   {found.Block, static_cast<int32_t>(found.Offset + Text.size())});
  Page_.ScrollIntoView(found);
  Page_.Selection().SelectionChanged();
  return true;
}

TDrimPagePosition TDrimPageFind::FindStart(TDrimFindOptions Options) {
  if (Page_.HasSelection()) return Page_.Selection().GetSelectionStart();
  if (Options.Has(TDrimFindOption::dfoBackward))
    return Page_.PositionAt(Page_.ClientWidth(), Host_.ViewHeight() - 1);
  return Page_.PositionAt(0, 0);
}

bool TDrimPageFind::Find(const std::string& Text, TDrimFindOptions Options) {
  TDrimPagePosition s = FindStart(Options);
  // Past the match selected now.
  if (!Options.Has(TDrimFindOption::dfoBackward) && Page_.HasSelection()) ++s.Offset;
  return SelectMatch(Text, Options, s);
}

int32_t TDrimPageFind::FindCount(const std::string& Text, TDrimFindOptions Options,
                                 int32_t& Current) {
  Current = 0;
  if (Text.empty()) return 0;
  Page_.Layout();
  const bool matchCase = Options.Has(TDrimFindOption::dfoMatchCase);
  const std::string needle = matchCase ? Text : FoldForSearch(Text);
  const bool selected = Page_.HasSelection();
  const TDrimPagePosition s = Page_.Selection().GetSelectionStart(),
                          e = Page_.Selection().GetSelectionEnd();
  const bool oneMatch =
      selected && s.Block == e.Block && e.Offset - s.Offset == static_cast<int32_t>(needle.size());
  const auto each = [&](const std::string& hay, auto&& seen) {
    for (size_t k = FindAt(hay, needle, 1); k != 0; k = FindAt(hay, needle, k + needle.size()))
      if (!seen(static_cast<int32_t>(k - 1))) return;
  };
  int32_t n = 0;
  for (int32_t b = 0; b < Page_.BlockCount(); ++b) {
    TDrimPageBlock& block = Page_.Document().BlockAsLaid(b);
    if (oneMatch && b == s.Block) {
      // The selected match's number counts the hits before it in its block.
      int32_t before = 0;
      each(SearchWords(b, Options), [&](int32_t at) {
        if (at == s.Offset) Current = n + before + 1;
        ++before;
        return at < s.Offset;
      });
    }
    // Measuring a block later drops its count, which its measured text
    // then gives.
    const bool markup = ReadsMarkup(block);
    TDrimBlockRuns& runs = block.RunCache();
    if (runs.FindHits < 0 || runs.FindNeedle != needle || runs.FindMatchCase != matchCase) {
      int32_t hits = 0;
      if (!RuledOut(runs, needle, matchCase))
        each(markup ? UnmeasuredText(block, Options) : SearchWords(b, Options),
             [&](int32_t) { return ++hits, true; });
      runs.FindNeedle = needle;
      runs.FindMatchCase = matchCase;
      runs.FindHits = hits;
    }
    n += runs.FindHits;
  }
  return n;
}

// ---- The find bar ------------------------------------------------------------------------

bool TDrimPageFind::GetFindBarVisible() const {
  return FindEdit_ && FindEdit_->isVisibleTo(&Page_);
}

tk::Rect TDrimPageFind::FindBarRect() const {
  const int32_t bar = Page_.ScrollBar().isVisibleTo(&Page_) ? Page_.ScrollBar().Width() : 0;
  const int32_t w = std::min(tk::Scale96ToFont(360), Page_.ClientWidth() - bar - 8);
  return {Page_.ClientWidth() - bar - w - 6, 4, Page_.ClientWidth() - bar - 6,
          tk::Scale96ToFont(34) + 4};
}

tk::Rect TDrimPageFind::FindButtonRect(int32_t Index) const {
  const tk::Rect r = FindBarRect();
  const int32_t s = r.Height() - 8;
  return {r.Right - 4 - (3 - Index) * s, r.Top + 4, r.Right - 4 - (2 - Index) * s, r.Bottom - 4};
}

void TDrimPageFind::PlaceFindBar() {
  if (!FindEdit_) return;
  const tk::Rect r = FindBarRect();
  const int32_t width = std::max(40, FindButtonRect(0).Left - r.Left - 6 - tk::Scale96ToFont(64));
  FindEdit_->SetBounds(r.Left + 6, r.Top + 5, width, r.Height() - 10);
}

void TDrimPageFind::ShowFindBar() {
  if (!FindEdit_) {
    FindEdit_ = std::make_unique<TDrimEdit>(&Page_);
    FindEdit_->SetMaxLength(kDrimFindMaxLength);
    FindEdit_->OnChange = [this](TDrimEdit&) { FindEditChange(); };
    FindEdit_->OnKeyDown = [this](TDrimEdit&, uint16_t& Key, tk::ShiftState Shift) {
      FindEditKey(Key, Shift);
    };
  }
  FindEdit_->SetMeasurer(&Page_.Measurer());
  FindEdit_->SetColors(Page_.Colors());
  tk::Font font = Page_.GetFont();
  font.FontColor = tk::systemColor(tk::scWindowText);
  FindEdit_->SetFont(font);
  PlaceFindBar();
  FindEdit_->show();
  if (FindEdit_->CanFocus()) FindEdit_->SetFocus();
  if (Page_.HasSelection()) {
    const std::string selected = Page_.SelectedText();
    if (selected.find('\n') == std::string::npos && selected != FindEdit_->Text())
      FindEdit_->SetText(selected);
  }
  FindEdit_->SelectAll();
  Host_.InvalidateView();
}

void TDrimPageFind::HideFindBar() {
  if (!GetFindBarVisible()) return;
  FindEdit_->hide();
  Host_.TakeFocus();
  Host_.InvalidateView();
}

bool TDrimPageFind::FindBarPress(int32_t X, int32_t Y) {
  if (!GetFindBarVisible()) return false;
  const auto inside = [X, Y](const tk::Rect& R) {
    return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
  };
  if (!inside(FindBarRect())) return false;
  if (inside(FindButtonRect(0)))
    Find(FindEdit_->Text(), TDrimFindOption::dfoBackward);
  else if (inside(FindButtonRect(1)))
    Find(FindEdit_->Text());
  else if (inside(FindButtonRect(2)))
    HideFindBar();
  return true;
}

void TDrimPageFind::FindEditChange() {
  const std::string text = FindEdit_->Text();
  if (text.empty()) {
    FindText_.clear();
    Page_.Selection().ClearSelection();
  } else {
    // Typing searches on from the match it has, so a longer text that still
    // matches there keeps it.
    SelectMatch(text, {}, FindStart({}));
  }
  Host_.InvalidateView();
}

void TDrimPageFind::FindEditKey(uint16_t& Key, tk::ShiftState Shift) {
  if (Key == tk::VK_RETURN || Key == tk::VK_F3) {
    Find(FindEdit_->Text(),
         (Shift & tk::ssShift) ? TDrimFindOption::dfoBackward : TDrimFindOptions{});
    Host_.InvalidateView();
    Key = 0;
  } else if (Key == tk::VK_ESCAPE) {
    HideFindBar();
    Key = 0;
  }
}

const std::string& TDrimPageFind::FindCounter() {
  const std::string text = FindEdit_ ? FindEdit_->Text() : std::string();
  Page_.Layout();
  FindCounted& c = FindCounted_;
  if (c.Valid && c.Text == text && c.Anchor == Page_.Selection().SelAnchor() &&
      c.Caret == Page_.Selection().SelCaret() && c.Generation == Page_.LayoutGeneration())
    return FindCounter_;
  FindCounter_.clear();
  if (!text.empty()) {
    int32_t current = 0;
    const int32_t count = FindCount(text, {}, current);
    FindCounter_ = count == 0 ? "0/0" : std::to_string(current) + "/" + std::to_string(count);
  }
  c = {text, Page_.Selection().SelAnchor(), Page_.Selection().SelCaret(), Page_.LayoutGeneration(),
       true};
  return FindCounter_;
}

void TDrimPageFind::PaintFindBar(tk::Canvas& Canvas) {
  const tk::Rect r = FindBarRect();
  const tk::Color back = Page_.Document().CanvasBack();
  tk::Color fore = Page_.FontDrim();
  if (const TDrimStyle* body = Page_.Document().PageStyle(true))
    fore = DrimToColor(body->Color("color"), back);
  const tk::SystemColors& sys = Page_.Colors();
  Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  Canvas.GetBrush().BrushColor = MixColor(back, fore, 0.08, sys);
  Canvas.GetPen().Style = tk::PenStyle::psSolid;
  Canvas.GetPen().PenColor = MixColor(back, fore, 0.4, sys);
  Canvas.RoundRect(r, 8, 8);

  Canvas.SetFont(Page_.GetFont());
  Canvas.GetFont().FontColor = MixColor(back, fore, 0.8, sys);
  Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
  const std::string& counter = FindCounter();
  if (!counter.empty()) {
    const tk::Size size = Canvas.TextExtent(counter);
    const int32_t from = FindEdit_ ? FindEdit_->x() + FindEdit_->Width() + 4 : r.Left;
    const int32_t x = std::max(from, FindButtonRect(0).Left - 2 - size.cx);
    Canvas.TextOut(x, (r.Top + r.Bottom - size.cy) / 2, counter);
  }
  for (int32_t i = 0; i < 3; ++i) {
    const tk::Rect b = FindButtonRect(i);
    const tk::Size size = Canvas.TextExtent(kFindGlyphs[i]);
    Canvas.TextOut((b.Left + b.Right - size.cx) / 2, (b.Top + b.Bottom - size.cy) / 2,
                   kFindGlyphs[i]);
  }
}
