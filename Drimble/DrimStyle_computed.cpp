// DrimStyle: the computed style object and its readers.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

// Turns the text values of a computed style into what its readers ask for: enum kinds, lengths in
// pixels, colours and custom property lists. Decide matches the texts in Values against the
// keyword tables and stores the results in kinds_, while DecideLengths fills the lengths of that
// same cache in a separate step. Px and Color work from the text on every call instead, looking it
// up by property name. They take font sizes from the style, and viewport, scale and host colours
// from the Styler, with fallbacks when there is none. Custom properties are edited in a
// TCustomBuilder and then written out as a list, which is how KidsCustom derives what children
// receive.
const std::string emptyText;

// One row of a keyword table. Word only views its text, so rows are made from string literals,
// which outlive every lookup. To be used with WordKind, the enum E must also have the members
// Empty and Other, which need no row.
template <typename E>
struct TKindWord {
  std::string_view Word;
  E Kind;
};

// The kind a lower-cased keyword names; Empty for "", Other when no row has it.
template <typename E, size_t N>
E WordKind(const std::string& Word, const TKindWord<E> (&Rows)[N]) {
  if (Word.empty()) return E::Empty;
  // The comparison is exact, so the caller has to lower-case first: "Block" matches no row and
  // would come out as Other.
  for (const TKindWord<E>& R : Rows)
    if (R.Word == Word) return R.Kind;
  return E::Other;
}

// A value without a row, such as "table-row-group" or the two-word "block flow", is reported as
// Other rather than as a near match.
constexpr TKindWord<TDisplay> DISPLAYWORDS[] = {
    {"none", TDisplay::None},
    {"contents", TDisplay::Contents},
    {"inline", TDisplay::Inline},
    {"block", TDisplay::Block},
    {"list-item", TDisplay::ListItem},
    {"inline-block", TDisplay::InlineBlock},
    {"flow-root", TDisplay::FlowRoot},
    {"flex", TDisplay::Flex},
    {"inline-flex", TDisplay::InlineFlex},
    {"grid", TDisplay::Grid},
    {"inline-grid", TDisplay::InlineGrid},
    {"table", TDisplay::Table},
    {"inline-table", TDisplay::InlineTable},
    {"table-row", TDisplay::TableRow},
    {"table-cell", TDisplay::TableCell},
    {"table-caption", TDisplay::TableCaption},
    {"ruby", TDisplay::Ruby},
    {"ruby-text", TDisplay::RubyText},
};

constexpr TKindWord<TPosition> POSITIONWORDS[] = {
    {"static", TPosition::Static},     {"relative", TPosition::Relative},
    {"absolute", TPosition::Absolute}, {"fixed", TPosition::Fixed},
    {"sticky", TPosition::Sticky},
};

constexpr TKindWord<TFloat> FLOATWORDS[] = {
    {"none", TFloat::None},
    {"left", TFloat::Left},
    {"right", TFloat::Right},
};

constexpr TKindWord<TClear> CLEARWORDS[] = {
    {"none", TClear::None},
    {"left", TClear::Left},
    {"right", TClear::Right},
    {"both", TClear::Both},
    {"inline-start", TClear::InlineStart},
    {"inline-end", TClear::InlineEnd},
};

// Serves both overflow-x and overflow-y, which Decide looks up independently.
constexpr TKindWord<TOverflow> OVERFLOWWORDS[] = {
    {"visible", TOverflow::Visible}, {"hidden", TOverflow::Hidden}, {"clip", TOverflow::Clip},
    {"scroll", TOverflow::Scroll},   {"auto", TOverflow::Auto},
};

constexpr TKindWord<TLineStyle> LINESTYLEWORDS[] = {
    {"none", TLineStyle::None},     {"hidden", TLineStyle::Hidden}, {"solid", TLineStyle::Solid},
    {"dotted", TLineStyle::Dotted}, {"dashed", TLineStyle::Dashed}, {"double", TLineStyle::Double},
    {"groove", TLineStyle::Groove}, {"ridge", TLineStyle::Ridge},   {"inset", TLineStyle::Inset},
    {"outset", TLineStyle::Outset},
};

constexpr TKindWord<TWhiteSpace> WHITESPACEWORDS[] = {
    {"normal", TWhiteSpace::Normal},    {"pre", TWhiteSpace::Pre},
    {"nowrap", TWhiteSpace::Nowrap},    {"pre-wrap", TWhiteSpace::PreWrap},
    {"pre-line", TWhiteSpace::PreLine}, {"break-spaces", TWhiteSpace::BreakSpaces},
};

constexpr TKindWord<TTextAlign> TEXTALIGNWORDS[] = {
    {"start", TTextAlign::Start},
    {"end", TTextAlign::End},
    {"left", TTextAlign::Left},
    {"right", TTextAlign::Right},
    {"center", TTextAlign::Center},
    {"justify", TTextAlign::Justify},
    {"-webkit-left", TTextAlign::WebkitLeft},
    {"-webkit-center", TTextAlign::WebkitCenter},
    {"-webkit-right", TTextAlign::WebkitRight},
};

constexpr TKindWord<TVisibility> VISIBILITYWORDS[] = {
    {"visible", TVisibility::Visible},
    {"hidden", TVisibility::Hidden},
    {"collapse", TVisibility::Collapse},
};

// Shared by align-items, align-self, justify-content, justify-items and justify-self. A word is
// therefore accepted for all five, even where CSS allows it for some: "space-between" on
// align-self still gives SpaceBetween. Code that reads these kinds has to cope with such
// combinations.
constexpr TKindWord<TAlign> ALIGNWORDS[] = {
    {"auto", TAlign::Auto},
    {"normal", TAlign::Normal},
    {"stretch", TAlign::Stretch},
    {"center", TAlign::Center},
    {"start", TAlign::Start},
    {"end", TAlign::End},
    {"flex-start", TAlign::FlexStart},
    {"flex-end", TAlign::FlexEnd},
    {"self-start", TAlign::SelfStart},
    {"self-end", TAlign::SelfEnd},
    {"left", TAlign::Left},
    {"right", TAlign::Right},
    {"legacy", TAlign::Legacy},
    {"space-between", TAlign::SpaceBetween},
    {"space-around", TAlign::SpaceAround},
    {"space-evenly", TAlign::SpaceEvenly},
};

constexpr TKindWord<TFlexWrap> FLEXWRAPWORDS[] = {
    {"nowrap", TFlexWrap::Nowrap},
    {"wrap", TFlexWrap::Wrap},
    {"wrap-reverse", TFlexWrap::WrapReverse},
};

constexpr TKindWord<TBoxSizing> BOXSIZINGWORDS[] = {
    {"content-box", TBoxSizing::ContentBox},
    {"border-box", TBoxSizing::BorderBox},
};

constexpr TKindWord<TBorderCollapse> BORDERCOLLAPSEWORDS[] = {
    {"separate", TBorderCollapse::Separate},
    {"collapse", TBorderCollapse::Collapse},
};

constexpr TKindWord<TTableLayoutKind> TABLELAYOUTWORDS[] = {
    {"auto", TTableLayoutKind::Auto},
    {"fixed", TTableLayoutKind::Fixed},
};

constexpr TKindWord<TCaptionSide> CAPTIONSIDEWORDS[] = {
    {"top", TCaptionSide::Top},
    {"bottom", TCaptionSide::Bottom},
};

constexpr TKindWord<TTextTransform> TEXTTRANSFORMWORDS[] = {
    {"none", TTextTransform::None},
    {"capitalize", TTextTransform::Capitalize},
    {"uppercase", TTextTransform::Uppercase},
    {"lowercase", TTextTransform::Lowercase},
};

// This property also takes lengths and percentages. A value such as "4px" gives Other here, and
// its amount has to be read from the text.
constexpr TKindWord<TVerticalAlign> VERTICALALIGNWORDS[] = {
    {"baseline", TVerticalAlign::Baseline},
    {"sub", TVerticalAlign::Sub},
    {"super", TVerticalAlign::Super},
    {"text-top", TVerticalAlign::TextTop},
    {"text-bottom", TVerticalAlign::TextBottom},
    {"middle", TVerticalAlign::Middle},
    {"top", TVerticalAlign::Top},
    {"bottom", TVerticalAlign::Bottom},
};

constexpr TKindWord<TFontStyle> FONTSTYLEWORDS[] = {
    {"normal", TFontStyle::Normal},
    {"italic", TFontStyle::Italic},
    {"oblique", TFontStyle::Oblique},
};

constexpr TKindWord<TTextOverflow> TEXTOVERFLOWWORDS[] = {
    {"clip", TTextOverflow::Clip},
    {"ellipsis", TTextOverflow::Ellipsis},
};

// With a single row the lookup separates three cases: no text is Empty, "none" is None, and
// anything else, such as a url() or a gradient, is Other.
constexpr TKindWord<TMaskImage> MASKIMAGEWORDS[] = {
    {"none", TMaskImage::None},
};

// These four indexes are computed at compile time and DecideGrid uses them without a range check.
// The names must be ones DrimPropertyIndex knows, since it answers an unknown name with a negative
// number.
constexpr int32_t PGridColumns = DrimPropertyIndex("grid-template-columns");
constexpr int32_t PGridRows = DrimPropertyIndex("grid-template-rows");
constexpr int32_t PGridAutoColumns = DrimPropertyIndex("grid-auto-columns");
constexpr int32_t PGridAutoRows = DrimPropertyIndex("grid-auto-rows");

// The templates of a style; the initial ones, which nearly every style has,
// are shared.
std::shared_ptr<const TGridTemplates> DecideGrid(const std::array<std::string, PROPCOUNT>& V) {
  // Created on the first call and then handed out to any number of styles, which is why the
  // templates are const once they leave this function.
  static const auto initial = std::make_shared<const TGridTemplates>();
  // Compares the raw text, without LowTrim. A value such as "None" fails the test and merely takes
  // the longer path, getting an object of its own.
  if (V[PGridColumns] == "none" && V[PGridRows] == "none" && V[PGridAutoColumns] == "auto" &&
      V[PGridAutoRows] == "auto")
    return initial;
  auto grid = std::make_shared<TGridTemplates>();
  grid->Columns = DecideTrackList(V[PGridColumns]);
  grid->Rows = DecideTrackList(V[PGridRows]);
  grid->AutoColumns = DecideTrack(V[PGridAutoColumns]);
  grid->AutoRows = DecideTrack(V[PGridAutoRows]);
  return grid;
}

}  // namespace

// Expects a keyword that is already lower-cased, as the lookup does not do it.
TDisplay DisplayKind(const std::string& Keyword) {
  return WordKind(Keyword, DISPLAYWORDS);
}

TLineStyle LineStyleKind(const std::string& Keyword) {
  return WordKind(Keyword, LINESTYLEWORDS);
}

// Fills the cache although the method is const, and redoes the whole work on each call without
// looking at Known. The kinds are a snapshot: after a change to Values they stay as they were
// until this runs again. The lengths are not touched here.
void TDrimStyle::Decide() const {
  TStyleKinds& K = kinds_.Kinds;
  K.Display = WordKind(LowTrim(Values[PDisplay]), DISPLAYWORDS);
  K.Position = WordKind(LowTrim(Values[PPosition]), POSITIONWORDS);
  K.Float = WordKind(LowTrim(Values[PFloat]), FLOATWORDS);
  K.Clear = WordKind(LowTrim(Values[PClear]), CLEARWORDS);
  K.OverflowX = WordKind(LowTrim(Values[POverflowX]), OVERFLOWWORDS);
  K.OverflowY = WordKind(LowTrim(Values[POverflowY]), OVERFLOWWORDS);
  K.BorderTopStyle = LineStyleKind(LowTrim(Values[PBorderTopStyle]));
  K.BorderRightStyle = LineStyleKind(LowTrim(Values[PBorderRightStyle]));
  K.BorderBottomStyle = LineStyleKind(LowTrim(Values[PBorderBottomStyle]));
  K.BorderLeftStyle = LineStyleKind(LowTrim(Values[PBorderLeftStyle]));
  K.WhiteSpace = WordKind(LowTrim(Values[PWhiteSpace]), WHITESPACEWORDS);
  K.TextAlign = WordKind(LowTrim(Values[PTextAlign]), TEXTALIGNWORDS);
  K.Visibility = WordKind(LowTrim(Values[PVisibility]), VISIBILITYWORDS);
  const std::string line = LowTrim(Values[PTextDecorationLine]);
  // Cleared first because the bits below are only ever added, and a second run must not keep those
  // of the first.
  K.TextLines = 0;
  // text-decoration-line may hold several words at once, so this searches inside the text instead
  // of using a table. "underline line-through" sets both bits, while "overline" alone leaves 0.
  if (line.find("underline") != std::string::npos) K.TextLines |= tlUnderline;
  if (line.find("line-through") != std::string::npos) K.TextLines |= tlLineThrough;
  K.AlignItems = WordKind(LowTrim(Values[PAlignItems]), ALIGNWORDS);
  K.AlignSelf = WordKind(LowTrim(Values[PAlignSelf]), ALIGNWORDS);
  K.JustifyContent = WordKind(LowTrim(Values[PJustifyContent]), ALIGNWORDS);
  K.JustifyItems = WordKind(LowTrim(Values[PJustifyItems]), ALIGNWORDS);
  K.JustifySelf = WordKind(LowTrim(Values[PJustifySelf]), ALIGNWORDS);
  K.FlexWrap = WordKind(LowTrim(Values[PFlexWrap]), FLEXWRAPWORDS);
  K.BoxSizing = WordKind(LowTrim(Values[PBoxSizing]), BOXSIZINGWORDS);
  K.BorderCollapse = WordKind(LowTrim(Values[PBorderCollapse]), BORDERCOLLAPSEWORDS);
  K.TableLayout = WordKind(LowTrim(Values[PTableLayout]), TABLELAYOUTWORDS);
  K.CaptionSide = WordKind(LowTrim(Values[PCaptionSide]), CAPTIONSIDEWORDS);
  K.TextTransform = WordKind(LowTrim(Values[PTextTransform]), TEXTTRANSFORMWORDS);
  K.VerticalAlign = WordKind(LowTrim(Values[PVerticalAlign]), VERTICALALIGNWORDS);
  K.FontStyle = WordKind(LowTrim(Values[PFontStyle]), FONTSTYLEWORDS);
  K.TextOverflow = WordKind(LowTrim(Values[PTextOverflow]), TEXTOVERFLOWWORDS);
  K.MaskImage = WordKind(LowTrim(Values[PMaskImage]), MASKIMAGEWORDS);
  kinds_.Grid = DecideGrid(Values);
  // Set last, so that Known is not raised before the kinds and the grid are in place.
  kinds_.Known = true;
}

// Of is indexed by position in LENGTHPROPS, not by property index, so the order of that table and
// the lp constants have to agree. The set is built aside and moved in when full, so kinds_ never
// holds a half-filled one.
void TDrimStyle::DecideLengths() const {
  auto lengths = std::make_unique<TLengths>();
  for (int32_t i = 0; i < lpCount; ++i)
    lengths->Of[i] = DecideLength(LowTrim(Values[LENGTHPROPS[i]]));
  kinds_.Lengths = std::move(lengths);
}

std::shared_ptr<TCustomList> NewCustomList() {
  auto list = std::make_shared<TCustomList>();
  // Custom property names are case-sensitive in CSS: --Gap and --gap are two different properties.
  list->setCaseSensitive(true);
  return list;
}

// A null list gives an empty builder. Copying through Set also fills the index, and a name that
// occurs twice ends up once, with the later value in the earlier place.
TCustomBuilder::TCustomBuilder(const TCustomList* From) {
  if (!From) return;
  for (size_t k = 0; k < From->count(); ++k) Set(From->name(k), From->valueFromIndex(k));
}

void TCustomBuilder::Set(const std::string& Name, const std::string& Value) {
  // The size is taken before the push, so it is the slot the new line will get: with two lines
  // present a new name is stored as 2. A known name keeps its slot and its place in the order, and
  // just its value changes.
  const auto [it, added] = index_.try_emplace(Name, lines_.size());
  if (added)
    lines_.push_back({Name, Value});
  else
    lines_[it->second].Value = Value;
}

void TCustomBuilder::Remove(const std::string& Name) {
  const auto it = index_.find(Name);
  if (it == index_.end()) return;
  // The line is marked instead of erased, because erasing would shift the later lines and falsify
  // their positions in index_. Setting the name again appends a new line: after a and b, removing
  // a and setting it again lists b, then a.
  lines_[it->second].Gone = true;
  index_.erase(it);
}

// The pointer leads into the builder's own storage, so use it before the next Set or Remove. Null
// means the name is absent, which differs from a present but empty value.
const std::string* TCustomBuilder::Find(std::string_view Name) const {
  const auto it = index_.find(std::string(Name));
  return it == index_.end() ? nullptr : &lines_[it->second].Value;
}

// Builds a new list on each call, so later changes to the builder do not reach lists already given
// out.
std::shared_ptr<TCustomList> TCustomBuilder::List() const {
  auto list = NewCustomList();
  for (const TLine& line : lines_)
    if (!line.Gone) list->add(line.Name + "=" + line.Value);
  return list;
}

const std::string& TDrimStyle::Value(std::string_view Name) const {
  const int32_t i = DrimPropertyIndex(Name);
  // An unknown property reads like an empty one. The result is a reference, so the empty case
  // needs an object that outlives the call, which emptyText is.
  return i < 0 ? emptyText : Values[i];
}

std::string TDrimStyle::Keyword(std::string_view Name) const {
  return LowTrim(Value(Name));
}

// Base is the length that percentages refer to, and the caller has to choose it to suit the
// property.
TLengthContext TDrimStyle::context(double Base) const {
  TLengthContext ctx;
  ctx.Em = FontSize;
  ctx.Rem = RootFontSize;
  ctx.Percent = Base;
  if (Styler) {
    ctx.ViewWidth = Styler->Media.Width;
    ctx.ViewHeight = Styler->Media.Height;
    ctx.Scale = Styler->Media.Resolution;
  } else {
    // Without a styler a fixed viewport and scale stand in, so that lengths relative to the
    // viewport still have something to resolve against.
    ctx.ViewWidth = 1024;
    ctx.ViewHeight = 768;
    ctx.Scale = 1;
  }
  return ctx;
}

double TDrimStyle::Length(std::string_view S, double Base, double Default) const {
  const std::string t = LowTrim(S);
  const TLengthContext ctx = context(Base);
  // The three border-width keywords are tried before EvalLength and scale with the resolution: at
  // a scale of 2, "medium" gives 6.
  if (t == "thin") return 1 * ctx.Scale;
  if (t == "medium") return 3 * ctx.Scale;
  if (t == "thick") return 5 * ctx.Scale;
  double px = 0;
  return EvalLength(t, ctx, px) ? px : Default;
}

// The counterpart of Length for a value that was parsed beforehand. Text must be the text L was
// decided from, since it is needed again for calc.
double TDrimStyle::Resolve(const TStyleLength& L, std::string_view Text, double Base,
                           double Default) const {
  if (L.NoLength()) return Default;
  // A calc expression is evaluated from its text each time, with the Base of this call.
  if (L.Unit == TLengthUnit::Calc) return Length(Text, Base, Default);
  const TLengthContext ctx = context(Base);
  // The border-width keywords are whole pixels as they stand, as in Length.
  if (L.Unit == TLengthUnit::Width) return L.Value * ctx.Scale;
  const double px = L.Value * UnitFactor(L.Unit, ctx);
  // Tested before the clamp, because NaN fails both comparisons in std::clamp and would pass
  // through unchanged. Zero times an infinite factor is one way to get it. An infinite result, by
  // contrast, is cut to the limit.
  if (std::isnan(px)) return Default;
  return std::clamp(px, -DRIMMAXLENGTH, DRIMMAXLENGTH);
}

double TDrimStyle::Px(std::string_view Name, double Base, double Default) const {
  const std::string k = Keyword(Name);
  // A border or outline without a style draws nothing, whatever its width says.
  if (pas::startsStr("border-", Name) && pas::endsStr("-width", Name)) {
    // Drops the six characters of "-width" and adds "-style", so "border-top-width" looks up
    // "border-top-style".
    std::string styleName(Name.substr(0, Name.size() - 6));
    styleName += "-style";
    const std::string st = Keyword(styleName);
    if (st == "none" || st == "hidden") return 0;
  }
  if (Name == "outline-width" && Keyword("outline-style") == "none") return 0;
  return Length(k, Base, Default);
}

uint32_t TDrimStyle::Color(std::string_view Name) const {
  std::string k = Keyword(Name);
  const bool dark = Styler && Styler->Media.Dark;
  // For color itself the keyword is not followed, as it would only lead back to the same text.
  // This step comes before the host colours, so a currentcolor that leads to "canvastext" gets the
  // host's colour too.
  if (k == "currentcolor" && Name != "color") k = Keyword("color");
  // The host's own colours stand behind these keywords, not the fixed
  // system colours, so that a page matches the window around it.
  if (Styler) {
    if (k == "canvas") return Styler->CanvasColor;
    if (k == "canvastext") return Styler->TextColor;
    if (k == "linktext") return Styler->LinkColor;
    if (k == "visitedtext") return Styler->VisitedColor;
  }
  uint32_t c = 0;
  if (DrimParseColor(k, c, dark)) return c;
  // Text that cannot be parsed gives 0 for other properties, but color falls back to the host's
  // text colour or, without a styler, to the system one.
  if (Name != "color") return 0;
  if (Styler) return Styler->TextColor;
  DrimParseColor("canvastext", c, dark);
  return c;
}

// No list, no such name and an empty value all read as the empty string here.
std::string TDrimStyle::Custom(std::string_view Name) const {
  if (!Customs) return std::string();
  const long i = Customs->indexOfName(Name);
  return i < 0 ? std::string() : Customs->valueFromIndex(static_cast<size_t>(i));
}

// Worked out on the first call and kept, so Customs and the styler's registrations should be final
// by then. If nothing has to be reset, children get the very same list as this style, which may be
// null.
std::shared_ptr<const TCustomList> TDrimStyle::KidsCustom() const {
  if (KidsDone) return KidsCustoms;
  KidsDone = true;
  KidsCustoms = Customs;
  if (!Customs || !Styler) return KidsCustoms;
  // Only non-inheriting registered properties change what children see; the
  // list is copied on the first such change.
  std::unique_ptr<TCustomBuilder> copy;
  // Holds an unmodified, indexed copy for lookups, made when the first non-inheriting property
  // turns up. Styles with none of these skip the cost.
  std::unique_ptr<TCustomBuilder> own;
  for (const TRegisteredProperty& reg : Styler->Registered) {
    if (reg.Inherits) continue;
    if (!own) own = std::make_unique<TCustomBuilder>(Customs.get());
    // Once something has been reset, lookups go to the changed copy, so a name registered twice is
    // judged by its current value.
    const TCustomBuilder& current = copy ? *copy : *own;
    const std::string* value = current.Find(reg.Name);
    // A property that is unset or already at its initial value needs no reset. With an initial
    // value of 0px, a value of 8px starts a copy in which children see 0px, while 0px leaves the
    // list shared.
    if (!value || *value == reg.Initial) continue;
    if (!copy) copy = std::make_unique<TCustomBuilder>(Customs.get());
    if (reg.Initial.empty())
      copy->Remove(reg.Name);
    else
      copy->Set(reg.Name, reg.Initial);
  }
  if (copy) {
    KidsCustoms = copy->List();
    // Marks that KidsCustoms is a list separate from Customs.
    OwnsKids = true;
  }
  return KidsCustoms;
}

// ---------------------------------------------------------------------------
// The styler's state that computed styles read

const TRegisteredProperty* TDrimStyler::FindRegistered(std::string_view Name) const {
  // registeredPos_ covers the first registeredSeen_ entries of Registered. A shorter list means
  // the positions no longer hold, so indexing starts over. Size is the only sign looked at, so
  // between lookups entries should be appended, not replaced in place.
  if (registeredSeen_ > Registered.size()) {
    registeredPos_.clear();
    registeredSeen_ = 0;
  }
  // Indexes just the entries added since the last call: with three seen and five present, it adds
  // positions 3 and 4. For a repeated name the first registration stays in force, as try_emplace
  // does not overwrite.
  for (; registeredSeen_ < Registered.size(); ++registeredSeen_)
    registeredPos_.try_emplace(Registered[registeredSeen_].Name, registeredSeen_);
  const auto it = registeredPos_.find(std::string(Name));
  // The pointer refers to the entry inside Registered, so do not keep it across a change to that
  // list.
  return it == registeredPos_.end() ? nullptr : &Registered[it->second];
}
