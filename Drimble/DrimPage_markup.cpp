// From boxes to markup: the page draws a CSS-styled document with the memo
// markup painter, so every run box's inline content is translated into the few
// tags that language knows (fonts, pills, spacers, links, tips, pictures).
// One build state is shared by the pieces of one translation; nested elements
// recurse only as deep as the inline content of one run.
#include <algorithm>
#include <cmath>
#include <memory>

#include "Drimble/DrimCode.h"
#include "Drimble/DrimPage.h"
#include "base/AsciiChars.h"
#include "base/Unicode.h"
#include "base/pasFormat.h"
#include "base/pasStrings.h"

namespace {

bool IsElementNode(const TDrimNode* N, std::string_view Name) {
  return N && N->Kind == dnkElement && N->Name == Name;
}

std::string Attr(const char* Name, const std::string& Value) {
  return std::string(" ") + Name + "=\"" + Value + "\"";
}

// A missing style counts as fully opaque, so callers may pass null here; RoundPx below needs a
// real style.
double Opacity(const TDrimStyle* S) {
  return S ? CssFloat(S->Value("opacity"), 1) : 1;
}

int32_t RoundPx(const TDrimStyle* S, std::string_view Name) {
  return DrimPxToInt(S->Px(Name, 0, 0));
}

bool Contains(const std::string& S, std::string_view Part) {
  return S.find(Part) != std::string::npos;
}

// Counts the bytes that are not UTF-8 continuation bytes, so a two-byte "é" is one column. Words
// needs this to place its tab stops.
int32_t CodePoints(std::string_view S) {
  int32_t n = 0;
  for (char c : S) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool IsIdentChar(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '_';
}

// The text a "content" value generates: strings with their escapes, quotes,
// and attribute values; counters and other identifiers give nothing.
std::string ContentText(const std::string& C, const TDrimNode* Node) {
  std::string out;
  size_t i = 0;
  while (i < C.size()) {
    const char c = C[i];
    if (c == '"' || c == '\'') {
      ++i;
      while (i < C.size() && C[i] != c) {
        // A backslash takes up to six hex digits as one code point; before anything else it copies
        // the next character as it stands, so an escaped quote does not end the string.
        if (C[i] == '\\' && i + 1 < C.size()) {
          ++i;
          size_t digits = 0;
          uint32_t cp = 0;
          while (digits < 6 && i < C.size() && ascii::isHexDigit(C[i])) {
            cp = cp * 16 + static_cast<uint32_t>(ascii::hexValue(C[i]));
            ++i, ++digits;
          }
          if (digits > 0) {
            // A null, a surrogate or a value past Unicode is the replacement character.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            uni::AppendUtf8(out, cp);
            // One blank after a hex escape belongs to the escape and is swallowed: "\41 B" gives
            // "AB".
            if (i < C.size() && C[i] == ' ') ++i;
          } else {
            out.push_back(C[i++]);
          }
          continue;
        }
        out.push_back(C[i++]);
      }
      // For an unclosed string this steps one past the end, which the loop conditions accept
      // because they test with less-than.
      ++i;  // the closing quote
      continue;
    }
    if (!IsIdentChar(c)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < C.size() && IsIdentChar(C[end])) ++end;
    const std::string word = pas::lowerCase(C.substr(i, end - i));
    i = end;
    if (word == "open-quote") {
      out += "\xE2\x80\x9C";
    } else if (word == "close-quote") {
      out += "\xE2\x80\x9D";
    } else if (i < C.size() && C[i] == '(') {
      // A function: attr() gives its attribute; an unclosed one ends the value.
      const size_t close = C.find(')', i);
      // The whole function is skipped up to its first closing parenthesis, so a quoted string
      // among the arguments of a counter never reaches the output. Without that parenthesis, stop
      // is the size of the value and the outer loop ends.
      const size_t stop = close == std::string::npos ? C.size() : close;
      if (word == "attr" && Node)
        out += Node->GetAttribute(pas::trim(C.substr(i + 1, stop - i - 1)));
      i = stop == C.size() ? stop : stop + 1;
    }
  }
  return out;
}

// Links without a target or a title are the rule; a list of nothing but
// blank entries reads as no list at all, and a block keeps none.
std::vector<std::string> UnlessAllBlank(std::vector<std::string> List) {
  // One filled entry keeps the whole list, blanks included, because an entry belongs to a link by
  // its position: "" and "_blank" must stay two entries long.
  if (std::all_of(List.begin(), List.end(), [](const std::string& S) { return S.empty(); }))
    List.clear();
  return List;
}

}  // namespace

// The address goes through unchanged otherwise; the host judges it when
// clicked.
std::string DrimHrefAttr(const std::string& S) {
  // Quotes are replaced after the escaping; the other way round, the ampersand of &quot; would
  // itself be escaped. A raw quote would end the attribute that Attr wraps around the value.
  std::string out;
  for (char c : HTMLEscape(S)) {
    if (c == '"')
      out += "&quot;";
    else
      out.push_back(c);
  }
  return out;
}

std::string FontFamilyFace(const std::string& Family) {
  // A blank family gives an empty face, which Element takes as a reason to write no face
  // attribute.
  return pas::trim(Family).empty() ? std::string() : DrimResolveFace(Family);
}

// Only a number counts as a weight; other text, like a missing style, reads as 400. Callers treat
// 600 and above as bold.
int32_t WeightOf(const TDrimStyle* Style) {
  if (!Style) return 400;
  const std::string v = pas::trim(Style->Value("font-weight"));
  return pas::strToIntDef(v, 400);
}

namespace {

// The build state of one run's translation.
class TreeTextBuild {
 public:
  TreeTextBuild(TDrimPageDocument& ADoc, TDrimPageBlock& ABlock) : Doc(ADoc), Block(ABlock) {}

  TDrimPageDocument& Doc;
  TDrimPageBlock& Block;
  // The inner markup, appended to in document order. The tags for the block as a whole are put
  // around it at the end by TreeTextMarkup.
  std::string Text;
  // In collapsing text, a blank that was read but not yet written. It is held across nodes until
  // something follows it, so runs of blanks become one and blanks at the end of the block
  // disappear.
  bool PendingSpace = false;
  // True while the current line has no content yet; collapsible blanks met in that state are
  // dropped instead of being owed.
  bool AtLineStart = true;
  // Targets and Titles grow together, one entry for each link tag, blank or not. Tips gets an
  // entry only for a filled title, and the markup refers to it by number.
  std::vector<std::string> Targets, Titles, Tips;
  // The colour that translucent colours are mixed over. TreeTextMarkup sets it before translating;
  // TreeText uses its build only to look up a style and leaves it unset.
  tk::Color Back = tk::clNone;

  void Put(std::string_view S) { Text += S; }

  TDrimStyle* StyleOf(const TDrimNode* N) const {
    return N && Doc.Styler() ? Doc.Styler()->StyleOf(N) : nullptr;
  }

  // The title is stored before its number is written, so tip numbers start at 1. TipClose repeats
  // the same test on the same node, which keeps the span balanced.
  std::string TipOpen(const TDrimNode* N) {
    const std::string title = N->GetAttribute("title");
    if (title.empty()) return std::string();
    Tips.push_back(title);
    return "<span" + Attr("tip", std::to_string(Tips.size())) + ">";
  }
  static std::string TipClose(const TDrimNode* N) {
    return N->GetAttribute("title").empty() ? std::string() : "</span>";
  }

  void OwedBlank() {
    if (PendingSpace) Put(" ");
    PendingSpace = false;
  }

  std::string Escaped(std::string_view Run, TTextTransform Transform) const {
    std::string e = HTMLEscape(Run);
    switch (Transform) {
      case TTextTransform::Uppercase:
      case TTextTransform::Lowercase:
      case TTextTransform::Capitalize:
        return Transformed(e, Transform);
      default:
        return e;
    }
  }

  // Writes text under the white-space rule of St. One branch keeps line breaks and the other
  // collapses blanks; both leave their state in PendingSpace and AtLineStart for the next node.
  void Words(const std::string& S, const TDrimStyle* St) {
    if (!St) return;
    if (IsInvisible(St->Kinds().Visibility)) return;
    const TWhiteSpace ws = St->Kinds().WhiteSpace;
    const TTextTransform tt = St->Kinds().TextTransform;
    const bool preLine = ws == TWhiteSpace::PreLine;
    // pre-line belongs here because it keeps line breaks, although its blanks still collapse.
    const bool preserve = KeepsSpaces(ws) || preLine;
    size_t i = 0;
    if (preserve) {
      int32_t column = 0;
      while (i < S.size()) {
        const char c = S[i];
        if (c == '\n') {
          Put("<br>");
          column = 0;
          PendingSpace = false;
          ++i;
        } else if (c == '\r') {
          ++i;
        } else if (c == '\t') {
          // A tab fills up to the next multiple of 8: at column 3 it writes 5 blanks, at column 8
          // it writes 8. Under pre-line it is a single blank.
          const int32_t n = preLine ? 1 : 8 - column % 8;
          Put(std::string(static_cast<size_t>(n), ' '));
          column += n;
          ++i;
        } else if (preLine && c == ' ') {
          // In this branch the flag means that a blank has already been written, not that one is
          // owed, so "a   b" under pre-line gets a single blank.
          if (!PendingSpace) Put(" ");
          PendingSpace = true;
          ++i;
        } else {
          const size_t stop = S.find_first_of(preLine ? "\t\n\r " : "\t\n\r", i);
          const size_t end = stop == std::string::npos ? S.size() : stop;
          const std::string_view run(S.data() + i, end - i);
          Put(Escaped(run, tt));
          column += CodePoints(run);
          PendingSpace = false;
          AtLineStart = false;
          i = end;
        }
      }
      AtLineStart = false;
      return;
    }
    static constexpr std::string_view kBlank = " \t\n\f\r";
    while (i < S.size()) {
      if (kBlank.find(S[i]) != std::string_view::npos) {
        // The blank is only noted here. "  a  b " at a line start becomes "a b", with one blank
        // left owed to whatever node comes next.
        if (!AtLineStart) PendingSpace = true;
        ++i;
        continue;
      }
      size_t end = i;
      while (end < S.size() && kBlank.find(S[end]) == std::string_view::npos) ++end;
      OwedBlank();
      AtLineStart = false;
      Put(Escaped(std::string_view(S.data() + i, end - i), tt));
      i = end;
    }
  }

  // Writes the text of a pseudo-element. Words applies its visibility, white-space and
  // text-transform, but no font, colour or box tags are written for it here.
  void Generated(const TDrimNode* N, const std::string& Pseudo) {
    if (!N || !Doc.Styler()) return;
    TDrimStyle* ps = Doc.Styler()->PseudoStyleOf(N, Pseudo);
    if (!ps || ps->Kinds().Display == TDisplay::None || Opacity(ps) <= 0) return;
    const std::string c = pas::trim(ps->Value("content"));
    const std::string lc = pas::lowerCase(c);
    if (c.empty() || lc == "none" || lc == "normal") return;
    const std::string out = ContentText(c, N);
    if (!out.empty()) Words(out, ps);
  }

  // Text takes the style of the element around it, passed as Context; node kinds other than text
  // and elements give nothing.
  void Node(const TDrimNode* N, const TDrimStyle* Context, const std::string& Deco) {
    if (N->Kind == dnkText)
      Words(N->Text, Context);
    else if (N->Kind == dnkElement)
      Element(N, Context, Deco);
  }

  // Writes an element as its differences from Context, which must not be null. Opening tags
  // collect in open and closing tags in close, in mirrored order, and the children go between
  // them. Deco is a copy, so a line added here reaches the children but not the siblings.
  void Element(const TDrimNode* N, const TDrimStyle* Context, std::string Deco) {
    const TDrimStyle* own = StyleOf(N);
    const TDrimStyle* St = own ? own : Context;
    if (!St || St->Kinds().Display == TDisplay::None) return;
    // Anchors are recorded before the opacity test, so a fully transparent element can still be
    // jumped to; one with display none has already returned.
    if (!N->Id().empty()) Block.SetAnchors(pas::trim(Block.Anchors() + " " + N->Id()));
    if (N->Name == "a" && N->HasAttribute("name"))
      Block.SetAnchors(pas::trim(Block.Anchors() + " " + N->GetAttribute("name")));
    if (N->Name == "script" || N->Name == "style" || N->Namespace != dnsHTML || Opacity(St) <= 0)
      return;
    if (N->Name == "br") {
      Put("<br>");
      PendingSpace = false;
      // A new line starts: blanks that open it are dropped like those of the
      // block's first line.
      AtLineStart = true;
      return;
    }
    if (N->Name == "wbr") {
      Put("<wbr>");
      return;
    }
    if (N->Name == "img") {
      // An empty result means there is no size to draw at, and the alt text takes the picture's
      // place. The picture is added to the block in either case.
      const std::string p = Doc.InlinePicture(Block, N, const_cast<TDrimStyle*>(St));
      if (!p.empty()) {
        OwedBlank();
        AtLineStart = false;
        Put(TipOpen(N) + p + TipClose(N));
      } else if (const std::string alt = N->GetAttribute("alt"); !alt.empty()) {
        Words(alt, St);
      }
      return;
    }
    if (N->Name == "input") {
      const std::string type = pas::lowerCase(N->GetAttribute("type"));
      if (type == "checkbox" || type == "radio") {
        OwedBlank();
        AtLineStart = false;
        Put(DrimCheckBoxMarkup(N->HasAttribute("checked")) + " ");
      } else if (type != "hidden") {
        // Other inputs show as plain words: their value, or the placeholder when the value is
        // empty.
        std::string v = N->GetAttribute("value");
        if (v.empty()) v = N->GetAttribute("placeholder");
        if (!v.empty()) Words(v, St);
      }
      return;
    }

    std::string open, close, attrs;
    const TVerticalAlign va = St->Kinds().VerticalAlign;
    if (va == TVerticalAlign::Sub || va == TVerticalAlign::Super) {
      const bool sub = va == TVerticalAlign::Sub;
      open += sub ? "<sub>" : "<sup>";
      // A raised or lowered element gets no size attribute, even if its font size differs from the
      // context.
      close = (sub ? "</sub>" : "</sup>") + close;
    } else if (std::fabs(St->FontSize - Context->FontSize) > 0.4) {
      // The size is a negative pixel height, as in the block's FontHeight: 13 px gives "-13". The
      // floor of 1 keeps it from becoming 0.
      attrs += Attr("size", std::to_string(-std::max(1, DrimPxToInt(St->FontSize))));
    }
    if (St->Color("color") != Context->Color("color"))
      attrs += Attr("color", ColorAttr(DrimToColor(St->Color("color"), Back)));
    if (St->Value("font-family") != Context->Value("font-family")) {
      const std::string face = FontFamilyFace(St->Value("font-family"));
      if (!face.empty()) attrs += Attr("face", face);
    }
    if (LinePixels(St) != LinePixels(Context))
      attrs += Attr("lineheight", std::to_string(LinePixels(St)));
    const uint32_t bg = St->Color("background-color");
    // The top byte of a colour is its alpha, so a fully transparent background writes nothing.
    if ((bg >> 24) > 0 && St->Kinds().MaskImage != TMaskImage::Other)
      attrs += Attr("bgcolor", ColorAttr(DrimToColor(bg, Back)));

    // A border without a line style has no width, whatever border-top-width says. The top border
    // stands for all four sides, as the markup has room for one.
    const int32_t bw = St->Kinds().BorderTopStyle == TLineStyle::None
                           ? 0
                           : BorderPx(const_cast<TDrimStyle*>(St), "border-top-width");
    // The border is counted into the padding: padding of 2 and 6 px with a 1 px border gives pad
    // "3 7". Top also serves for bottom, and left for right.
    const int32_t padT = RoundPx(St, "padding-top") + bw;
    const int32_t padL = RoundPx(St, "padding-left") + bw;
    int32_t radius = RoundPx(St, "border-top-left-radius");
    const bool isBox = IsInlineContainer(St->Kinds().Display);
    int32_t w = 0, h = 0;
    if (isBox) {
      if (St->LengthOf(lpWidth).Unit != TLengthUnit::Auto) w = RoundPx(St, "width");
      if (St->LengthOf(lpHeight).Unit != TLengthUnit::Auto) h = RoundPx(St, "height");
      // A percent radius that came out as 0 px is replaced by a value far larger than an ordinary
      // inline box, to round its ends fully.
      if (radius == 0 && Contains(St->Value("border-top-left-radius"), "%")) radius = 999;
    }
    const bool sized = isBox && (w > 0 || h > 0);
    int32_t ml = std::max(0, RoundPx(St, "margin-left"));
    int32_t mr = std::max(0, RoundPx(St, "margin-right"));
    // With no background, border or set size there is no pill to draw, so the side padding joins
    // the margin as a spacer: margin-left 4 and padding-left 6 give one spacer of 10. Padding
    // above and below is dropped.
    if ((bg >> 24) == 0 && bw < 1 && (!isBox || (w < 1 && h < 1))) {
      ml += std::max(0, RoundPx(St, "padding-left"));
      mr += std::max(0, RoundPx(St, "padding-right"));
    } else if (padT > 0 || padL > 0 || radius > 0 || sized) {
      attrs += Attr("pad", pas::format("%d %d", {padT, padL}));
      if (radius > 0) attrs += Attr("radius", std::to_string(radius));
      if (bw > 0)
        attrs += Attr("pillborder", ColorAttr(DrimToColor(St->Color("border-top-color"), Back)));
      if (isBox) {
        attrs += Attr("pillbox", "1");
        // The minimum covers the content and both sides: a width of 20 with padL 7 gives 34.
        if (w > 0) attrs += Attr("minw", std::to_string(2 * padL + w));
        if (h > 0) attrs += Attr("minh", std::to_string(2 * padT + h));
        if (St->Kinds().TextAlign == TTextAlign::Center) attrs += Attr("pillc", "1");
        if (const int32_t mt = RoundPx(St, "margin-top"); mt > 0)
          attrs += Attr("pillmt", std::to_string(mt));
        if (const int32_t mb = RoundPx(St, "margin-bottom"); mb > 0)
          attrs += Attr("pillmb", std::to_string(mb));
        // Border width and line style are written only when they differ from 1 px and solid.
        if (bw > 1) attrs += Attr("pillbw", std::to_string(bw));
        if (bw > 0 && St->Kinds().BorderTopStyle != TLineStyle::Solid)
          attrs += Attr("pillline", St->Keyword("border-top-style"));
      }
    }
    // The spacers stay outside the font tag added next, so the background does not spread over the
    // margins.
    if (ml > 0) open = "<sp" + Attr("w", std::to_string(ml)) + ">" + open;
    if (mr > 0) close += "<sp" + Attr("w", std::to_string(mr)) + ">";
    if (!attrs.empty()) {
      open += "<font" + attrs + ">";
      close = "</font>" + close;
    }
    // The tag is written only where the weight crosses from below 600 to 600 or more, so bold text
    // inside bold text adds no second one.
    if (WeightOf(St) > 599 && WeightOf(Context) < 600) {
      open += "<b>";
      close = "</b>" + close;
    }
    if (St->Kinds().FontStyle != TFontStyle::Normal &&
        Context->Kinds().FontStyle == TFontStyle::Normal) {
      open += "<i>";
      close = "</i>" + close;
    }
    const uint8_t line = St->Kinds().TextLines;
    // Deco holds the letters of the lines already drawn by an ancestor, which keeps a nested
    // underline from being opened twice.
    if ((line & tlUnderline) && !Contains(Deco, "u")) {
      open += "<u>";
      close = "</u>" + close;
      Deco += "u";
    }
    if ((line & tlLineThrough) && !Contains(Deco, "s")) {
      open += "<s>";
      close = "</s>" + close;
      Deco += "s";
    }
    // A link becomes the outermost tag, spacers included. Its title goes to Titles, not to a tip
    // span, and both lists get an entry even when blank so that they stay in step with the tags.
    if (N->Name == "a" && N->HasAttribute("href")) {
      open = "<a" + Attr("href", DrimHrefAttr(N->GetAttribute("href"))) + ">" + open;
      close += "</a>";
      Targets.push_back(N->GetAttribute("target"));
      Titles.push_back(N->GetAttribute("title"));
    } else {
      open = TipOpen(N) + open;
      close += TipClose(N);
    }
    // An owed blank goes before the opening tags, so "a <u>b</u>" does not underline the blank. An
    // element that opens nothing leaves it owed.
    if (PendingSpace && !open.empty()) OwedBlank();
    Put(open);
    const size_t mark = Text.size();
    Generated(N, "before");
    for (const TDrimNode* k = N->FirstChild; k; k = k->NextSibling) Node(k, St, Deco);
    Generated(N, "after");
    // Nothing was written since mark, so an empty box with a set size gets a zero-width space to
    // give its tags some content.
    if (sized && Text.size() == mark) Put("&#8203;");
    Put(close);
  }
};

// The colour translucent colours of the run are laid over: the nearest opaque
// background of a real box.
tk::Color BackOf(const TDrimBox* Box, tk::Color CanvasBack) {
  // Translucent backgrounds on the way up are passed over, not mixed in; the canvas colour is the
  // answer when no ancestor is opaque.
  for (const TDrimBox* b = Box; b; b = b->Parent)
    if (!b->Anonymous && b->Style && (b->Style->Color("background-color") >> 24) == 255)
      return DrimToColor(b->Style->Color("background-color"), CanvasBack);
  return CanvasBack;
}

const TDrimNode* BlockLink(const TDrimNode* Element) {
  // Finds the link that encloses the whole block, starting with the element itself. Links inside
  // the run are written by Element.
  for (const TDrimNode* n = Element; n && n->Kind == dnkElement; n = n->Parent)
    if (n->Name == "a" && n->HasAttribute("href")) return n;
  return nullptr;
}

}  // namespace

// Fills in what layout needs from the style alone and leaves the markup pending. MarkupOf builds
// it on first request, through the box pointer stored here, so the box must live until then.
void TDrimPageDocument::TreeText(TDrimBox* Box, TDrimPageBlock& ABlock) {
  // An anonymous box has no node of its own and borrows its parent's. When no element is found,
  // the block counts as a "p" without a class.
  const TDrimNode* element = Box->PseudoNode ? Box->PseudoNode : Box->Node;
  if (!element && Box->Parent) element = Box->Parent->Node;
  if (element && element->Kind != dnkElement) element = nullptr;
  const TDrimStyle* style = Box->Style;
  TreeTextBuild build(*this, ABlock);

  ABlock.FromTree = true;
  ABlock.Box = Box;
  ABlock.FoldIndex = -1;
  ABlock.TagName = element ? element->Name : std::string("p");
  ABlock.SetCssClass(element ? element->GetAttribute("class") : std::string());
  ABlock.BackColor = tk::clNone;
  ABlock.Bold = false;
  ABlock.Indent = ABlock.Padding = ABlock.MarginTop = ABlock.MarginBottom = 0;
  if (!style) style = build.StyleOf(element);
  if (!style) return;
  ABlock.FontHeight = -std::max(1, DrimPxToInt(style->FontSize));
  ABlock.SetFontFace(FontFamilyFace(style->Value("font-family")));
  ABlock.LineHeight = std::max(0, LinePixels(style));
  const TWhiteSpace ws = style->Kinds().WhiteSpace;
  ABlock.NoWrap = ws == TWhiteSpace::Pre || ws == TWhiteSpace::Nowrap;
  ABlock.PreserveSpaces = KeepsSpaces(ws);
  // An ellipsis needs a line that does not wrap and an overflow that is cut off, as in CSS.
  ABlock.Ellipsis = ABlock.NoWrap && style->Kinds().TextOverflow == TTextOverflow::Ellipsis &&
                    style->Kinds().OverflowX != TOverflow::Visible;
  // An outside marker is kept apart from the text; an inside one is written at the start of the
  // markup by TreeTextMarkup.
  if (!Box->Marker.empty() && !Box->MarkerInside) ABlock.SetMarker(Box->Marker);
  // Only the box of the pre itself carries the code; anonymous and generated boxes within it do
  // not.
  if (IsElementNode(element, "pre") && element == Box->Node && !Box->PseudoNode) {
    ABlock.SetCode(pas::trimRight(element->GetTextContent()));
    ABlock.SetLanguage(DrimCodeLanguage(element->GetAttribute("class")));
    const TDrimNode* first = element->FirstElementChild();
    if (ABlock.Language().empty() && IsElementNode(first, "code"))
      ABlock.SetLanguage(DrimCodeLanguage(first->GetAttribute("class")));
  }
  ABlock.Markup.clear();
  ABlock.MarkupPending = true;
}

const std::string& TDrimPageDocument::MarkupOf(TDrimPageBlock& ABlock) {
  if (ABlock.MarkupPending) {
    // Cleared before the build, so a block that ends up with empty markup is not translated again
    // at each request.
    ABlock.MarkupPending = false;
    TreeTextMarkup(ABlock);
    CountMarkup(ABlock.Markup.size());
  }
  return ABlock.Markup;
}

void TDrimPageDocument::TreeTextMarkup(TDrimPageBlock& ABlock) {
  TDrimBox* Box = ABlock.Box;
  if (!Box) return;
  const TDrimNode* element = Box->PseudoNode ? Box->PseudoNode : Box->Node;
  if (!element && Box->Parent) element = Box->Parent->Node;
  if (element && element->Kind != dnkElement) element = nullptr;
  const TDrimStyle* style = Box->Style;
  TreeTextBuild build(*this, ABlock);
  build.Back = BackOf(Box, Page_.CanvasBack());
  if (!style) style = build.StyleOf(element);
  if (!style) return;
  // The colours come with the markup: only a painted or measured block needs them.
  ABlock.TextColor = DrimToColor(style->Color("color"), build.Back);
  if (IsElementNode(element, "pre") && element == Box->Node && !Box->PseudoNode &&
      (style->Color("background-color") >> 24) != 0)
    ABlock.BackColor = build.Back;
  if (!Box->Marker.empty() && Box->MarkerInside) build.Put(HTMLEscape(Box->Marker) + " ");

  // Block-level decoration, up to the first float or absolute box.
  std::string deco;
  // The climb tests for a float or absolute box last, so the box that stops it still adds its own
  // lines.
  for (const TDrimNode* n = element; n && n->Kind == dnkElement; n = n->Parent) {
    const TDrimStyle* s = build.StyleOf(n);
    if (!s) break;
    const uint8_t line = s->Kinds().TextLines;
    if ((line & tlUnderline) && !Contains(deco, "u")) deco += "u";
    if ((line & tlLineThrough) && !Contains(deco, "s")) deco += "s";
    if (s->Kinds().Float != TFloat::None || s->Kinds().Position == TPosition::Absolute) break;
  }

  bool visible = true;
  // Zero opacity on an ancestor hides the whole run. The text then stays empty unless an inside
  // marker was written.
  for (const TDrimBox* b = Box; b && visible; b = b->Parent)
    if (!b->Anonymous && Opacity(b->Style) <= 0) visible = false;
  const bool pseudoBox = Box->PseudoNode != nullptr;
  if (visible) {
    if (pseudoBox)
      build.Generated(Box->PseudoNode, Box->PseudoName);
    else if (Box->HasBefore && element)
      build.Generated(element, "before");
    for (const TDrimNode* n : Box->Nodes) {
      // Each node is read against its real parent's style, since a run can hold nodes from below
      // the box's own element; the box style is the fallback.
      const TDrimStyle* ps = n->Parent ? build.StyleOf(n->Parent) : nullptr;
      if (n->Kind == dnkText)
        build.Words(n->Text, ps ? ps : style);
      else if (n->Kind == dnkElement)
        build.Element(n, ps ? ps : style, deco);
    }
    if (!pseudoBox && Box->HasAfter && element) build.Generated(element, "after");
  }

  std::string open, close;
  // The alignment tag has no closing tag and must stay first in the markup: TextWidths strips it
  // only from the very front before measuring.
  switch (style->Kinds().TextAlign) {
    case TTextAlign::Center:
    case TTextAlign::WebkitCenter:
      open = "<center>";
      break;
    case TTextAlign::Right:
    case TTextAlign::End:
    case TTextAlign::WebkitRight:
      open = "<right>";
      break;
    default:
      break;
  }
  if (WeightOf(style) > 599) open += "<b>", close = "</b>" + close;
  if (style->Kinds().FontStyle != TFontStyle::Normal) open += "<i>", close = "</i>" + close;
  if (Contains(deco, "u")) open += "<u>", close = "</u>" + close;
  if (Contains(deco, "s")) open += "<s>", close = "</s>" + close;
  if (const TDrimNode* a = BlockLink(element)) {
    open += "<a" + Attr("href", DrimHrefAttr(a->GetAttribute("href"))) + ">";
    close = "</a>" + close;
    // The block's link tag precedes those in the text, so its entries go to the front of both
    // lists to keep positions and tags matched.
    build.Targets.insert(build.Targets.begin(), a->GetAttribute("target"));
    build.Titles.insert(build.Titles.begin(), a->GetAttribute("title"));
  }
  // Sized once: a block keeps its markup for its life.
  ABlock.Markup.clear();
  // A run without text gets no wrapping tags either, because TextHeight gives zero text height
  // only to empty markup.
  if (!build.Text.empty()) {
    ABlock.Markup.reserve(open.size() + build.Text.size() + close.size());
    ABlock.Markup.append(open).append(build.Text).append(close);
  }
  ABlock.SetTargets(UnlessAllBlank(std::move(build.Targets)));
  ABlock.SetTitles(UnlessAllBlank(std::move(build.Titles)));
  ABlock.SetTips(std::move(build.Tips));

  if (IsElementNode(element, "pre") && element == Box->Node && !pseudoBox) {
    const TDrimNode* first = element->FirstElementChild();
    // Coloured code replaces the whole markup, wrapping tags included, but only when the code
    // element holds no elements whose markup would be lost. An empty result keeps the plain text.
    if (IsElementNode(first, "code") && !first->FirstElementChild()) {
      std::string coloured = Code_.Markup(ABlock.Code(), ABlock.Language());
      if (!coloured.empty()) ABlock.Markup = std::move(coloured);
    }
  }
}

// Loads the picture through a temporary block, adds it to ABlock's pictures and returns the tag
// that refers to it, or an empty string when no size can be found.
std::string TDrimPageDocument::InlinePicture(TDrimPageBlock& ABlock, const TDrimNode* Node,
                                             TDrimStyle* Style) {
  TDrimPageBlock temp;
  temp.SetPictureURL(ResolveURL(Node->GetAttribute("src")));
  if (!temp.PictureURL().empty()) LoadPicture(temp);
  const bool has = !temp.Picture().isNull();
  // Natural sizes follow the page zoom: 200 px at 150 percent gives 300.
  const int32_t nw = has ? DrimPxToInt(temp.Picture().width() * Page_.Zoom() / 100.0) : 0;
  const int32_t nh = has ? DrimPxToInt(temp.Picture().height() * Page_.Zoom() / 100.0) : 0;
  const auto given = [&](TLengthProp Prop, std::string_view Name) {
    const TStyleLength& L = Style->LengthOf(Prop);
    // -1 marks a side the style leaves open, which keeps it apart from a given width of 0.
    return !L.AutoOrEmpty() && !L.OfBase ? RoundPx(Style, Name) : -1;
  };
  int32_t w = given(lpWidth, "width"), h = given(lpHeight, "height");
  // One given side sets the other by the natural ratio: a 200 by 100 picture at width 50 gets
  // height 25. Without a loaded picture that other side is 0 and no tag results, while two given
  // sides still reserve their room.
  if (w < 0 && h < 0) {
    w = nw;
    h = nh;
  } else if (w < 0) {
    w = nh > 0 ? DrimPxToInt(static_cast<double>(h) * nw / nh) : 0;
  } else if (h < 0) {
    h = nw > 0 ? DrimPxToInt(static_cast<double>(w) * nh / nw) : 0;
  }
  TDrimRenderPicture entry;
  entry.Name = temp.PictureURL();
  if (has) entry.Picture = std::make_shared<const QImage>(temp.Picture());
  // The entry is added before the size test, so it stays even when no tag is returned. The tag's
  // pic number is its index, counted from 0.
  ABlock.EditPictures().push_back(std::move(entry));
  if (w <= 0 || h <= 0) return std::string();
  std::string tag = "<img" + Attr("src", "-1") +
                    Attr("pic", std::to_string(ABlock.Pictures().size() - 1)) +
                    Attr("width", std::to_string(w)) + Attr("height", std::to_string(h));
  if (Style->Kinds().VerticalAlign == TVerticalAlign::Middle)
    tag += Attr("style", "vertical-align: middle");
  return tag + ">";
}
