// The page's selection and its copies: plain text as a reader copies it,
// and clean HTML that keeps only what a pasted document can take.
#include <algorithm>

#include "Drimble/DrimPage.h"
#include "Drimble/DrimPage_selection.h"
#include "base/HtmlText.h"
#include "base/pasStrings.h"

namespace {
namespace pageselection {

// Holds the page's selection as an anchor and a caret and turns it into copies. The setters here
// end in a repaint and a notice to the host, while the copying code puts the two ends in order on
// demand. Both copies lay the page out, walk the blocks from start to end, prepare each one's runs
// and cut its cached plain text to the selected span. The HTML copy goes back to the markup of
// wholly selected blocks and uses escaped plain text for the rest.
int32_t Length(const std::string& S) {
  return static_cast<int32_t>(std::min<size_t>(S.size(), kDrimMaxInt));
}

// Kept only where a pasted document can take it as it stands.
bool IsBlockTag(const std::string& Tag) {
  static constexpr std::string_view kKept[] = {
      "p",       "div",    "pre",    "h1",      "h2",         "h3",      "h4",      "h5",
      "h6",      "td",     "th",     "caption", "figcaption", "summary", "address", "section",
      "article", "header", "footer", "nav",     "aside",      "main",    "figure"};
  return std::find(std::begin(kKept), std::end(kKept), Tag) != std::end(kKept);
}

bool IsEmphasisTag(const std::string& Tag) {
  return Tag == "b" || Tag == "i" || Tag == "u" || Tag == "s" || Tag == "sup" || Tag == "sub";
}

}  // namespace pageselection
}  // namespace

// ---- The selection -----------------------------------------------------------------

void TDrimPageSelection::SelectionChanged() {
  Host_.InvalidateView();
  Host_.NotifySelectionChange();
}

void TDrimPageSelection::SetSelection(TDrimPagePosition Anchor, TDrimPagePosition Caret) {
  SelAnchor_ = Anchor;
  SelCaret_ = Caret;
  SelectionChanged();
}

// The ends do not move, so this repaints without reporting a selection change.
void TDrimPageSelection::SetSelectionColor(tk::Color Value) {
  if (Value == SelectionColor_) return;
  SelectionColor_ = Value;
  Host_.InvalidateView();
}

void TDrimPageSelection::Select(TDrimPagePosition A, TDrimPagePosition B) {
  SelAnchor_ = Page_.Clamp(A);
  SelCaret_ = Page_.Clamp(B);
  SelectionChanged();
}

void TDrimPageSelection::SelectAll() {
  SelAnchor_ = {};
  // The caret's offset lies past any text and SpanIn cuts it to the last block's length. An empty
  // page gets block 0, which HasSelection still counts as nothing selected.
  SelCaret_ = {std::max(Page_.BlockCount() - 1, 0), kDrimMaxInt};
  SelectionChanged();
}

void TDrimPageSelection::ClearSelection() {
  if (!HasSelection()) return;
  // Collapses onto the caret, so the caret stays where it is.
  SelAnchor_ = SelCaret_;
  SelectionChanged();
}

bool TDrimPageSelection::HasSelection() const {
  return Page_.BlockCount() > 0 && ComparePositions(SelAnchor_, SelCaret_) != 0;
}

// A selection made backwards has its caret first: anchor (3, 10) and caret (1, 4) start at (1, 4).
TDrimPagePosition TDrimPageSelection::GetSelectionStart() const {
  return ComparePositions(SelCaret_, SelAnchor_) < 0 ? SelCaret_ : SelAnchor_;
}

TDrimPagePosition TDrimPageSelection::GetSelectionEnd() const {
  return ComparePositions(SelCaret_, SelAnchor_) > 0 ? SelCaret_ : SelAnchor_;
}

// ---- Text and HTML of the selection ------------------------------------------------

namespace {
namespace pageselection {

// The byte range of block B that a selection from S to E covers.
struct Span {
  int32_t From = 0;
  int32_t To = 0;
};

// Only the end blocks are cut. From (2, 5) to (4, 3), block 2 runs from 5 to its length, block 3
// is whole and block 4 runs from 0 to 3. From can reach or pass To, as in an empty block, so
// callers must test for that before taking a substring.
Span SpanIn(int32_t B, const TDrimPagePosition& S, const TDrimPagePosition& E,
            const std::string& Plain) {
  Span s;
  s.From = B == S.Block ? std::max(S.Offset, 0) : 0;
  s.To = std::min(B == E.Block ? E.Offset : kDrimMaxInt, Length(Plain));
  return s;
}

}  // namespace pageselection
}  // namespace

std::string TDrimPageSelection::SelectedText() {
  if (!HasSelection()) return std::string();
  Page_.Layout();
  const TDrimPagePosition s = GetSelectionStart(), e = GetSelectionEnd();
  std::string out;
  const int32_t first = std::max(s.Block, 0);
  const int32_t last = std::min(e.Block, Page_.BlockCount() - 1);
  for (int32_t i = first; i <= last; ++i) {
    TDrimPageBlock& b = Page_.Document().BlockAsLaid(i);
    Page_.PrepareRuns(b);
    // Added before the empty-span test, so an empty block inside the selection still leaves its
    // line break.
    if (i > first) out += Page_.BlockJoint(i);
    const pageselection::Span span = pageselection::SpanIn(i, s, e, b.PlainTextCache());
    if (span.From >= span.To) continue;
    // The marker is not part of the plain text; it is copied only when the block is selected from
    // its first byte.
    if (span.From == 0 && !b.Marker().empty()) out += b.Marker() + " ";
    // Cut first and tidied after, since the offsets count bytes of the untidied text.
    out += TidyCopy(b.PlainTextCache().substr(static_cast<size_t>(span.From),
                                              static_cast<size_t>(span.To - span.From)));
  }
  return out;
}

std::string TDrimPageSelection::CleanLink(const std::string& Href) const {
  THTMLHitInfo hit;
  hit.Href = Href;
  const std::string href = LinkHref(hit);
  if (!href.empty() && href[0] == '#') return href;
  const std::string url = Page_.Document().ResolveURL(href);
  const std::string scheme = pas::lowerCase(url.substr(0, url.find(':')));
  // Without the test for a colon, an address that is just the word "http" would pass as its own
  // scheme.
  if (url.find(':') != std::string::npos && (scheme == "http" || scheme == "https")) return url;
  return std::string();
}

std::string TDrimPageSelection::CleanMarkupHTML(const std::string& Markup) {
  TDrimRenderer reader;
  reader.Tokenize(Markup);
  std::string out;
  // The inline elements open now, and whether each was written (a link to an
  // address that is not copied stays unwritten, its text kept).
  std::vector<std::pair<std::string, bool>> open;
  // Closes the innermost elements first until Depth remain, which keeps the output well nested.
  const auto closeTo = [&](size_t Depth) {
    while (open.size() > Depth) {
      if (open.back().second) out += "</" + open.back().first + ">";
      open.pop_back();
    }
  };
  for (const TDrimRenderToken& t : reader.Tokens) {
    switch (t.Kind) {
      case TDrimTokenKind::Text:
        for (char c : t.Text)
          if (c != '\x0B') html::AppendEscaped(out, c, html::Specials::TextOnly);
        break;
      case TDrimTokenKind::LineBreak:
        out += "<br>";
        break;
      case TDrimTokenKind::Rule:
        out += "<hr>";
        break;
      case TDrimTokenKind::OpenTag:
        if (t.SelfClosing) {
          if (t.Tag == "sp") out += ' ';
        } else if (t.Tag == "a") {
          const std::string link = CleanLink(DrimRenderAttr(t.Attrs, "href"));
          if (!link.empty())
            out += "<a href=\"" + html::Escaped(link, html::Specials::WithQuotes) + "\">";
          // An unwritten link is recorded too, so its closing tag finds it and not a link further
          // out.
          open.emplace_back("a", !link.empty());
        } else if (pageselection::IsEmphasisTag(t.Tag)) {
          out += "<" + t.Tag + ">";
          open.emplace_back(t.Tag, true);
        } else if (t.Tag == "sp") {
          out += ' ';
        }
        break;
      case TDrimTokenKind::CloseTag:
        // Table tags are not copied, so a space and a break keep cells and rows apart.
        if (t.Tag == "td" || t.Tag == "th") {
          out += ' ';
        } else if (t.Tag == "tr") {
          out += "<br>";
        } else {
          // Closes the nearest match and whatever was opened inside it: b, i, then a closing b
          // writes the closing i first. A closing tag that matches nothing open writes nothing.
          for (size_t k = open.size(); k-- > 0;)
            if (open[k].first == t.Tag) {
              closeTo(k);
              break;
            }
        }
        break;
    }
  }
  // Elements the markup left open must not run on into the next block.
  closeTo(0);
  return out;
}

std::string TDrimPageSelection::SelectedHTML() {
  if (!HasSelection()) return std::string();
  Page_.Layout();
  const TDrimPagePosition s = GetSelectionStart(), e = GetSelectionEnd();
  std::string body;
  const int32_t last = std::min(e.Block, Page_.BlockCount() - 1);
  for (int32_t i = std::max(s.Block, 0); i <= last; ++i) {
    TDrimPageBlock& b = Page_.Document().BlockAsLaid(i);
    Page_.PrepareRuns(b);
    const pageselection::Span span = pageselection::SpanIn(i, s, e, b.PlainTextCache());
    // Unlike in SelectedText, an empty block leaves no trace here.
    if (span.From >= span.To) continue;
    const std::string tag = pageselection::IsBlockTag(b.TagName) ? b.TagName : "p";
    std::string inner;
    // Offsets count plain text, not markup, so the markup serves only when the whole block is
    // selected.
    if (span.From == 0 && span.To == pageselection::Length(b.PlainTextCache()) &&
        !b.PreserveSpaces) {
      inner = CleanMarkupHTML(Page_.Document().MarkupOf(b));
    } else {
      // Escaped before the breaks go in, or the break tags would be escaped as well.
      const std::string text = HTMLEscape(TidyCopy(b.PlainTextCache().substr(
          static_cast<size_t>(span.From), static_cast<size_t>(span.To - span.From))));
      // Kept white space keeps its line ends; elsewhere they become breaks.
      inner = b.PreserveSpaces
                  ? text
                  : pas::stringReplace(text, "\n", "<br>", pas::ReplaceFlags::replaceAll);
    }
    if (span.From == 0 && !b.Marker().empty()) inner = HTMLEscape(b.Marker()) + " " + inner;
    body += "<" + tag + ">" + inner + "</" + tag + ">\n";
  }
  return "<html><body>\n" + body + "</body></html>";
}

void TDrimPageSelection::CopyToClipboard() {
  if (!HasSelection()) return;
  DrimCopyText(SelectedText(), SelectedHTML());
}
