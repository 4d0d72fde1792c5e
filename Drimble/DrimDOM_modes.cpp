// The insertion modes: what the tree builder does with each token in each
// mode, as browsers do it (scripting off, no fragment case, no limited quirks).
#include <cstring>
#include <unordered_set>

#include "Drimble/DrimDOM_parser.h"
#include "base/pasStrings.h"

namespace drimdom {

namespace {

// Each token becomes tree changes here: ProcessInMode passes it to the handler of the current
// Mode, which inserts or pops nodes, may switch Mode, and sets Reprocess when the same token must
// be handled again. Handlers lean on one another: rows and table sections fall back to InTable,
// cells and captions to InBody, and InTable to InBody with foster parenting on. They share the
// open-element Stack, the Formatting list, whose null entries act as barriers, the HeadElement and
// FormElement pointers, and flags such as FramesetOk and SkipNewline. Text already used is erased
// from the token before a second pass.
constexpr const char* kSpaces = "\t\n\f\r ";

// Names outside the tag table all share tgNone, so that value is ruled out before the set is
// asked.
bool isStart(const TToken& t, const TTagSet& set) {
  return t.Kind == tkStartTag && t.Tag != tgNone && set.Has(static_cast<TTag>(t.Tag));
}
bool isStart(const TToken& t, TTag tag) {
  return t.Kind == tkStartTag && t.Tag == tag;
}
bool isEnd(const TToken& t, const TTagSet& set) {
  return t.Kind == tkEndTag && t.Tag != tgNone && set.Has(static_cast<TTag>(t.Tag));
}
bool isEnd(const TToken& t, TTag tag) {
  return t.Kind == tkEndTag && t.Tag == tag;
}

// An empty string counts as all space, since no other character is found in it.
bool allSpace(std::string_view s) {
  return s.find_first_not_of(kSpaces) == std::string::npos;
}

// For text that is all white space this is the whole size, which callers compare with the data
// size to see that nothing is left. "\n  x" gives 3.
size_t leadingSpace(std::string_view s) {
  size_t n = s.find_first_not_of(kSpaces);
  return n == std::string::npos ? s.size() : n;
}

// Null is allowed and gives false. The namespace test keeps an SVG or MathML element with the same
// tag value from passing for the HTML one.
bool isHtmlNode(const TDrimNode* n, TTag tag) {
  return n && n->Namespace == dnsHTML && n->Tag == tag;
}

// Only a is lowered, so b must be passed in lower case: "HIDDEN" matches "hidden", but nothing
// would match a b of "Hidden".
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    x = pas::lowCase(x);
    if (x != b[i]) return false;
  }
  return true;
}

// An input without a type attribute is not hidden, so it counts as visible content.
bool isHiddenInput(const TToken& t) {
  const std::string* type = t.Attr("type");
  return type && equalsNoCase(*type, "hidden");
}

// Values already on the node win. With class="a" on the node and class="b" lang="en" on the tag,
// the node keeps "a" and gains only lang. A name repeated within the tag is added once, with its
// first value.
void addMissingAttributes(TDrimNode* node, const TToken& t) {
  if (t.Attributes.empty()) return;
  // A set of the names present keeps repeated html and body tags with many
  // attributes linear.
  std::unordered_set<std::string> present;
  for (const auto& a : node->Attributes) present.insert(a.Name);
  for (const auto& a : t.Attributes)
    if (present.insert(a.Name).second) node->Attributes.push_back(a);
}

const TTagSet kHeadStartRaw{tgNoframes, tgScript, tgStyle};
const TTagSet kHeadVoid{tgBase, tgBasefont, tgBgsound, tgLink, tgMeta};
// Of the end tags that close no element of the head themselves, InHead and AfterHead let these
// through to end the head or imply the body. Others are dropped there.
const TTagSet kBodyBrHtml{tgBody, tgBr, tgHtml};
// End tags that make BeforeHtml and BeforeHead create the missing element and go on; other end
// tags are dropped at that point.
const TTagSet kHeadBodyHtmlBr{tgHead, tgBody, tgHtml, tgBr};
// p is in its own list, so "<p>one<p>two" gives two siblings and not a nested pair.
const TTagSet kClosesP{tgAddress,  tgArticle,    tgAside,   tgBlockquote, tgCenter,
                       tgDetails,  tgDialog,     tgDir,     tgDiv,        tgDl,
                       tgFieldset, tgFigcaption, tgFigure,  tgFooter,     tgHeader,
                       tgHgroup,   tgMain,       tgMenu,    tgNav,        tgOl,
                       tgP,        tgSearch,     tgSection, tgSummary,    tgUl};
const TTagSet kHeadings{tgH1, tgH2, tgH3, tgH4, tgH5, tgH6};
// a and nobr are needed here for their end tags only: StartFormatting takes their start tags
// before it tests this set.
const TTagSet kFormattingTags{tgA,    tgB, tgBig,   tgCode,   tgEm,     tgFont, tgI,
                              tgNobr, tgS, tgSmall, tgStrike, tgStrong, tgTt,   tgU};
// Start tags that rule out a later frameset by clearing FramesetOk. input is tested apart, because
// a hidden one does not count.
const TTagSet kFramesetOff{tgApplet, tgArea,   tgBr,     tgButton, tgDd,       tgDt,      tgEmbed,
                           tgHr,     tgIframe, tgImg,    tgKeygen, tgLi,       tgListing, tgMarquee,
                           tgObject, tgPre,    tgSelect, tgTable,  tgTextarea, tgWbr,     tgXmp};
// Form, p, li, dd, dt and the headings are left out because InBodyEnd closes each of them by a
// rule of its own.
const TTagSet kBlockEnds{tgAddress,    tgArticle, tgAside,  tgBlockquote, tgButton, tgCenter,
                         tgDetails,    tgDialog,  tgDir,    tgDiv,        tgDl,     tgFieldset,
                         tgFigcaption, tgFigure,  tgFooter, tgHeader,     tgHgroup, tgListing,
                         tgMain,       tgMenu,    tgNav,    tgOl,         tgPre,    tgSearch,
                         tgSection,    tgSummary, tgUl};
const TTagSet kAppletLike{tgApplet, tgMarquee, tgObject};
const TTagSet kVoidReconstruct{tgArea, tgBr, tgEmbed, tgImg, tgInput, tgKeygen, tgWbr};
const TTagSet kParamLike{tgParam, tgSource, tgTrack};
// StartOther drops these tags but not what follows them: "<div><td>x" in the body gives a div
// holding the text "x".
const TTagSet kTablePartsIgnored{tgCaption, tgCol,   tgColgroup, tgFrame, tgTbody,
                                 tgTd,      tgTfoot, tgTh,       tgThead, tgTr};
const TTagSet kTableEndIgnored{tgBody, tgCaption, tgCol, tgColgroup, tgHtml, tgTbody,
                               tgTd,   tgTfoot,   tgTh,  tgThead,    tgTr};
// Start tags that cannot stand inside a caption or a cell; InCaption and InCell both close their
// element on them and handle the tag again.
const TTagSet kCaptionClosers{tgCaption, tgCol, tgColgroup, tgTbody, tgTd,
                              tgTfoot,   tgTh,  tgThead,    tgTr};
const TTagSet kCaptionEndIgnored{tgBody, tgCol,   tgColgroup, tgHtml,  tgTbody,
                                 tgTd,   tgTfoot, tgTh,       tgThead, tgTr};
const TTagSet kBodySections{tgTbody, tgTfoot, tgThead};
const TTagSet kTableBodyClosers{tgCaption, tgCol, tgColgroup, tgTbody, tgTfoot, tgThead};
// The ignored sets for sections, rows and cells leave out the end tags their own mode acts on. A
// tbody end tag is missing here and from kRowEndIgnored because it closes the section or the row.
const TTagSet kTableBodyEndIgnored{tgBody, tgCaption, tgCol, tgColgroup, tgHtml, tgTd, tgTh, tgTr};
const TTagSet kRowClosers{tgCaption, tgCol, tgColgroup, tgTbody, tgTfoot, tgThead, tgTr};
const TTagSet kRowEndIgnored{tgBody, tgCaption, tgCol, tgColgroup, tgHtml, tgTd, tgTh};
const TTagSet kCellEndIgnored{tgBody, tgCaption, tgCol, tgColgroup, tgHtml};
const TTagSet kCellTableEnds{tgTable, tgTbody, tgTfoot, tgThead, tgTr};
const TTagSet kSelectInTable{tgCaption, tgTable, tgTbody, tgTd, tgTfoot, tgTh, tgThead, tgTr};
const TTagSet kTemplateHead{tgBase,     tgBasefont, tgBgsound, tgLink,     tgMeta,
                            tgNoframes, tgScript,   tgStyle,   tgTemplate, tgTitle};

// The standard's quirks-mode public identifier prefixes, lower case.
const char* const PREFIXES[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// substr cuts at the end of s, so a string shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Both identifiers are lowered first, so the literals compared with them must be lower case. A
// plain "<!DOCTYPE html>" passes every test and gives false, while any name other than "html"
// gives true at once.
bool DoctypeQuirks(const TToken& Token) {
  if (Token.Name != "html") return true;
  const std::string pub = pas::lowerCase(Token.PublicId);
  const std::string sys = pas::lowerCase(Token.SystemId);
  if (pub == "-//w3o//dtd w3 html strict 3.0//en//" ||
      pub == "-/w3c/dtd html 4.0 transitional/en" || pub == "html")
    return true;
  if (sys == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") return true;
  // The entries stop after a "//", which leaves the language open: "-//w3c//dtd html 3.2//en"
  // matches the entry "-//w3c//dtd html 3.2//".
  for (const char* p : PREFIXES)
    if (startsWith(pub, p)) return true;
  // For these two the system identifier decides: "-//W3C//DTD HTML 4.01 Transitional//EN" alone
  // means quirks, the same with a system identifier does not.
  if (!Token.HasSystemId && (startsWith(pub, "-//w3c//dtd html 4.01 frameset//") ||
                             startsWith(pub, "-//w3c//dtd html 4.01 transitional//")))
    return true;
  return false;
}

// Handlers only ever set Reprocess, so the caller has to clear it before each pass. A handler that
// sets it must also have changed the mode or the stack, or the same token would come back for
// ever.
void TParser::ProcessInMode(TToken& Token, bool& Reprocess) {
  switch (Mode) {
    case imInitial:
      Initial(Token, Reprocess);
      break;
    case imBeforeHtml:
      BeforeHtml(Token, Reprocess);
      break;
    case imBeforeHead:
      BeforeHead(Token, Reprocess);
      break;
    case imInHead:
      InHead(Token, Reprocess);
      break;
    case imInHeadNoscript:
      InHeadNoscript(Token, Reprocess);
      break;
    case imAfterHead:
      AfterHead(Token, Reprocess);
      break;
    case imInBody:
      InBody(Token, Reprocess);
      break;
    case imText:
      InText(Token, Reprocess);
      break;
    case imInTable:
      InTable(Token, Reprocess);
      break;
    case imInCaption:
      InCaption(Token, Reprocess);
      break;
    case imInColumnGroup:
      InColumnGroup(Token, Reprocess);
      break;
    case imInTableBody:
      InTableBody(Token, Reprocess);
      break;
    case imInRow:
      InRow(Token, Reprocess);
      break;
    case imInCell:
      InCell(Token, Reprocess);
      break;
    case imInSelect:
    case imInSelectInTable:
      InSelect(Token, Reprocess);
      break;
    case imInTemplate:
      InTemplate(Token, Reprocess);
      break;
    // Modes that share a handler are told apart inside it by reading Mode again, so Mode must not
    // be changed before the call.
    case imAfterBody:
    case imAfterAfterBody:
      AfterBody(Token, Reprocess);
      break;
    case imInFrameset:
    case imAfterFrameset:
    case imAfterAfterFrameset:
      InFrameset(Token, Reprocess);
      break;
  }
}

void TParser::Initial(TToken& Token, bool& Reprocess) {
  if (Token.Kind == tkCharacters) {
    // White space before the doctype is thrown away. If other text remains, the token falls
    // through to the quirks case below with only that text.
    Token.Data.erase(0, leadingSpace(Token.Data));
    if (Token.Data.empty()) return;
  } else if (Token.Kind == tkComment) {
    // No element is open yet, so the document is named as the parent.
    InsertComment(Token.Data, Doc.get());
    return;
  } else if (Token.Kind == tkDoctype) {
    TDrimNode* dt = Doc->AppendChild(TDrimNode::Create(dnkDoctype, Token.Name, dnsHTML));
    // When either identifier is given both attributes are stored, the absent one with whatever its
    // token field holds, so a reader finds either the pair or neither.
    if (Token.HasPublicId || Token.HasSystemId) {
      dt->Attributes.push_back({"publicid", Token.PublicId});
      dt->Attributes.push_back({"systemid", Token.SystemId});
    }
    Doc->Quirks = DoctypeQuirks(Token);
    Mode = imBeforeHtml;
    return;
  }
  // Any token but white space, a comment or a doctype means that the page has no doctype, and that
  // includes the end of the text. The token itself is not used up.
  Doc->Quirks = true;
  Mode = imBeforeHtml;
  Reprocess = true;
}

void TParser::BeforeHtml(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkDoctype:
      return;
    case tkComment:
      InsertComment(Token.Data, Doc.get());
      return;
    case tkCharacters:
      Token.Data.erase(0, leadingSpace(Token.Data));
      if (Token.Data.empty()) return;
      break;
    case tkStartTag:
      if (Token.Tag == tgHtml) {
        Insert(Token, dnsHTML);
        Mode = imBeforeHead;
        return;
      }
      break;
    case tkEndTag:
      // A stray end tag such as "</div>" must not create the html element, so it is dropped before
      // the implied insertion.
      if (!isEnd(Token, kHeadBodyHtmlBr)) return;
      break;
    default:
      break;
  }
  // The end of the text comes here too. It is reprocessed through BeforeHead, InHead and
  // AfterHead, so even an empty text yields html, head and body elements.
  InsertTag("html");
  Mode = imBeforeHead;
  Reprocess = true;
}

void TParser::BeforeHead(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkCharacters:
      Token.Data.erase(0, leadingSpace(Token.Data));
      if (Token.Data.empty()) return;
      break;
    case tkComment:
      InsertComment(Token.Data, nullptr);
      return;
    case tkDoctype:
      return;
    case tkStartTag:
      if (Token.Tag == tgHtml) {
        // A repeated html tag makes no element; the in-body rule only adds its missing attributes
        // to the html element at the bottom of the stack.
        InBodyStart(Token, Reprocess);
        return;
      }
      if (Token.Tag == tgHead) {
        // The pointer is kept after the head is closed, because AfterHead reopens this element for
        // late head content.
        HeadElement = Insert(Token, dnsHTML);
        Mode = imInHead;
        return;
      }
      break;
    case tkEndTag:
      if (!isEnd(Token, kHeadBodyHtmlBr)) return;
      break;
    default:
      break;
  }
  HeadElement = InsertTag("head");
  Mode = imInHead;
  Reprocess = true;
}

void TParser::InHead(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkCharacters: {
      size_t n = leadingSpace(Token.Data);
      // The text is split: for "\n Hi" the "\n " stays in the head, while "Hi" is left in the
      // token, closes the head and ends up in the body.
      InsertText(std::string_view(Token.Data).substr(0, n));
      if (n == Token.Data.size()) return;
      Token.Data.erase(0, n);
      break;
    }
    case tkComment:
      InsertComment(Token.Data, nullptr);
      return;
    case tkDoctype:
      return;
    case tkStartTag:
      if (Token.Tag == tgHtml) {
        InBodyStart(Token, Reprocess);
        return;
      }
      if (isStart(Token, kHeadVoid)) {
        InsertAndPop(Token);
        return;
      }
      if (Token.Tag == tgTitle) {
        StartRaw(Token, tsRCData);
        return;
      }
      if (isStart(Token, kHeadStartRaw)) {
        StartRaw(Token, tsRawText);
        return;
      }
      if (Token.Tag == tgNoscript) {
        // With scripting off the content of noscript is parsed as markup and not as raw text,
        // hence a mode of its own.
        Insert(Token, dnsHTML);
        Mode = imInHeadNoscript;
        return;
      }
      if (Token.Tag == tgTemplate) {
        StartTemplate(Token);
        return;
      }
      if (Token.Tag == tgHead) return;
      break;
    case tkEndTag:
      if (Token.Tag == tgTemplate) {
        EndTemplate();
        return;
      }
      if (Token.Tag == tgHead) {
        Pop();
        Mode = imAfterHead;
        return;
      }
      // These end tags close the head like any other content. "</br>" then implies the body and
      // becomes a br element there.
      if (isEnd(Token, kBodyBrHtml)) break;
      return;
    default:
      break;
  }
  // The head is the current node here, so one Pop closes it; the token then goes to AfterHead.
  Pop();
  Mode = imAfterHead;
  Reprocess = true;
}

void TParser::InHeadNoscript(TToken& Token, bool& Reprocess) {
  if (isStart(Token, tgHtml)) {
    InBody(Token, Reprocess);
    return;
  }
  if (isEnd(Token, tgNoscript)) {
    Pop();
    Mode = imInHead;
    return;
  }
  // The work is done by InHead while Mode stays imInHeadNoscript, so the noscript element remains
  // open for what follows.
  if (Token.Kind == tkComment || (Token.Kind == tkCharacters && allSpace(Token.Data)) ||
      isStart(Token, {tgBasefont, tgBgsound, tgLink, tgMeta, tgNoframes, tgStyle})) {
    InHead(Token, Reprocess);
    return;
  }
  if (Token.Kind == tkDoctype || isStart(Token, {tgHead, tgNoscript})) return;
  // "</br>" is the one other end tag that falls through and closes the noscript element.
  if (Token.Kind == tkEndTag && Token.Tag != tgBr) return;
  // Only noscript is closed here. For "<head><noscript><p>" the p token goes to InHead, which
  // closes the head, then AfterHead implies the body, and the p lands there.
  Pop();
  Mode = imInHead;
  Reprocess = true;
}

void TParser::AfterHead(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkCharacters: {
      size_t n = leadingSpace(Token.Data);
      InsertText(std::string_view(Token.Data).substr(0, n));
      if (n == Token.Data.size()) return;
      Token.Data.erase(0, n);
      break;
    }
    case tkComment:
      InsertComment(Token.Data, nullptr);
      return;
    case tkDoctype:
      return;
    case tkStartTag:
      if (Token.Tag == tgHtml) {
        InBodyStart(Token, Reprocess);
        return;
      }
      if (Token.Tag == tgBody) {
        Insert(Token, dnsHTML);
        // An explicit body tag rules out a later frameset. The body implied at the end of this
        // method leaves the flag as it is, so a frameset can still replace it.
        FramesetOk = false;
        Mode = imInBody;
        return;
      }
      if (Token.Tag == tgFrameset) {
        Insert(Token, dnsHTML);
        Mode = imInFrameset;
        return;
      }
      if (isStart(Token, kTemplateHead)) {
        if (!HeadElement) break;
        TDrimNode* head = HeadElement;
        // The closed head goes back on the stack for one token, so that InHead inserts a late
        // meta, style or title into it and not beside it.
        Push(head);
        InHead(Token, Reprocess);
        // The head is looked up and not simply popped: StartRaw or StartTemplate may have left its
        // own element open above it, and that one must stay.
        int32_t i = StackIndex(head);
        if (i >= 0) StackErase(static_cast<size_t>(i));
        return;
      }
      if (Token.Tag == tgHead) return;
      break;
    case tkEndTag:
      if (isEnd(Token, kBodyBrHtml)) break;
      return;
    default:
      break;
  }
  InsertTag("body");
  Mode = imInBody;
  Reprocess = true;
}

void TParser::InBody(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkCharacters: {
      std::string_view data = Token.Data;
      // Only one newline directly after the start tag is dropped: "<pre>\nab" gives "ab",
      // "<pre>\n\nab" keeps the second newline.
      if (SkipNewline && !data.empty() && data.front() == '\n') data.remove_prefix(1);
      // The flag is cleared whether or not a newline was there, so it cannot eat one from later
      // text.
      SkipNewline = false;
      // Leaving before ReconstructFormatting matters: otherwise a dropped newline would reopen
      // formatting elements that then hold nothing.
      if (data.empty()) return;
      // Formatting elements cut off by a block end are reopened before the text: in "<p><b>x</p>y"
      // the "y" gets a new b around it.
      ReconstructFormatting();
      InsertText(data);
      if (!allSpace(data)) FramesetOk = false;
      return;
    }
    case tkComment:
      InsertComment(Token.Data, nullptr);
      return;
    case tkStartTag:
      InBodyStart(Token, Reprocess);
      return;
    case tkEndTag:
      InBodyEnd(Token, Reprocess);
      return;
    default:
      return;
  }
}

// The in-body start-tag rules, in the standard's order: the tags that act on
// the document's frame (html, head content, body, frameset), the frameset-ok
// flag, the block starts that close a p, the formatting elements, and the
// rest (tables, void and raw-text elements, form controls, ruby, foreign).
void TParser::InBodyStart(TToken& Token, bool& Reprocess) {
  (void)Reprocess;
  // Each helper returns true when it has dealt with the tag, and the first to do so ends the
  // search. StartFrameTag must run before the flag is updated, since it reads FramesetOk for a
  // frameset tag.
  if (StartFrameTag(Token)) return;
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (kFramesetOff.Has(tag) || (tag == tgInput && !isHiddenInput(Token))) FramesetOk = false;
  if (StartBlock(Token)) return;
  if (StartFormatting(Token)) return;
  StartOther(Token);
}

// html, base and the other head elements, body, frameset and head.
bool TParser::StartFrameTag(TToken& Token) {
  // The result true means handled, not inserted: a second head tag, or a frameset that comes too
  // late, is swallowed here so that no later helper inserts it.
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (tag == tgHtml) {
    // Inside a template the tag belongs to the template's content, which
    // has no html element of its own to take the attributes.
    if (!Stack.empty() && !TemplateOpen()) addMissingAttributes(Stack[0], Token);
    return true;
  }
  if (kHeadVoid.Has(tag)) {
    InsertAndPop(Token);
    return true;
  }
  if (tag == tgTitle) {
    StartRaw(Token, tsRCData);
    return true;
  }
  if (tag == tgNoframes || tag == tgScript || tag == tgStyle) {
    StartRaw(Token, tsRawText);
    return true;
  }
  if (tag == tgTemplate) {
    StartTemplate(Token);
    return true;
  }
  if (tag == tgBody) {
    // The body, when there is one, is the second stack entry, right above html. Anything else in
    // that place means there is nothing to merge the attributes into.
    if (Stack.size() >= 2 && isHtmlNode(Stack[1], tgBody) && !TemplateOpen()) {
      FramesetOk = false;
      addMissingAttributes(Stack[1], Token);
    }
    return true;
  }
  if (tag == tgFrameset) {
    // A frameset may replace the body only while FramesetOk holds, which means that no visible
    // text and none of the kFramesetOff tags has been seen in it.
    if (Stack.size() >= 2 && isHtmlNode(Stack[1], tgBody) && FramesetOk) {
      // The body leaves the tree; it stays alive until the parse ends, since
      // the formatting list and the form pointer may still refer into it.
      TDrimNode* body = Stack[1];
      if (std::unique_ptr<TDrimNode> gone = body->Remove()) Removed.push_back(std::move(gone));
      while (Stack.size() > 1) Pop();
      // Only the html element is left on the stack, so the frameset becomes its child in place of
      // the body.
      Insert(Token, dnsHTML);
      Mode = imInFrameset;
    }
    return true;
  }
  if (tag == tgHead) return true;
  return false;
}

// The starts of blocks, lists, forms, plaintext and buttons: most close an
// open p first.
bool TParser::StartBlock(TToken& Token) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (kClosesP.Has(tag)) {
    CloseP();
    Insert(Token, dnsHTML);
    return true;
  }
  if (kHeadings.Has(tag)) {
    // The p is closed before Current is read, because it may lie inside a heading: in
    // "<h1><p>a<h2>" the h1 becomes current only after that.
    CloseP();
    const TDrimNode* c = Current();
    // Only the current node is looked at. "<h1>a<h2>" gives siblings, but in "<h1><span><h2>" the
    // h2 is nested.
    if (c && c->Namespace == dnsHTML && kHeadings.Has(c->Tag)) Pop();
    Insert(Token, dnsHTML);
    return true;
  }
  if (tag == tgPre || tag == tgListing) {
    CloseP();
    Insert(Token, dnsHTML);
    SkipNewline = true;
    return true;
  }
  if (tag == tgForm) {
    // The pointer decides, not the stack: until a form end tag clears FormElement, further form
    // tags are dropped with their attributes, while their content is still parsed.
    if (FormElement) return true;
    CloseP();
    FormElement = Insert(Token, dnsHTML);
    return true;
  }
  if (tag == tgLi || tag == tgDd || tag == tgDt) {
    // Closing the old item first also closes a p inside it, as in "<li><p>a<li>b". CloseP then
    // deals with a p that is still open around the new item.
    CloseListItem(tag);
    CloseP();
    Insert(Token, dnsHTML);
    return true;
  }
  if (tag == tgPlaintext) {
    CloseP();
    Insert(Token, dnsHTML);
    // The tokenizer must change state along with the tree, so that what follows the tag is read as
    // text and "<" no longer starts a tag.
    State = tsPlainText;
    return true;
  }
  if (tag == tgButton) {
    // Buttons do not nest: a new one first closes the open button and everything inside it.
    if (InScope(tgButton)) {
      GenerateImpliedEnd(tgNone);
      PopUntil(tgButton);
    }
    ReconstructFormatting();
    Insert(Token, dnsHTML);
    return true;
  }
  return false;
}

// a, nobr, the other formatting elements, and applet, marquee and object
// with their marker.
bool TParser::StartFormatting(TToken& Token) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (tag == tgA) {
    TDrimNode* open = nullptr;
    // The search runs from the newest entry back and stops at a null marker, so a link left open
    // outside a table cell or an object is not closed from inside it.
    for (size_t i = Formatting.size(); i-- > 0;) {
      if (!Formatting[i]) break;
      if (Formatting[i]->Name == "a") {
        open = Formatting[i];
        break;
      }
    }
    if (open) {
      // "<a>1<a>2" must give two siblings. The adoption agency may leave the old element in the
      // formatting list or on the stack, so it is taken out of both afterwards; its stack index is
      // looked up only then, since the agency changes the stack.
      AdoptionAgencyFor("a", tgA);
      RemoveFormatting(open);
      int32_t i = StackIndex(open);
      if (i >= 0) StackErase(static_cast<size_t>(i));
    }
    ReconstructFormatting();
    PushFormatting(Insert(Token, dnsHTML));
    return true;
  }
  if (tag == tgNobr) {
    // This comes before the scope test because it may itself reopen a nobr, which must then be
    // seen as open and be closed.
    ReconstructFormatting();
    if (InScope(tgNobr)) {
      AdoptionAgencyFor("nobr", tgNobr);
      ReconstructFormatting();
    }
    PushFormatting(Insert(Token, dnsHTML));
    return true;
  }
  if (kFormattingTags.Has(tag)) {
    ReconstructFormatting();
    PushFormatting(Insert(Token, dnsHTML));
    return true;
  }
  if (kAppletLike.Has(tag)) {
    ReconstructFormatting();
    Insert(Token, dnsHTML);
    // The marker keeps formatting opened inside the element apart from what was open outside; the
    // matching end tag in InBodyEnd clears back to it.
    PushMarker();
    return true;
  }
  return false;
}

// Tables, void and raw-text elements, form controls, ruby, SVG and MathML,
// the ignored table parts, and any other start tag.
void TParser::StartOther(TToken& Token) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (tag == tgTable) {
    // In quirks mode the table stays inside an open p: "<p>a<table>" makes it a child of the p.
    // Otherwise the p is closed and the table becomes its sibling.
    if (!Doc->Quirks) CloseP();
    Insert(Token, dnsHTML);
    Mode = imInTable;
    return;
  }
  if (tag == tgImage) {
    // The token is renamed in place, and the test below reads Token.Tag again, because the local
    // tag still holds tgImage. That is how "<image>" becomes an img.
    Token.Name = "img";
    Token.Tag = tgImg;
  }
  if (kVoidReconstruct.Has(static_cast<TTag>(Token.Tag))) {
    ReconstructFormatting();
    InsertAndPop(Token);
    return;
  }
  // Unlike the void elements above, these do not reopen formatting elements.
  if (kParamLike.Has(tag)) {
    InsertAndPop(Token);
    return;
  }
  if (tag == tgHr) {
    CloseP();
    InsertAndPop(Token);
    return;
  }
  if (tag == tgTextarea) {
    StartRaw(Token, tsRCData);
    // Set once the element is open, so that InText drops a newline at the very start of its text.
    SkipNewline = true;
    return;
  }
  if (tag == tgXmp) {
    CloseP();
    ReconstructFormatting();
    StartRaw(Token, tsRawText);
    return;
  }
  if (tag == tgIframe || tag == tgNoembed) {
    StartRaw(Token, tsRawText);
    return;
  }
  if (tag == tgSelect) {
    ReconstructFormatting();
    Insert(Token, dnsHTML);
    // Mode still names the table mode even when InTable has passed the tag on to InBody. The
    // choice matters later: only imInSelectInTable lets table tags close the select.
    Mode = (Mode == imInTable || Mode == imInCaption || Mode == imInTableBody || Mode == imInRow ||
            Mode == imInCell)
               ? imInSelectInTable
               : imInSelect;
    return;
  }
  if (tag == tgOptgroup || tag == tgOption) {
    if (CurrentIs(tgOption)) Pop();
    ReconstructFormatting();
    Insert(Token, dnsHTML);
    return;
  }
  if (tag == tgRb || tag == tgRtc) {
    // rb and rtc close an open rtc too, while rp and rt below pass tgRtc as the exception and so
    // stay inside it.
    if (InScope(tgRuby)) GenerateImpliedEnd(tgNone);
    Insert(Token, dnsHTML);
    return;
  }
  if (tag == tgRp || tag == tgRt) {
    if (InScope(tgRuby)) GenerateImpliedEnd(tgRtc);
    Insert(Token, dnsHTML);
    return;
  }
  if (tag == tgSvg || tag == tgMath) {
    ReconstructFormatting();
    Insert(Token, tag == tgSvg ? dnsSVG : dnsMathML);
    // The slash counts for foreign elements only: "<svg/>" is closed at once, while "<div/>" stays
    // open like "<div>".
    if (Token.SelfClosing) Pop();
    return;
  }
  // Tags that have no place outside a table end here; what is left below, unknown names included,
  // is inserted as an ordinary element.
  if (kTablePartsIgnored.Has(tag)) return;
  ReconstructFormatting();
  Insert(Token, dnsHTML);
}

// A new li closes the nearest open li, a new dd or dt the nearest dd or dt,
// unless a special element other than address, div and p comes first.
void TParser::CloseListItem(TTag tag) {
  // With no list item of the kind open the walk can close nothing.
  const bool anyOpen = tag == tgLi ? OpenCount[tgLi] > 0 : OpenCount[tgDd] + OpenCount[tgDt] > 0;
  // Without an open item the index starts at 0 and the loop is skipped. In "<ul><li>a<ul><li>b"
  // the walk meets the inner ul first and stops, so the second li nests and the first stays open.
  for (size_t i = anyOpen ? Stack.size() : 0; i-- > 0;) {
    const TDrimNode* node = Stack[i];
    if (node->Namespace == dnsHTML) {
      if (tag == tgLi && node->Tag == tgLi) {
        // The li is exempt from the implied ends because PopUntil has to find it and pop it.
        GenerateImpliedEnd(tgLi);
        PopUntil(tgLi);
        break;
      }
      if (tag != tgLi && (node->Tag == tgDd || node->Tag == tgDt)) {
        // The kind that was found is closed, not the kind being opened: a new dd ends an open dt.
        TTag own = node->Tag;
        GenerateImpliedEnd(own);
        PopUntil(own);
        break;
      }
    }
    // The walk stops at special elements other than address, div and p.
    const bool special = IsSpecial(node) && !isHtmlNode(node, tgAddress) &&
                         !isHtmlNode(node, tgDiv) && !isHtmlNode(node, tgP);
    if (special) break;
  }
}

// The adoption agency for an end tag the parser implies.
void TParser::AdoptionAgencyFor(const char* Name, TTag Tag) {
  TToken end;
  end.Kind = tkEndTag;
  end.Name = Name;
  end.Tag = Tag;
  AdoptionAgency(end);
}

void TParser::InBodyEnd(TToken& Token, bool& Reprocess) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (tag == tgTemplate) {
    EndTemplate();
    return;
  }
  if (tag == tgBody || tag == tgHtml) {
    // The body stays on the stack and only Mode changes, so content after "</body>" can still go
    // into it.
    if (InScope(tgBody)) {
      Mode = imAfterBody;
      // "</html>" goes on to close the html element too, so that what
      // follows it (a comment) belongs to the document.
      if (tag == tgHtml) Reprocess = true;
    }
    return;
  }
  if (kBlockEnds.Has(tag)) {
    // An end tag with no matching element in scope is ignored. Otherwise all that is still open
    // inside the element is closed with it.
    if (InScope(tag)) {
      GenerateImpliedEnd(tgNone);
      PopUntil(tag);
    }
    return;
  }
  if (tag == tgForm) {
    TDrimNode* form = FormElement;
    // The pointer is cleared even when the form is no longer on the stack, so the next form tag is
    // accepted again.
    FormElement = nullptr;
    int32_t i = form ? StackIndex(form) : -1;
    if (i >= 0) {
      GenerateImpliedEnd(tgNone);
      // The index is looked up again because the implied ends may have popped entries. Only the
      // form leaves the stack: in "<form><div></form>x" the div stays open and receives the "x".
      i = StackIndex(form);
      if (i >= 0) StackErase(static_cast<size_t>(i));
    }
    return;
  }
  if (tag == tgP) {
    // A stray "</p>" leaves an empty p element in the tree: one is made and closed at once.
    if (!InButtonScope(tgP)) InsertTag("p");
    CloseP();
    return;
  }
  if (tag == tgLi) {
    // List scope ends at a ul or ol, so an "</li>" inside a nested list cannot close an item of
    // the outer one.
    if (InListScope(tgLi)) {
      GenerateImpliedEnd(tgLi);
      PopUntil(tgLi);
    }
    return;
  }
  if (tag == tgDd || tag == tgDt) {
    if (InScope(tag)) {
      GenerateImpliedEnd(tag);
      PopUntil(tag);
    }
    return;
  }
  if (kHeadings.Has(tag)) {
    // Any heading end tag closes whichever heading is open: "<h1>x</h2>" ends the h1.
    if (HeadingInScope()) {
      GenerateImpliedEnd(tgNone);
      PopUntilAny(kHeadings);
    }
    return;
  }
  if (kFormattingTags.Has(tag)) {
    // A false result means that the adoption agency left the tag to the general rule.
    if (!AdoptionAgency(Token)) AnyOtherEnd(Token);
    return;
  }
  if (kAppletLike.Has(tag)) {
    if (InScope(tag)) {
      GenerateImpliedEnd(tgNone);
      PopUntil(tag);
      // Drops formatting left open inside the element, so that a b not closed within an object is
      // not reopened after it.
      ClearFormattingToMarker();
    }
    return;
  }
  if (tag == tgBr) {
    // "</br>" acts as "<br>". A fresh token is used, so attributes written on the end tag do not
    // reach the element.
    TToken br;
    br.Kind = tkStartTag;
    br.Name = "br";
    br.Tag = tgBr;
    ReconstructFormatting();
    InsertAndPop(br);
    return;
  }
  AnyOtherEnd(Token);
}

void TParser::InText(TToken& Token, bool& Reprocess) {
  if (Token.Kind == tkCharacters) {
    std::string_view data = Token.Data;
    if (SkipNewline) {
      SkipNewline = false;
      if (!data.empty() && data.front() == '\n') data.remove_prefix(1);
    }
    InsertText(data);
    return;
  }
  // Anything that is not text ends the raw element. Its end tag is used up by this; only the end
  // of the text must go on to the mode that was interrupted.
  Pop();
  State = tsData;
  Mode = OrigMode;
  if (Token.Kind == tkEOF) Reprocess = true;
}

void TParser::InTableAnythingElse(TToken& Token, bool& Reprocess) {
  FosterParenting = true;
  // The guard clears the flag on a throw as well as on a return, so that foster parenting cannot
  // leak into later tokens.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{FosterParenting};
  InBody(Token, Reprocess);
}

void TParser::InTable(TToken& Token, bool& Reprocess) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (Token.Kind == tkStartTag) {
    switch (tag) {
      case tgCaption:
        // Everything open above the table is popped first, so each new part becomes a direct child
        // of the table and not of a stray element.
        ClearToContext({tgTable});
        // Paired with ClearFormattingToMarker in InCaption: formatting opened in the caption ends
        // with it.
        PushMarker();
        Insert(Token, dnsHTML);
        Mode = imInCaption;
        return;
      case tgColgroup:
        ClearToContext({tgTable});
        Insert(Token, dnsHTML);
        Mode = imInColumnGroup;
        return;
      case tgCol:
        ClearToContext({tgTable});
        // Only the colgroup is made here; the col token comes round again and InColumnGroup
        // inserts it.
        InsertTag("colgroup");
        Mode = imInColumnGroup;
        Reprocess = true;
        return;
      case tgTbody:
      case tgTfoot:
      case tgThead:
        ClearToContext({tgTable});
        Insert(Token, dnsHTML);
        Mode = imInTableBody;
        return;
      case tgTd:
      case tgTh:
      case tgTr:
        ClearToContext({tgTable});
        // Missing levels are added one per pass: for "<table><td>" this adds the tbody,
        // InTableBody the tr, and InRow inserts the cell.
        InsertTag("tbody");
        Mode = imInTableBody;
        Reprocess = true;
        return;
      case tgTable:
        // A table directly inside a table closes the old one and starts afresh. A table within a
        // cell does not come here, since InCell passes it to InBody.
        if (InTableScope(tgTable)) {
          PopUntil(tgTable);
          ResetMode();
          Reprocess = true;
        }
        return;
      case tgScript:
      case tgStyle:
        StartRaw(Token, tsRawText);
        return;
      case tgTemplate:
        StartTemplate(Token);
        return;
      case tgInput:
        if (isHiddenInput(Token)) {
          InsertAndPop(Token);
          return;
        }
        // An input that is not hidden leaves the switch and is foster-parented like other content
        // that has no place in a table.
        break;
      case tgForm:
        if (FormElement) return;
        // The form is inserted and closed at once, so the rows after it are not its children.
        // FormElement still points to it, which blocks a second form until an end tag clears it.
        FormElement = Insert(Token, dnsHTML);
        Pop();
        return;
      default:
        break;
    }
  } else if (Token.Kind == tkEndTag) {
    if (tag == tgTable) {
      if (InTableScope(tgTable)) {
        PopUntil(tgTable);
        ResetMode();
      }
      return;
    }
    if (tag == tgTemplate) {
      EndTemplate();
      return;
    }
    if (kTableEndIgnored.Has(tag)) return;
  } else if (Token.Kind == tkCharacters) {
    const TDrimNode* c = Current();
    // White space may stay between table parts. A run with one other character in it goes as a
    // whole, spaces included, to the foster-parenting path.
    if (allSpace(Token.Data) && c && c->Namespace == dnsHTML && kTableFoster.Has(c->Tag)) {
      InsertText(Token.Data);
      return;
    }
  } else if (Token.Kind == tkComment) {
    InsertComment(Token.Data, nullptr);
    return;
  } else if (Token.Kind == tkDoctype) {
    return;
  } else if (Token.Kind == tkEOF) {
    InBody(Token, Reprocess);
    return;
  }
  InTableAnythingElse(Token, Reprocess);
}

void TParser::InCaption(TToken& Token, bool& Reprocess) {
  if (isEnd(Token, tgCaption) || isStart(Token, kCaptionClosers) || isEnd(Token, tgTable)) {
    // Without a caption in table scope there is nothing to close, and the token is dropped.
    if (!InTableScope(tgCaption)) return;
    GenerateImpliedEnd(tgNone);
    PopUntil(tgCaption);
    ClearFormattingToMarker();
    Mode = imInTable;
    // "</caption>" is used up by closing the caption; the other tags still have to act on the
    // table.
    if (!isEnd(Token, tgCaption)) Reprocess = true;
    return;
  }
  if (isEnd(Token, kCaptionEndIgnored)) return;
  InBody(Token, Reprocess);
}

void TParser::InColumnGroup(TToken& Token, bool& Reprocess) {
  if (Token.Kind == tkCharacters) {
    size_t n = leadingSpace(Token.Data);
    InsertText(std::string_view(Token.Data).substr(0, n));
    if (n == Token.Data.size()) return;
    Token.Data.erase(0, n);
  } else if (Token.Kind == tkComment) {
    InsertComment(Token.Data, nullptr);
    return;
  } else if (isStart(Token, tgHtml)) {
    InBody(Token, Reprocess);
    return;
  } else if (isStart(Token, tgCol)) {
    InsertAndPop(Token);
    return;
  } else if (isStart(Token, tgTemplate) || isEnd(Token, tgTemplate)) {
    InHead(Token, Reprocess);
    return;
  } else if (isEnd(Token, tgColgroup)) {
    if (CurrentIs(tgColgroup)) {
      Pop();
      Mode = imInTable;
    }
    return;
  } else if (isEnd(Token, tgCol)) {
    return;
  }
  // Other tokens close the colgroup and go on to InTable. If no colgroup is current, as can happen
  // inside a template, they are dropped, since setting Reprocess without a change would loop.
  if (CurrentIs(tgColgroup)) {
    Pop();
    Mode = imInTable;
    Reprocess = true;
  }
}

void TParser::InTableBody(TToken& Token, bool& Reprocess) {
  if (isStart(Token, tgTr)) {
    ClearToContext(kBodySections);
    Insert(Token, dnsHTML);
    Mode = imInRow;
    return;
  }
  if (isStart(Token, {tgTh, tgTd})) {
    ClearToContext(kBodySections);
    // A cell without a row gets an implied tr; the cell token itself is then handled by InRow.
    InsertTag("tr");
    Mode = imInRow;
    Reprocess = true;
    return;
  }
  if (isEnd(Token, kBodySections)) {
    if (!InTableScope(static_cast<TTag>(Token.Tag))) return;
    ClearToContext(kBodySections);
    Pop();
    Mode = imInTable;
    return;
  }
  if (isStart(Token, kTableBodyClosers) || isEnd(Token, tgTable)) {
    // The tag may close whichever section is open. With none in scope it is ignored.
    if (!InTableScope(tgTbody) && !InTableScope(tgThead) && !InTableScope(tgTfoot)) return;
    ClearToContext(kBodySections);
    Pop();
    Mode = imInTable;
    Reprocess = true;
    return;
  }
  if (isEnd(Token, kTableBodyEndIgnored)) return;
  InTable(Token, Reprocess);
}

void TParser::InRow(TToken& Token, bool& Reprocess) {
  if (isStart(Token, {tgTh, tgTd})) {
    ClearToContext({tgTr});
    Insert(Token, dnsHTML);
    Mode = imInCell;
    // The marker comes after the cell and is removed by CloseCell, which keeps formatting opened
    // in one cell out of the next.
    PushMarker();
    return;
  }
  if (isEnd(Token, tgTr)) {
    if (!InTableScope(tgTr)) return;
    ClearToContext({tgTr});
    Pop();
    Mode = imInTableBody;
    return;
  }
  bool closesRow = isStart(Token, kRowClosers) || isEnd(Token, tgTable);
  if (isEnd(Token, kBodySections)) {
    // The end tag must name the section that is really open: "</tfoot>" in a row of a tbody is
    // ignored.
    if (!InTableScope(static_cast<TTag>(Token.Tag))) return;
    closesRow = true;
  }
  if (closesRow) {
    if (!InTableScope(tgTr)) return;
    ClearToContext({tgTr});
    Pop();
    Mode = imInTableBody;
    Reprocess = true;
    return;
  }
  if (isEnd(Token, kRowEndIgnored)) return;
  InTable(Token, Reprocess);
}

void TParser::CloseCell() {
  // Callers check first that a cell is in table scope; this method does not test it again.
  GenerateImpliedEnd(tgNone);
  PopUntilAny({tgTd, tgTh});
  ClearFormattingToMarker();
  Mode = imInRow;
}

void TParser::InCell(TToken& Token, bool& Reprocess) {
  if (isEnd(Token, {tgTd, tgTh})) {
    // The scope is asked for the tag's own kind, so "</th>" does not close a td.
    if (InTableScope(static_cast<TTag>(Token.Tag))) CloseCell();
    return;
  }
  if (isStart(Token, kCaptionClosers)) {
    if (InTableScope(tgTd) || InTableScope(tgTh)) {
      CloseCell();
      Reprocess = true;
    }
    return;
  }
  if (isEnd(Token, kCellEndIgnored)) return;
  if (isEnd(Token, kCellTableEnds)) {
    if (InTableScope(static_cast<TTag>(Token.Tag))) {
      // Each mode closes one level and passes the tag on: "</table>" in a cell closes the cell
      // here, the row in InRow, the section in InTableBody and at last the table in InTable.
      CloseCell();
      Reprocess = true;
    }
    return;
  }
  InBody(Token, Reprocess);
}

void TParser::InSelect(TToken& Token, bool& Reprocess) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  if (Mode == imInSelectInTable &&
      (isStart(Token, kSelectInTable) || isEnd(Token, kSelectInTable))) {
    // An end tag counts only if its table part is open around the select; a start tag from the set
    // closes the select in any case.
    if (Token.Kind == tkEndTag && !InTableScope(tag)) return;
    PopUntil(tgSelect);
    ResetMode();
    Reprocess = true;
    return;
  }
  switch (Token.Kind) {
    case tkCharacters:
      InsertText(Token.Data);
      return;
    case tkComment:
      InsertComment(Token.Data, nullptr);
      return;
    case tkStartTag:
      if (tag == tgOption) {
        if (CurrentIs(tgOption)) Pop();
        Insert(Token, dnsHTML);
        return;
      }
      if (tag == tgOptgroup || tag == tgHr) {
        // The option goes first because it may lie inside the optgroup, which becomes current only
        // after that.
        if (CurrentIs(tgOption)) Pop();
        if (CurrentIs(tgOptgroup)) Pop();
        Insert(Token, dnsHTML);
        if (tag == tgHr) Pop();
        return;
      }
      if (tag == tgSelect) {
        if (InTableScope(tgSelect)) {
          // A select tag inside a select acts as its end tag and is used up, so no second element
          // is made.
          PopUntil(tgSelect);
          ResetMode();
        }
        return;
      }
      if (tag == tgInput || tag == tgKeygen || tag == tgTextarea) {
        if (InTableScope(tgSelect)) {
          PopUntil(tgSelect);
          ResetMode();
          // The control closes the select and is then handled again, so it ends up after the
          // select and not inside it.
          Reprocess = true;
        }
        return;
      }
      if (tag == tgScript || tag == tgStyle) {
        StartRaw(Token, tsRawText);
        return;
      }
      // Other start tags are dropped but their text is kept: "<select><b>x" leaves the plain text
      // "x" in the select.
      return;
    case tkEndTag:
      if (tag == tgOptgroup) {
        // "</optgroup>" closes an open option only when the optgroup is its direct parent on the
        // stack.
        if (CurrentIs(tgOption) && Stack.size() >= 2 &&
            Stack[Stack.size() - 2]->Namespace == dnsHTML &&
            Stack[Stack.size() - 2]->Tag == tgOptgroup)
          Pop();
        if (CurrentIs(tgOptgroup)) Pop();
        return;
      }
      if (tag == tgOption) {
        if (CurrentIs(tgOption)) Pop();
        return;
      }
      if (tag == tgSelect) {
        if (InTableScope(tgSelect)) {
          PopUntil(tgSelect);
          ResetMode();
        }
        return;
      }
      return;
    default:
      return;
  }
}

void TParser::InTemplate(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkCharacters:
    case tkComment:
    case tkDoctype:
      InBody(Token, Reprocess);
      return;
    case tkStartTag: {
      if (isStart(Token, kTemplateHead)) {
        InHead(Token, Reprocess);
        return;
      }
      // The first real tag decides how the template's content is read: "<template><tr>" goes on in
      // imInTableBody, so the row is accepted without a table around it.
      TMode next = imInBody;
      switch (Token.Tag) {
        case tgCaption:
        case tgColgroup:
        case tgTbody:
        case tgTfoot:
        case tgThead:
          next = imInTable;
          break;
        case tgCol:
          next = imInColumnGroup;
          break;
        case tgTr:
          next = imInTableBody;
          break;
        case tgTd:
        case tgTh:
          next = imInRow;
          break;
        default:
          break;
      }
      // The entry is replaced and not pushed, since the end-of-text case below pops just one entry
      // for a template.
      if (!TemplateModes.empty()) TemplateModes.back() = next;
      Mode = next;
      Reprocess = true;
      return;
    }
    case tkEndTag:
      if (Token.Tag == tgTemplate) EndTemplate();
      return;
    case tkEOF:
      // This return ends the repetition: each pass closes one template, and with none left open
      // the end of the text is final.
      if (!TemplateOpen()) return;
      PopUntil(tgTemplate);
      ClearFormattingToMarker();
      if (!TemplateModes.empty()) TemplateModes.pop_back();
      ResetMode();
      Reprocess = true;
      return;
    default:
      return;
  }
}

void TParser::AfterBody(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkComment:
      // After "</body>" a comment becomes a child of the html element; after "</html>" it belongs
      // to the document itself.
      InsertComment(Token.Data, Mode == imAfterBody && !Stack.empty() ? Stack[0] : Doc.get());
      return;
    case tkDoctype:
      return;
    case tkCharacters:
      if (allSpace(Token.Data)) {
        InBody(Token, Reprocess);
        return;
      }
      break;
    case tkStartTag:
      if (Token.Tag == tgHtml) {
        InBodyStart(Token, Reprocess);
        return;
      }
      break;
    case tkEndTag:
      if (Token.Tag == tgHtml) {
        // The first "</html>" reaches this point because InBodyEnd sets Reprocess for it after
        // switching to imAfterBody.
        Mode = imAfterAfterBody;
        return;
      }
      break;
    case tkEOF:
      return;
    default:
      break;
  }
  // Late content returns to the body, which was never popped: in "</body><p>x" the p still becomes
  // part of it.
  Mode = imInBody;
  Reprocess = true;
}

void TParser::InFrameset(TToken& Token, bool& Reprocess) {
  const TTag tag = static_cast<TTag>(Token.Tag);
  switch (Token.Kind) {
    case tkStartTag:
      if (tag == tgHtml) {
        InBodyStart(Token, Reprocess);
      } else if (tag == tgNoframes) {
        StartRaw(Token, tsRawText);
      } else if (Mode == imInFrameset && tag == tgFrameset) {
        Insert(Token, dnsHTML);
      } else if (Mode == imInFrameset && tag == tgFrame) {
        InsertAndPop(Token);
      }
      return;
    case tkEndTag:
      if (Mode == imInFrameset && tag == tgFrameset) {
        // The html element at the bottom of the stack is never popped here, so Stack[0] stays
        // valid for later modes.
        if (Current() && Current() != Stack[0]) Pop();
        // After the end of an inner frameset the outer one is current and the mode stays; it
        // changes only when the outermost is closed.
        if (!CurrentIs(tgFrameset)) Mode = imAfterFrameset;
      } else if (Mode == imAfterFrameset && tag == tgHtml) {
        Mode = imAfterAfterFrameset;
      }
      return;
    case tkCharacters: {
      std::string kept;
      // White space is picked out of the whole run, not just its start: "a b" keeps " ". The test
      // of c itself is needed because strchr also finds the terminating zero.
      for (char c : Token.Data)
        if (std::strchr(kSpaces, c) && c) kept += c;
      if (Mode != imAfterAfterFrameset) {
        InsertText(kept);
      } else if (!kept.empty()) {
        // After the frameset document has ended, the white space that was kept goes through the
        // in-body rules and not straight to InsertText.
        Token.Data = kept;
        InBody(Token, Reprocess);
      }
      return;
    }
    case tkComment:
      InsertComment(Token.Data, Mode == imAfterAfterFrameset ? Doc.get() : nullptr);
      return;
    default:
      return;
  }
}

}  // namespace drimdom
