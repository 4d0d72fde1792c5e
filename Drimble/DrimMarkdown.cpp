// The Markdown block parser: definitions, then one pass over the lines per container.
#include "Drimble/DrimMarkdown.h"
#include "base/pasStrings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/AsciiChars.h"

namespace DrimMarkdown {

namespace {

std::string_view TrimLeadBlanks(std::string_view S) {
  size_t b = 0;
  while (b < S.size() && S[b] == ' ') ++b;
  return S.substr(b);
}

// Drops trailing white space of S, but none of its first From bytes.
void TrimTrailingWhite(std::string& S, size_t From = 0) {
  while (S.size() > From && ascii::isControlOrSpace(S.back())) S.pop_back();
}

// One block's HTML and its line break.
void Emit(std::string& out, std::string_view s) {
  out.append(s);
  out += '\n';
}

}  // namespace

// Follows the fenced-code state of a growing list of lines, so that a container
// asks "is a fence open?" once per line without rescanning what it collected.
struct FenceState {
  bool open = false;
  char c = 0;
  int32_t n = 0;
  void Feed(std::string_view line) {
    if (open) {
      if (IsFenceEnd(line, c, n)) open = false;
      return;
    }
    int32_t indent;
    std::string info;
    if (IsFence(line, c, n, indent, info)) open = true;
  }
};

namespace {

// A fenced-code opener found anywhere in a line: under quote markers, list markers
// and any indentation. Definitions are looked for before the block structure is
// known, so fences inside containers have to be recognised from the raw line.
struct ContainerFence {
  int quotes = 0;          // quote markers before the fence
  int32_t contentCol = 0;  // lines indented less than this leave the container
  char c = 0;
  int32_t n = 0;
};

std::string_view StripQuotes(std::string_view S, int& quotes) {
  quotes = 0;
  for (;;) {
    size_t b = 0;
    while (b < S.size() && S[b] == ' ') ++b;
    if (b < S.size() && S[b] == '>') {
      S.remove_prefix(b + 1);
      if (!S.empty() && S[0] == ' ') S.remove_prefix(1);
      ++quotes;
      continue;
    }
    return S;
  }
}

bool FindContainerFence(std::string_view Line, ContainerFence& F) {
  int quotes;
  std::string_view s = StripQuotes(Line, quotes);
  size_t pos = 0;
  bool listMarker = false;
  int32_t contentCol = 0;
  for (int guard = 0; guard < 64; ++guard) {
    std::string_view rest = s.substr(pos);
    size_t b = static_cast<size_t>(LeadSpaces(rest));
    TListMark m;
    if (IsListItem(rest.substr(b), m) && !m.Empty) {
      pos = std::min(s.size(), pos + b + static_cast<size_t>(m.Indent));
      contentCol = static_cast<int32_t>(pos);
      listMarker = true;
      continue;
    }
    break;
  }
  std::string_view rest = s.substr(pos);
  size_t b = static_cast<size_t>(LeadSpaces(rest));
  char c;
  int32_t n, indent;
  std::string info;
  if (!IsFence(rest.substr(b), c, n, indent, info)) return false;
  const int32_t col = static_cast<int32_t>(pos + b);
  F.quotes = quotes;
  F.contentCol = listMarker ? contentCol : (col >= 4 ? 1 : 0);
  F.c = c;
  F.n = n;
  return true;
}

// Does Line still belong to the fenced code opened as F? Sets Closes when it is
// the closing line.
bool InsideContainerFence(std::string_view Line, const ContainerFence& F, bool& Closes) {
  Closes = false;
  int quotes;
  std::string_view s = StripQuotes(Line, quotes);
  if (quotes < F.quotes) return false;
  if (IsBlank(s)) return true;
  if (LeadSpaces(s) < F.contentCol) return false;
  std::string_view t = TrimLow(s);
  Closes =
      t.size() >= static_cast<size_t>(F.n) && t.find_first_not_of(F.c) == std::string_view::npos;
  return true;
}

// The runs of fence bytes that open, close or sit in a fence, and "]:",
// which every definition holds: searched for at memchr's pace by find.
constexpr std::string_view kBacktickRun = "```", kTildeRun = "~~~", kLabelEnd = "]:";

// Only a line with a run of three backticks or tildes opens, closes or
// belongs to a fence of its own.
bool HasFenceRun(std::string_view Line) {
  return Line.find(kBacktickRun) != std::string_view::npos ||
         Line.find(kTildeRun) != std::string_view::npos;
}

}  // namespace

// The lines of a text, one after another, as the block pass reads them: a
// line ends at "\n", "\r" or "\r\n", and its tabs are expanded outside
// fenced code. Whether a fence is open changes only on a line with a run of
// fence bytes, so a reader may pass lines without one unread and lose
// nothing; a copy of the reader is a place to come back to.
class TTextLines {
 public:
  explicit TTextLines(std::string_view Text) : text_(Text) { FindEnd(); }
  bool Done() const { return at_ >= text_.size(); }
  // Where the current line starts in the text.
  size_t Start() const { return at_; }
  // The current line as read, moving on past it; Expanded says whether it
  // is Scratch, which holds it then.
  std::string_view Take(std::string& Scratch, bool& Expanded) {
    const std::string_view raw = text_.substr(at_, end_ - at_);
    const bool tabs = memchr(raw.data(), '\t', raw.size()) != nullptr;
    std::string_view line = raw;
    Expanded = false;
    const auto expand = [&] {
      Scratch = ExpandTabs(raw);
      Expanded = true;
      line = Scratch;
    };
    if (!HasFenceRun(raw)) {
      if (tabs && !fence_.open) expand();
    } else if (!fence_.open) {
      if (tabs) expand();
      fence_.Feed(line);
    } else if (!tabs) {
      fence_.Feed(line);
    } else {
      std::string expanded = ExpandTabs(raw);
      if (IsFenceEnd(expanded, fence_.c, fence_.n)) {
        Scratch = std::move(expanded);
        Expanded = true;
        line = Scratch;
        fence_.open = false;
      }
    }
    at_ = end_;
    if (at_ < text_.size()) {
      const bool crlf = text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n';
      at_ += crlf ? 2 : 1;
    }
    FindEnd();
    return line;
  }
  // Moves to the line holding byte Pos, passing the lines before it unread
  // (none of them may hold a run of fence bytes): -1 when there were none,
  // else whether the last of them was blank.
  int SkipTo(size_t Pos) {
    size_t from = Pos;
    while (from > at_ && text_[from - 1] != '\n' && text_[from - 1] != '\r') --from;
    if (from == at_) return -1;
    size_t k = from - 1;
    if (text_[k] == '\n' && k > at_ && text_[k - 1] == '\r') --k;
    int blank = 1;
    while (k > at_) {
      const char c = text_[--k];
      if (c == '\n' || c == '\r') break;
      if (static_cast<unsigned char>(c) > ' ') {
        blank = 0;
        break;
      }
    }
    at_ = from;
    FindEnd();
    return blank;
  }

 private:
  void FindEnd() {
    if (Done()) {
      end_ = at_;
      return;
    }
    const char* begin = text_.data() + at_;
    const size_t left = text_.size() - at_;
    const void* lf = memchr(begin, '\n', left);
    const size_t upTo = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : left;
    const void* cr = memchr(begin, '\r', upTo);
    end_ = at_ + (cr ? static_cast<size_t>(static_cast<const char*>(cr) - begin) : upTo);
  }

  std::string_view text_;
  size_t at_ = 0, end_ = 0;
  FenceState fence_;
};

bool HasBlankBetween(const TLines& Lines) {
  FenceState fence;
  for (size_t i = 0; i < Lines.size(); ++i) {
    bool wasOpen = fence.open;
    fence.Feed(Lines[i]);
    if (wasOpen || fence.open) continue;
    if (i > 0 && i + 1 < Lines.size() && IsBlank(Lines[i])) return true;
  }
  return false;
}

bool FenceOpen(const TLines& Lines) {
  FenceState fence;
  for (std::string_view l : Lines) fence.Feed(l);
  return fence.open;
}

TMarkdown::TMarkdown(TDrimMarkdownOptions Options) : Options_(Options) {}

struct TMarkdown::TFeed {
  explicit TFeed(std::string_view Text) : lines(Text) {}
  TTextLines lines;
  TLines* table = nullptr;
  // Lines rewritten by the conversion (tabs expanded), which the table views.
  std::deque<std::string> rewritten;
  // Where the lines the definitions took start, in the order of the text.
  std::vector<size_t> taken;
  size_t nextTaken = 0;
};

TMarkdown::~TMarkdown() = default;

std::string TMarkdown::Convert(std::string_view Text) {
  TLines lines;
  Prepare(Text, lines);
  std::string html;
  html.reserve(Text.size() + Text.size() / 2);
  BlocksTo(html, lines, false);
  html += FootnoteSection();
  return html;
}

void TMarkdown::Prepare(std::string_view Text, TLines& Lines) {
  Feed_ = std::make_unique<TFeed>(Text);
  Lines.clear();
  Feed_->table = &Lines;
  ReadDefinitions(Text, Feed_->taken);
}

bool TMarkdown::MoreLines(const TLines& Lines, size_t J) const {
  if (J < Lines.size()) return true;
  if (!Feed_ || &Lines != Feed_->table) return false;
  TFeed& f = *Feed_;
  TLines& table = *f.table;
  std::string scratch;
  while (table.size() <= J && !f.lines.Done()) {
    const size_t start = f.lines.Start();
    bool expanded;
    std::string_view line = f.lines.Take(scratch, expanded);
    if (f.nextTaken < f.taken.size() && f.taken[f.nextTaken] == start) {
      ++f.nextTaken;
      line = {};
    } else if (expanded) {
      line = f.rewritten.emplace_back(std::move(scratch));
    }
    table.push_back(line);
  }
  return J < table.size();
}

size_t TMarkdown::BytesRead() const {
  return Feed_ ? Feed_->lines.Start() : 0;
}

void TMarkdown::ReadDefinitions(std::string_view Text, std::vector<size_t>& Taken) {
  // Only a line holding "]:" defines, and only one with a run of fence bytes
  // opens a fence, which hides the definitions in it: the lines between such
  // lines are passed at memchr's pace, and the text after its last "]:" is
  // not read at all.
  TTextLines cur(Text);
  bool canStart = true;
  std::string scratch, scratch2;
  bool expanded;
  size_t labelEnd = 0, backticks = 0, tildes = 0;
  bool labelEndKnown = false, backticksKnown = false, tildesKnown = false;
  // The next of each kind is looked for again only once passed.
  const auto nextOf = [&](size_t& At, bool& Known, auto&& Find) {
    if (!Known || (At != std::string_view::npos && At < cur.Start())) {
      At = Find(cur.Start());
      Known = true;
    }
    return At;
  };
  const auto nextRun = [&] {
    return std::min(
        nextOf(backticks, backticksKnown,
               [&](size_t From) { return Text.find(kBacktickRun, From); }),
        nextOf(tildes, tildesKnown, [&](size_t From) { return Text.find(kTildeRun, From); }));
  };
  while (!cur.Done()) {
    if (nextOf(labelEnd, labelEndKnown, [&](size_t From) { return Text.find(kLabelEnd, From); }) ==
        std::string_view::npos)
      break;
    const int passed = cur.SkipTo(std::min(labelEnd, nextRun()));
    if (passed >= 0) canStart = passed == 1;
    const size_t lineStart = cur.Start();
    const std::string_view L = cur.Take(scratch, expanded);
    ContainerFence cf;
    if (HasFenceRun(L) && FindContainerFence(L, cf)) {
      if (cf.quotes == 0 && cf.contentCol == 0) {
        // A fence of the top level holds every line up to the one that
        // closes it, which holds a run of its byte; one never closed holds
        // all the rest.
        for (;;) {
          const size_t run = nextRun();
          if (run == std::string_view::npos) return;
          cur.SkipTo(run);
          bool closes;
          InsideContainerFence(cur.Take(scratch2, expanded), cf, closes);
          if (closes) break;
        }
        canStart = false;
        continue;
      }
      while (!cur.Done()) {
        const TTextLines back = cur;
        bool closes;
        if (!InsideContainerFence(cur.Take(scratch2, expanded), cf, closes)) {
          cur = back;
          break;
        }
        if (closes) break;
      }
      canStart = false;
      continue;
    }
    std::string_view t;
    // Only a line that starts with "[" defines.
    if (LeadSpaces(L) <= 3 && !(t = TrimLow(L)).empty() && t[0] == '[') {
      // Footnote definition.
      if (t.size() > 1 && t[1] == '^') {
        size_t p = t.find("]:");
        if (p != std::string_view::npos && p >= 3) {
          std::string_view label = t.substr(2, p - 2);
          std::string norm = NormalLabel(label);
          if (label.find(']') == std::string_view::npos && norm.find(' ') == std::string::npos) {
            std::string text(TrimLeadBlanks(t.substr(p + 2)));
            Taken.push_back(lineStart);
            while (!cur.Done()) {
              const TTextLines back = cur;
              const std::string_view line = cur.Take(scratch2, expanded);
              if (!IsBlank(line)) {
                if (LeadSpaces(line) < 4 &&
                    (TrimLow(line).starts_with("[^") || StartsBlock(line))) {
                  cur = back;
                  break;
                }
                text += '\n';
                text += Unindent(line, 4);
                Taken.push_back(back.Start());
                continue;
              }
              // Blank lines belong to the note when an indented line follows them.
              const size_t blanksFrom = Taken.size();
              Taken.push_back(back.Start());
              for (TTextLines peek = cur; !peek.Done();) {
                const size_t start = peek.Start();
                if (!IsBlank(peek.Take(scratch2, expanded))) break;
                Taken.push_back(start);
                cur = peek;
              }
              bool more = !cur.Done();
              if (more) {
                TTextLines peek = cur;
                more = LeadSpaces(peek.Take(scratch2, expanded)) >= 4;
              }
              if (!more) {
                Taken.resize(blanksFrom);
                cur = back;
                break;
              }
              text.append(Taken.size() - blanksFrom, '\n');
            }
            Notes_.try_emplace(norm, std::move(text));
            canStart = true;
            continue;
          }
        }
      }
      // Reference definition.
      if (canStart) {
        size_t p = t.find("]:");
        if (p != std::string_view::npos && p >= 2) {
          std::string_view label = t.substr(1, p - 1);
          if (label.find(']') == std::string_view::npos) {
            std::string_view rest = TrimLow(t.substr(p + 2));
            std::string_view dest;
            bool ok = true;
            if (!rest.empty() && rest[0] == '<') {
              size_t gt = rest.find('>');
              if (gt == std::string_view::npos) {
                ok = false;
              } else {
                dest = rest.substr(1, gt - 1);
                rest = TrimLow(rest.substr(gt + 1));
              }
            } else {
              size_t e = 0;
              while (e < rest.size() && !IsSpace(rest[e])) ++e;
              dest = rest.substr(0, e);
              rest = TrimLow(rest.substr(e));
            }
            std::string_view title;
            if (ok && rest.size() > 1) {
              char open = rest[0];
              char close = open == '(' ? ')' : open;
              if ((open == '"' || open == '\'' || open == '(') && rest.back() == close) {
                title = rest.substr(1, rest.size() - 2);
                rest = {};
              }
            }
            std::string norm = NormalLabel(label);
            if (ok && !norm.empty() && !dest.empty() && rest.empty()) {
              MaxLabel_ = std::max(MaxLabel_, norm.size());
              Links_.try_emplace(norm, TLinkDef{std::string(dest), std::string(title)});
              Taken.push_back(lineStart);
              continue;
            }
          }
        }
      }
    }
    canStart = IsBlank(L);
  }
}

bool TMarkdown::Lookup(std::string_view Label, std::string& URL, std::string& Title) const {
  URL.clear();
  Title.clear();
  if (Links_.empty()) return false;
  // A label longer than every defined one cannot match; stop normalising early so a
  // long bracketed text costs no more than the longest label.
  std::string norm;
  bool pendingBlank = false;
  for (char c : Label) {
    if (IsSpace(c)) {
      pendingBlank = !norm.empty();
      continue;
    }
    if (pendingBlank) norm += ' ';
    pendingBlank = false;
    norm += pas::lowCase(c);
    if (norm.size() > MaxLabel_) return false;
  }
  if (norm.empty()) return false;
  auto it = Links_.find(norm);
  if (it == Links_.end()) return false;
  URL = it->second.URL;
  Title = it->second.Title;
  return true;
}

bool TMarkdown::StartsBlock(std::string_view Line) const {
  char c;
  int32_t n, indent, level;
  std::string info, text;
  std::string_view rest;
  if (IsFence(Line, c, n, indent, info) || IsHeading(Line, level, text) || IsRule(Line) ||
      IsQuote(Line, rest) || IsCommentStart(Line))
    return true;
  TListMark m;
  if (IsListItem(Line, m) && !m.Empty && (!m.Ordered || m.Start == 1)) return true;
  return Options_.Has(TDrimMarkdownOption::dmoRawHTML) && IsHtmlStart(Line);
}

bool TMarkdown::IsTable(const TLines& Lines, size_t I, std::vector<std::string>& Aligns) const {
  Aligns.clear();
  if (!MoreLines(Lines, I + 1)) return false;
  const std::string_view line = Lines[I];
  if (line.find('|') == std::string_view::npos || LeadSpaces(line) > 3) return false;
  if (!IsDelimiterRow(Lines[I + 1], Aligns)) return false;
  std::vector<std::string> cells;
  SplitCells(line, cells);
  return cells.size() == Aligns.size();
}

void TMarkdown::HeadingTo(std::string& Out, int32_t Level, std::string_view Text) {
  std::string plain;
  plain.reserve(Text.size());
  for (char c : Text)
    if (c != '`' && c != '*' && c != '~') plain += c;
  const std::string slug = MarkdownSlug(plain);
  std::string id = slug;
  if (Slugs_.count(id)) {
    // Ids are never given back, so suffixes below the last one handed out for
    // this slug are known to be taken.
    int& next = SlugNext_[slug];
    if (next < 1) next = 1;
    do id = slug + "-" + std::to_string(next++);
    while (Slugs_.count(id));
  }
  Slugs_.insert(id);
  const char n = static_cast<char>('0' + Level);
  Out += "<h";
  Out += n;
  Out += " id=\"";
  AppendEscaped(Out, id);
  Out += "\">";
  InlineTo(Out, Text, true);
  Out += "</h";
  Out += n;
  Out += ">\n";
}

// ---- the block kinds, each from its first line to the line after it

size_t TMarkdown::IndentedCode(const TLines& Lines, size_t i, std::string& out) {
  size_t j = i;
  size_t last = i;
  while (MoreLines(Lines, j) && (IsBlank(Lines[j]) || LeadSpaces(Lines[j]) >= 4)) {
    if (!IsBlank(Lines[j])) last = j;
    ++j;
  }
  out += "<pre><code>";
  for (size_t k = i; k <= last; ++k) {
    AppendEscaped(out, UnindentView(Lines[k], 4));
    out += '\n';
  }
  out += "</code></pre>\n";
  return last + 1;
}

size_t TMarkdown::FencedCode(const TLines& Lines, size_t i, char fc, int32_t fn, int32_t findent,
                             const std::string& info, std::string& out) {
  if (info.empty()) {
    out += "<pre><code>";
  } else {
    out += "<pre><code class=\"language-";
    AppendEscaped(out, info);
    out += "\">";
  }
  size_t j = i + 1;
  while (MoreLines(Lines, j) && !IsFenceEnd(Lines[j], fc, fn)) {
    AppendEscaped(out, UnindentView(Lines[j], findent));
    out += '\n';
    ++j;
  }
  out += "</code></pre>\n";
  return MoreLines(Lines, j) ? j + 1 : j;
}

// An HTML comment is dropped with the lines it spans.
size_t TMarkdown::SkipComment(const TLines& Lines, size_t i) {
  size_t open = Lines[i].find("<!--");
  size_t j = i;
  if (Lines[i].find("-->", open + 4) == std::string_view::npos) {
    ++j;
    while (MoreLines(Lines, j) && Lines[j].find("-->") == std::string_view::npos) ++j;
  }
  return j + 1;
}

// A block quote, a GitHub alert when its first line names one.
size_t TMarkdown::Quote(const TLines& Lines, size_t i, std::string& out) {
  TLines sub;
  FenceState fence;
  size_t j = i;
  while (MoreLines(Lines, j)) {
    const std::string_view line = Lines[j];
    std::string_view r;
    if (IsQuote(line, r)) {
      fence.Feed(r);
      sub.push_back(r);
      ++j;
      continue;
    }
    if (IsBlank(line) || sub.empty() || IsBlank(sub.back()) || StartsBlock(line) || fence.open)
      break;
    fence.Feed(line);
    sub.push_back(line);
    ++j;
  }
  static const char* const kAlerts[] = {"NOTE", "TIP", "IMPORTANT", "WARNING", "CAUTION"};
  std::string kind;
  if (!sub.empty()) {
    std::string first(TrimLow(sub[0]));
    for (char& c : first) c = pas::upCase(c);
    for (const char* a : kAlerts)
      if (first == std::string("[!") + a + "]") kind = a;
  }
  ++BlockDepth_;
  if (!kind.empty()) {
    sub.erase(sub.begin());
    std::string lower = pas::lowerCase(kind);
    std::string title = kind.substr(0, 1) + lower.substr(1);
    out += "<blockquote class=\"markdown-alert markdown-alert-" + lower +
           "\">\n<p class=\"markdown-alert-title\"><strong>" + title + "</strong></p>\n";
  } else {
    out += "<blockquote>\n";
  }
  BlocksTo(out, sub, false);
  out += "</blockquote>\n";
  --BlockDepth_;
  return j;
}

// A list: its items with their continuation lines, loose or tight, with
// task-list boxes.
size_t TMarkdown::List(const TLines& Lines, size_t i, TListMark m, std::string& out) {
  size_t next = i;
  struct Item {
    TLines lines;
    int task = 0;  // 0 none, 1 open, 2 ticked
  };
  std::vector<Item> items;
  bool loose = false;
  size_t cur = i;
  for (;;) {
    const std::string_view first = Lines[cur];
    Item item;
    item.lines.push_back(first.size() > static_cast<size_t>(m.Indent)
                             ? first.substr(static_cast<size_t>(m.Indent))
                             : std::string_view());
    FenceState fence;
    fence.Feed(item.lines.back());
    size_t j = cur + 1;
    while (MoreLines(Lines, j)) {
      const std::string_view line = Lines[j];
      if (IsBlank(line)) {
        item.lines.emplace_back();
        fence.Feed(item.lines.back());
        ++j;
        continue;
      }
      if (LeadSpaces(line) >= m.Indent) {
        item.lines.push_back(line.substr(static_cast<size_t>(m.Indent)));
        fence.Feed(item.lines.back());
        ++j;
        continue;
      }
      TListMark any;
      if (IsBlank(item.lines.back()) || StartsBlock(line) || IsListItem(line, any) || fence.open)
        break;
      item.lines.emplace_back(TrimLeadBlanks(line));
      fence.Feed(item.lines.back());
      ++j;
    }
    bool trailingBlank = false;
    while (item.lines.size() > 1 && IsBlank(item.lines.back())) {
      item.lines.pop_back();
      trailingBlank = true;
    }
    if (item.lines.size() > 1 && IsBlank(item.lines.front())) item.lines.erase(item.lines.begin());
    if (HasBlankBetween(item.lines)) loose = true;
    std::string_view& head = item.lines.front();
    if (head.size() > 2 && head[0] == '[' && (head[1] == ' ' || head[1] == 'x' || head[1] == 'X') &&
        head[2] == ']' && (head.size() == 3 || head[3] == ' ')) {
      item.task = head[1] == ' ' ? 1 : 2;
      head.remove_prefix(std::min<size_t>(4, head.size()));
    }
    items.push_back(std::move(item));
    TListMark m2;
    if (MoreLines(Lines, j) && !IsRule(Lines[j]) && IsListItem(Lines[j], m2) &&
        m2.Ordered == m.Ordered && m2.Delimiter == m.Delimiter) {
      if (trailingBlank) loose = true;
      cur = j;
      m.Indent = m2.Indent;
      m.Empty = m2.Empty;
      continue;
    }
    next = j;
    break;
  }
  if (!m.Ordered)
    out += "<ul>\n";
  else if (m.Start == 1)
    out += "<ol>\n";
  else
    out += "<ol start=\"" + std::to_string(m.Start) + "\">\n";
  ++BlockDepth_;
  for (const Item& item : items) {
    if (item.task == 0)
      out += "<li>";
    else if (item.task == 1)
      out += "<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\"> ";
    else
      out += "<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" checked=\"\"> ";
    const size_t from = out.size();
    BlocksTo(out, item.lines, !loose);
    TrimTrailingWhite(out, from);
    out += "</li>\n";
  }
  --BlockDepth_;
  out += m.Ordered ? "</ol>\n" : "</ul>\n";
  return next;
}

size_t TMarkdown::Table(const TLines& Lines, size_t i, const std::vector<std::string>& aligns,
                        std::string& out) {
  std::vector<std::string> cells;
  auto row = [&](std::string_view line, const char* tag) {
    SplitCells(line, cells);
    out += "<tr>";
    for (size_t k = 0; k < aligns.size(); ++k) {
      out += '<';
      out += tag;
      if (!aligns[k].empty()) {
        out += " align=\"";
        out += aligns[k];
        out += '"';
      }
      out += '>';
      if (k < cells.size()) InlineTo(out, cells[k], true);
      out += "</";
      out += tag;
      out += '>';
    }
    out += "</tr>";
  };
  out += "<table>\n<thead>";
  row(Lines[i], "th");
  out += "</thead>\n";
  size_t j = i + 2;
  if (MoreLines(Lines, j) && !IsBlank(Lines[j]) && !StartsBlock(Lines[j])) {
    out += "<tbody>\n";
    while (MoreLines(Lines, j) && !IsBlank(Lines[j]) && !StartsBlock(Lines[j])) {
      row(Lines[j], "td");
      out += '\n';
      ++j;
    }
    out += "</tbody>\n";
  }
  out += "</table>\n";
  return j;
}

// The block loop: paragraphs gather lines until a block of another kind
// starts.
std::string TMarkdown::Blocks(const TLines& Lines, bool Tight) {
  std::string out;
  BlocksTo(out, Lines, Tight);
  return out;
}

void TMarkdown::BlocksTo(std::string& out, const TLines& Lines, bool Tight) {
  size_t i = 0;
  BlocksFrom(out, Lines, Tight, i, SIZE_MAX);
}

bool TMarkdown::BlocksFrom(std::string& out, const TLines& Lines, bool Tight, size_t& i,
                           size_t StopAt) {
  auto emit = [&out](std::string_view s) { Emit(out, s); };
  std::vector<std::string_view> para;
  std::string paraText;
  auto flushPara = [&]() {
    if (para.empty()) return;
    paraText.clear();
    for (size_t k = 0; k < para.size(); ++k) {
      if (k) paraText += '\n';
      paraText.append(TrimLeadBlanks(para[k]));
    }
    TrimTrailingWhite(paraText);
    para.clear();
    if (!Tight) out += "<p>";
    InlineTo(out, paraText, true);
    out += Tight ? "\n" : "</p>\n";
  };

  const bool nestingAllowed = BlockDepth_ < kMaxBlockDepth;
  while (MoreLines(Lines, i)) {
    // Nothing pending: the loop resumed here goes on exactly as it would have.
    if (out.size() >= StopAt && para.empty()) return false;
    const std::string_view L = Lines[i];
    if (IsBlank(L)) {
      flushPara();
      ++i;
      continue;
    }
    if (LeadSpaces(L) >= 4) {
      if (!para.empty()) {
        para.push_back(L);
        ++i;
        continue;
      }
      i = IndentedCode(Lines, i, out);
      continue;
    }

    char fc;
    int32_t fn, findent, level;
    std::string info, text;
    std::string_view rest;
    TListMark m;
    std::vector<std::string> aligns;

    if (IsFence(L, fc, fn, findent, info)) {
      flushPara();
      i = FencedCode(Lines, i, fc, fn, findent, info, out);
      continue;
    }
    if (IsCommentStart(L)) {
      flushPara();
      i = SkipComment(Lines, i);
      continue;
    }
    if (IsHeading(L, level, text)) {
      flushPara();
      HeadingTo(out, level, text);
      ++i;
      continue;
    }
    if (!para.empty() && UnderlineLevel(L) > 0) {
      std::string joined;
      for (size_t k = 0; k < para.size(); ++k) {
        if (k) joined += ' ';
        joined.append(TrimLow(para[k]));
      }
      para.clear();
      HeadingTo(out, UnderlineLevel(L), joined);
      ++i;
      continue;
    }
    if (IsRule(L)) {
      flushPara();
      emit("<hr>");
      ++i;
      continue;
    }
    if (nestingAllowed && IsQuote(L, rest)) {
      flushPara();
      i = Quote(Lines, i, out);
      continue;
    }
    if (nestingAllowed && IsListItem(L, m) &&
        (para.empty() || (!m.Empty && (!m.Ordered || m.Start == 1)))) {
      flushPara();
      i = List(Lines, i, m, out);
      continue;
    }
    if (IsTable(Lines, i, aligns)) {
      flushPara();
      i = Table(Lines, i, aligns, out);
      continue;
    }
    if (Options_.Has(TDrimMarkdownOption::dmoRawHTML) && para.empty() && IsHtmlStart(L)) {
      size_t j = i;
      while (MoreLines(Lines, j) && !IsBlank(Lines[j])) emit(Lines[j++]);
      i = j;
      continue;
    }
    para.push_back(L);
    ++i;
  }
  flushPara();
  return true;
}

}  // namespace DrimMarkdown

std::string MarkdownToHTML(std::string_view Text, TDrimMarkdownOptions Options) {
  // Bad Markdown never throws; an exhausted allocator does, and the caller decides
  // what a page shows then (the converter is freed on the way out).
  DrimMarkdown::TMarkdown md(Options);
  return md.Convert(Text);
}

TDrimMarkdownParts::TDrimMarkdownParts(std::string_view Text, TDrimMarkdownOptions Options)
    : Md_(std::make_unique<DrimMarkdown::TMarkdown>(Options)), Bytes_(Text.size()) {
  Md_->Prepare(Text, Lines_);
}

TDrimMarkdownParts::~TDrimMarkdownParts() = default;

size_t TDrimMarkdownParts::BytesRead() const {
  return Md_->BytesRead();
}

bool TDrimMarkdownParts::ConvertUntil(std::string& Out, size_t Bytes) {
  if (Done_) return true;
  const size_t stop =
      Bytes >= SIZE_MAX - Out.size() ? SIZE_MAX : Out.size() + std::max<size_t>(Bytes, 1);
  if (!Md_->BlocksFrom(Out, Lines_, false, Next_, stop)) return false;
  Out += Md_->FootnoteSection();
  Done_ = true;
  return true;
}
