// The About card: one routine paints it, or measures it off-screen, from the
// selected entry, the selected installation and the latest install plan,
// recording the rectangles of its clickable parts as it goes. Measure and
// paint run the same code; only the drawing calls are skipped, so the height
// measured is the height painted.
#include "app/zdwMain_card.h"

#include <QFontDatabase>
#include <QPoint>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "app/zdwHelpers.h"
#include "app/zdwMain_installed.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdReport.h"

using zdw::S;

// The marks the card draws beside its lines.
static constexpr char32_t kCardMarks[] = {U'\u26A0', U'\u2193', U'\u2713', U'\u2717', U'\u00B7'};

std::string TZdwDetailPane::TAboutCard::Plural(int64_t count, const pas::ResString& one,
                                               const pas::ResString& many) {
  // Only a count of exactly 1 takes the singular text, which gets no number. Every other count, 0
  // included, goes into the plural text as its argument.
  return count == 1 ? pas::LoadResString(one) : Text(many, {count});
}

bool TZdwDetailPane::TAboutCard::HasMarks(const QFont& font) {
  // A raw font stands for one physical face, so a glyph that Qt would borrow from another font
  // when drawing text does not count as present here. One missing mark is enough to reject the
  // face.
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return false;
  for (char32_t mark : kCardMarks)
    if (!raw.supportsCharacter(static_cast<uint>(mark))) return false;
  return true;
}

// The window's face when it has every mark, else the first installed face
// that has them all, so a mark never comes out as an empty box. Looked for
// once per window face.
std::string TZdwDetailPane::TAboutCard::MarkFaceFor(const tk::Font& windowFont) {
  static std::mutex lock;
  static std::map<std::string, std::string> faces;
  // The lock is held through the whole search, so a second caller waits and then finds the answer
  // in the map instead of walking all the families again. The key is the face name alone; size
  // plays no part.
  const std::lock_guard<std::mutex> guard(lock);
  const auto known = faces.find(windowFont.Name);
  if (known != faces.end()) return known->second;
  std::string face = windowFont.Name;
  if (!HasMarks(tk::toQFont(windowFont))) {
    for (const QString& family : QFontDatabase::families()) {
      QFont candidate(family);
      // Qt refuses a pixel size of zero or less, hence the floor of 1.
      candidate.setPixelSize(std::max(1, windowFont.PixelSize()));
      if (HasMarks(candidate)) {
        // The name is taken from the face Qt really resolved, which can differ from the family
        // that was asked for.
        face = QRawFont::fromFont(candidate).familyName().toStdString();
        break;
      }
    }
  }
  // When no family has all the marks, the window's own face is stored, so the fruitless search is
  // not repeated either.
  faces.emplace(windowFont.Name, face);
  return face;
}

// A window not yet on screen holds its children hidden without that meaning
// anything for the card; only a button hidden on purpose is left out.
bool TZdwDetailPane::TAboutCard::ShownOnCard(const QWidget* button) {
  // Qt sets this attribute once show or hide has been called on the widget itself. A button that
  // is hidden without it is merely waiting for its parent and still gets its room on the card. A
  // null button counts as not shown.
  return button && !(button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// ---- the card ---------------------------------------------------------------------

TZdwDetailPane::TAboutCard::TAboutCard(TZdwDetailPane& pane, tk::Canvas& canvas, int32_t width,
                                       bool paint)
    : pane_(pane),
      canvas_(canvas),
      width_(width),
      paint_(paint),
      entry_(*pane.SelectedEntry()),
      build_(pane.SelectedBuild()) {
  // The entry was bound by dereferencing the pane's selection, so a card may be made only while an
  // entry is selected. The installation may be null.
  font_ = pane_.WindowFont();
  canvas_.SetFont(font_);
  canvas_.GetBrush().Style = tk::BrushStyle::bsClear;
  markFace_ = MarkFaceFor(font_);
  target_ = pane_.TargetText(build_);

  margin_ = S(12);
  inset_ = S(12);
  textHeight_ = canvas_.TextHeight("Ag");
  lineHeight_ = textHeight_ + S(7);
  // Values start to the right of the widest of these three labels. With a widest label of 70, a
  // margin of 12 and the gap of 18, the column stands at 100.
  labelColumn_ = std::max({TextWidthOf(Text(rswCategoriesLabel), false),
                           TextWidthOf(Text(rswReleaseLabel), false),
                           TextWidthOf(Text(rswDownloadLabel), false)}) +
                 margin_ + S(18);

  const tk::Color windowText = tk::systemColor(tk::scWindowText);
  text_ = windowText;
  dim_ = MixOf(windowText, tk::systemColor(tk::scBtnFace), 0.45);
  rule_ = MixOf(tk::systemColor(tk::scBtnFace), windowText, 0.18);
  link_ = zdw::LinkColor(pane_.colors_);
  amberMark_ = MixOf(windowText, zdw::kStatusAmber, 0.8);
  fetchedMark_ = MixOf(windowText, tk::systemColor(tk::scHighlight), 0.75);
  presentMark_ = MixOf(windowText, zdw::kStatusGreen, 0.75);
  missingMark_ = MixOf(windowText, zdw::kStatusRed, 0.75);

  compilerOnly_ = build_ && build_->LazarusDir.empty();
  const std::string planKey = pane_.PlanKey();
  // A plan counts only when it was made for the key that holds now. An empty key matches nothing,
  // even a plan whose own key is empty.
  planFresh_ = pane_.Plan() && pane_.PlanFor() == planKey && !planKey.empty();
  if (planFresh_ && JsonBool(*pane_.Plan(), "build_commands_checked", false))
    if (const boost::json::value* commands = JsonMember(*pane_.Plan(), "build_commands"))
      buildCommands_ = commands->if_array();
}

int32_t TZdwDetailPane::TAboutCard::Draw() {
  // y_ is the cursor that all sections share: each draws at it and moves it past itself, and one
  // with nothing to say leaves it alone. The order of the calls is therefore the order on the
  // card, and a section has to advance y_ by the same amount whether or not it paints.
  y_ = S(14);
  TestedWithYours();
  ApplicationNote();
  NotReviewedNote();
  ScansNote();
  ProgramFiles();
  SameName();
  Withdrawn();
  Installed();
  if (planFresh_) PlanLines();
  Rule();
  ReleaseFact();
  if (!entry_.Zip.empty())
    DrawFact(Text(rswDownloadLabel), zdw::SizeText(entry_.Size) + kDot + Text(rswChecksumVerified));
  DrawFact(Text(rswLicenseLabel), WithoutAddresses(entry_.License));
  Categories();
  if (pane_.SiteCount() > 1) DrawFact(Text(rswSiteLabel), zdw::WithoutScheme(entry_.Site));
  RatingAndLinks();
  PackagesHeading();
  PackageBoxes();
  TrailingNote();
  return y_ + S(6);
}

// ---- metrics and primitives ----------------------------------------------------------

std::string TZdwDetailPane::TAboutCard::Text(const pas::ResString& rs,
                                             std::initializer_list<pas::FormatArg> args) {
  return pas::format(pas::LoadResString(rs), args);
}

tk::Color TZdwDetailPane::TAboutCard::MixOf(tk::Color a, tk::Color b, double t) const {
  return zdw::Mix(a, b, t, pane_.colors_);
}

int32_t TZdwDetailPane::TAboutCard::TextWidthOf(std::string_view text, bool bold) {
  // The style stays on the canvas after the call. Code that measures directly on the canvas has to
  // set the style it needs first, since bold text is wider.
  canvas_.GetFont().Style = bold ? tk::fsBold : 0;
  return canvas_.TextWidth(text);
}

void TZdwDetailPane::TAboutCard::DrawTextAt(int32_t x, int32_t y, std::string_view text,
                                            tk::Color colour, bool bold) {
  // The style is set before the early return, so a measure pass leaves the canvas in the same
  // style as a paint pass and later widths agree.
  canvas_.GetFont().Style = bold ? tk::fsBold : 0;
  if (!paint_) return;
  canvas_.GetFont().FontColor = colour;
  canvas_.TextOut(x, y, text);
}

std::string TZdwDetailPane::TAboutCard::FitText(std::string_view text, int32_t maxWidth,
                                                bool bold) {
  canvas_.GetFont().Style = bold ? tk::fsBold : 0;
  return zdw::Fit(canvas_, text, maxWidth);
}

int32_t TZdwDetailPane::TAboutCard::DrawWrapped(int32_t x, int32_t y, int32_t width,
                                                int32_t maxLines, std::string_view text,
                                                tk::Color colour) {
  // The result is the height used, which the callers add to y_. Broken lines are set closer than
  // the last one: with a text height of 16, a two-line text takes 19 + 23 = 42.
  canvas_.GetFont().Style = 0;
  std::string rest = pas::trim(text);
  int32_t height = 0;
  for (int32_t line = 1; !rest.empty(); ++line) {
    // The last line allowed takes all that is left, and FitText shortens it to the width. With
    // maxLines 1 the text is therefore never broken.
    if (line >= maxLines || canvas_.TextWidth(rest) <= width) {
      DrawTextAt(x, y + height, FitText(rest, width), colour);
      return height + lineHeight_;
    }
    // The widths of the text before each blank, in one pass; the line
    // breaks at the last blank whose prefix fits.
    std::vector<int32_t> blanks, widths;
    for (size_t at = rest.find(' '); at != std::string::npos; at = rest.find(' ', at + 1))
      blanks.push_back(static_cast<int32_t>(at));
    canvas_.PrefixWidths(rest, blanks, widths);
    size_t cut = 0;
    // For "alpha beta gamma" the blanks are at 5 and 10. With prefix widths of 40 and 75 and a
    // width of 80, the cut ends at 10: this line is "alpha beta" and "gamma" goes on to the next.
    // The text is trimmed, so no blank is at 0 and a cut of 0 means that none fitted.
    for (size_t i = 0; i < blanks.size() && widths[i] <= width; ++i) cut = blanks[i];
    std::string lineText;
    if (cut > 0) {
      lineText = rest.substr(0, cut);
    } else {
      // Not even the first word fits: it is taken alone, shortened.
      cut = blanks.empty() ? rest.size() : static_cast<size_t>(blanks.front()) + 1;
      // The cut takes in the blank after the word, or the whole text when there is no blank. It is
      // at least 1 either way, so the loop always gets shorter text and ends.
      lineText = FitText(std::string_view(rest).substr(0, cut), width);
    }
    DrawTextAt(x, y + height, lineText, colour);
    height += textHeight_ + S(3);
    rest = pas::trimLeft(std::string_view(rest).substr(cut));
  }
  // Reached when nothing is left to draw. Blank text gives 0; a single word too wide for its line
  // has been drawn shortened and gives one line at the closer spacing.
  return height;
}

void TZdwDetailPane::TAboutCard::DrawMark(int32_t x, int32_t y, std::string_view mark,
                                          tk::Color colour) {
  canvas_.GetFont().Style = 0;
  if (!paint_) return;
  // Only the mark itself uses this face. The name is put back at once, because the text beside it
  // must keep the width it was measured with.
  canvas_.GetFont().Name = markFace_;
  DrawTextAt(x, y, mark, colour);
  canvas_.GetFont().Name = font_.Name;
}

void TZdwDetailPane::TAboutCard::SmallFont() {
  // Whoever calls this must call WindowFontHeight afterwards, or all later text is measured and
  // drawn small.
  canvas_.GetFont().Style = 0;
  canvas_.GetFont().SetHeight(S(-11));
}

void TZdwDetailPane::TAboutCard::WindowFontHeight() {
  tk::Font& font = canvas_.GetFont();
  // The whole window font is copied back, but the style and colour set in the meantime are kept,
  // so only the size and face are undone.
  const int32_t style = font.Style;
  const tk::Color colour = font.FontColor;
  font = font_;
  font.Style = style;
  font.FontColor = colour;
}

int32_t TZdwDetailPane::TAboutCard::SmallTextWidth(std::string_view text) {
  SmallFont();
  const int32_t width = canvas_.TextWidth(text);
  WindowFontHeight();
  return width;
}

int32_t TZdwDetailPane::TAboutCard::CardPill(int32_t x, int32_t y, std::string_view text,
                                             tk::Color colour) {
  SmallFont();
  // The width includes 8 of padding on each side and is worked out in both passes, because the
  // text beside the pill starts from it.
  const int32_t width = canvas_.TextWidth(text) + S(16);
  if (paint_) {
    const int32_t small = canvas_.TextHeight("Ag");
    const int32_t height = small + S(4);
    // The pill is centred in the line and then raised by 3. With a line of 23 and small text of 13
    // it is 17 high, and (23 - 17) / 2 - 3 puts its top exactly at y.
    const int32_t top = y + (lineHeight_ - height) / 2 - S(3);
    const tk::Color fill = MixOf(tk::systemColor(tk::scWindow), colour, 0.16);
    canvas_.GetBrush().BrushColor = fill;
    canvas_.GetBrush().Style = tk::BrushStyle::bsSolid;
    canvas_.GetPen().PenColor = fill;
    canvas_.RoundRect({x, top, x + width, top + height}, height, height);
    // The brush goes back to clear, as the constructor left it, so that text drawn later gets no
    // filled background.
    canvas_.GetBrush().Style = tk::BrushStyle::bsClear;
    canvas_.GetFont().FontColor = MixOf(tk::systemColor(tk::scWindowText), colour, 0.7);
    canvas_.TextOut(x + S(8), top + (height - small) / 2, text);
  }
  WindowFontHeight();
  return width;
}

void TZdwDetailPane::TAboutCard::DrawFact(const std::string& label, const std::string& value) {
  // An empty value drops the label as well and leaves y_ where it is, so no gap shows.
  if (value.empty()) return;
  DrawTextAt(margin_, y_, label, dim_);
  y_ += DrawWrapped(labelColumn_, y_, Right() - labelColumn_, 2, value, text_);
}

void TZdwDetailPane::TAboutCard::PillLine(const std::string& pill, tk::Color colour,
                                          const std::string& text, int32_t maxLines) {
  // Wrapped lines stay to the right of the pill instead of running back under it.
  const int32_t left = margin_ + CardPill(margin_, y_, pill, colour) + S(10);
  y_ += DrawWrapped(left, y_, Right() - left, maxLines, text, text_);
}

// ---- sections 1 to 8: what the entry is and where it stands --------------------------

std::string TZdwDetailPane::TAboutCard::YoursText() const {
  // The installation is read without a test, so this may be called only when there is one. The
  // most specific text wins; an installation with a Lazarus directory but no known Lazarus version
  // goes by its name, even if its FPC version is known.
  if (compilerOnly_)
    return build_->FpcVersion.empty() ? Text(rswYoursCompiler)
                                      : Text(rswYoursFpc, {build_->FpcVersion});
  if (!build_->LazarusVersion.empty() && !build_->FpcVersion.empty())
    return Text(rswYoursLazarusFpc, {build_->LazarusVersion, build_->FpcVersion});
  if (!build_->LazarusVersion.empty()) return Text(rswYoursLazarus, {build_->LazarusVersion});
  return Text(rswYoursNamed, {build_->Name});
}

void TZdwDetailPane::TAboutCard::TestedWithYours() {
  const tk::Color gray = zdw::GrayBase(pane_.colors_);
  if (!build_) {
    PillLine(Text(rswPillNoInstallation), gray, Text(rswChooseInstallation));
    return;
  }
  const std::string yours = YoursText();
  const TTestedInfo tested = TestedWith(entry_, build_, pane_.Widgetset());
  // State 1 is works and 2 is fails; any other value reads as not tested. A package that works can
  // still have failed reports, which are then counted behind the good ones.
  if (tested.State == 1) {
    std::string text =
        Text(rswBuildsWith, {yours}) + kDot + Plural(tested.Built, rswReportOne, rswReportMany);
    if (tested.Failed > 0) text += kDot + Text(rswFailedCount, {tested.Failed});
    if (tested.Loose) text += kDot + Text(rswCountedLoose);
    PillLine(Text(rswPillWorks), zdw::kStatusGreen, text);
  } else if (tested.State == 2) {
    PillLine(Text(rswPillFails), zdw::kStatusRed, Text(rswFailsWith, {yours}));
  } else {
    PillLine(Text(rswPillNotTested), gray, Text(rswNotTestedWith, {yours}));
  }
}

void TZdwDetailPane::TAboutCard::ApplicationNote() {
  if (entry_.IsApplication())
    PillLine(Text(rswPillApplication), zdw::GrayBase(pane_.colors_), Text(rswApplicationText));
}

void TZdwDetailPane::TAboutCard::NotReviewedNote() {
  if (entry_.Offered) return;
  std::string text = Text(rswNotReviewedText);
  if (entry_.Extras().Requests > 0)
    text += " " + Plural(entry_.Extras().Requests, rswRequestOne, rswRequestMany);
  PillLine(Text(rswPillNotReviewed), zdw::GrayBase(pane_.colors_), text);
}

void TZdwDetailPane::TAboutCard::ScansNote() {
  if (entry_.Zip.empty()) return;
  // A single scan with the result "found" is enough to turn the whole line to the colour of a
  // missing item.
  const bool found = std::any_of(entry_.Extras().Scans.begin(), entry_.Extras().Scans.end(),
                                 [](const TArchiveScan& scan) { return scan.Result == "found"; });
  y_ += DrawWrapped(margin_, y_, Inner(), 2, entry_.ScanText(), found ? missingMark_ : dim_);
}

void TZdwDetailPane::TAboutCard::ProgramFiles() {
  const std::string text = entry_.ProgramsText();
  if (text.empty()) return;
  // When the text already names every program there is nothing to unfold, so no toggle is drawn.
  if (entry_.ProgramsAllNamed()) {
    y_ += DrawWrapped(margin_, y_, Inner(), 2, text, dim_);
    return;
  }
  const std::string toggle = Text(pane_.showProgramList_ ? rswHideList : rswShowList);
  const int32_t toggleWidth = TextWidthOf(toggle, false);
  int32_t toggleX = margin_;
  // The toggle stays on the text's line only if both fit. Text of 200, a gap of 10 and a toggle of
  // 60 need 270: at an inner width of 300 it follows the text, at 260 the text wraps and the
  // toggle gets a line of its own at the margin.
  if (Inner() < TextWidthOf(text, false) + S(10) + toggleWidth) {
    y_ += DrawWrapped(margin_, y_, Inner(), 2, text, dim_);
  } else {
    DrawTextAt(margin_, y_, text, dim_);
    toggleX = margin_ + TextWidthOf(text, false) + S(10);
  }
  DrawTextAt(toggleX, y_, toggle, link_);
  if (recordHits_)
    pane_.marks_.ListToggleRect = {toggleX, y_, toggleX + toggleWidth, y_ + lineHeight_ - S(4)};
  y_ += lineHeight_;
  if (!pane_.showProgramList_) return;
  for (const std::string& name : entry_.Extras().ProgramFiles) {
    DrawTextAt(margin_ + S(16), y_, FitText(name, Inner() - S(16)), dim_);
    y_ += textHeight_ + S(3);
  }
  const auto named = static_cast<int64_t>(entry_.Extras().ProgramFiles.size());
  // The count can be larger than the list of names. With 40 programs and 25 names, the last line
  // speaks of the other 15.
  if (entry_.Extras().Programs > named) {
    DrawTextAt(margin_ + S(16), y_, Text(rswMorePrograms, {entry_.Extras().Programs - named}),
               dim_);
    y_ += textHeight_ + S(3);
  }
  y_ += S(6);
}

void TZdwDetailPane::TAboutCard::SameName() {
  // The label test comes first and spares most entries the walk through the whole catalog below.
  if (!pane_.Catalog() || pane_.OwnerLabels().indexOfName(entry_.Identity()) < 0) return;
  int64_t others = 0;
  // The entry is told from its namesakes by its address, so it does not count itself.
  for (const auto& other : pane_.Catalog()->Entries)
    if (other.get() != &entry_ && pas::sameText(other->Name, entry_.Name)) ++others;
  if (others == 0) return;
  SmallFont();
  // Measured outside the paint test because y_ moves by it in both passes.
  const int32_t small = canvas_.TextHeight("Ag");
  if (paint_) {
    canvas_.GetFont().FontColor = dim_;
    canvas_.TextOut(margin_, y_, Plural(others, rswSameNameOne, rswSameNameMany));
  }
  y_ += small + S(6);
  WindowFontHeight();
}

void TZdwDetailPane::TAboutCard::Withdrawn() {
  std::string note, when;
  // The catalog's word on the release shown comes first and ends the section. The installed row's
  // own flag is asked only after that, so no more than one of these pills appears.
  if (pane_.Catalog() &&
      pane_.Catalog()->IsWithdrawn(entry_.Site, entry_.Key, entry_.Commit, note, when)) {
    PillLine(Text(rswPillWithdrawn), zdw::kStatusRed,
             note.empty() ? Text(rswWithdrew) : Text(rswWithdrewNote, {note}), 3);
    return;
  }
  const boost::json::object* row = pane_.Installed().InstalledRowOf(&entry_);
  if (!row || !JsonBool(*row, "withdrawn", false)) return;
  const std::string installedNote = JsonString(*row, "withdrawn_note");
  PillLine(Text(rswPillWithdrawn), zdw::kStatusRed,
           installedNote.empty() ? Text(rswInstalledWithdrawn)
                                 : Text(rswInstalledWithdrawnNote, {installedNote}),
           3);
}

void TZdwDetailPane::TAboutCard::Installed() {
  if (!pane_.Managed() || !build_) return;
  const boost::json::object* row = pane_.Installed().InstalledRowOf(&entry_);
  if (!row) return;
  // An empty short commit stands for the release shown on the card and picks the wording in both
  // layouts below. Another commit is cut to 12 characters.
  const std::string_view commit = JsonText(*row, "commit");
  const std::string shortCommit =
      commit == entry_.Commit ? std::string() : std::string(commit.substr(0, 12));
  const QImage* picture = pane_.InstalledPicture();
  if (!picture || picture->isNull()) {
    PillLine(Text(rswPillInstalled), zdw::kStatusGreen,
             shortCommit.empty() ? Text(rswInstalledThis, {target_})
                                 : Text(rswInstalledEarlier, {target_, shortCommit}));
    return;
  }
  y_ += S(4);
  const int32_t boxHeight = 2 * S(8) + S(64);
  // The picture is scaled to a height of 64 and keeps its proportions: one of 200 by 100 becomes
  // 128 wide. The floor of 1 keeps the division from a height of zero.
  const int32_t pictureWidth = static_cast<int32_t>(std::nearbyint(
      S(64) * static_cast<double>(picture->width()) / std::max(1, picture->height())));
  if (paint_) {
    canvas_.GetBrush().BrushColor = MixOf(tk::systemColor(tk::scWindow), zdw::kStatusGreen, 0.08);
    canvas_.GetBrush().Style = tk::BrushStyle::bsSolid;
    canvas_.GetPen().PenColor = MixOf(tk::systemColor(tk::scWindow), zdw::kStatusGreen, 0.35);
    canvas_.RoundRect({margin_, y_, Right(), y_ + boxHeight}, S(10), S(10));
    canvas_.GetBrush().Style = tk::BrushStyle::bsClear;
    const int32_t left = margin_ + S(12), top = y_ + S(8);
    canvas_.StretchDraw({left, top, left + pictureWidth, top + S(64)}, *picture);
  }
  const int32_t x = margin_ + S(12) + pictureWidth + S(14);
  const int32_t room = Right() - S(8) - x;
  // The two lines of text meet here: the first ends at this height and the second begins at it.
  const int32_t middle = y_ + S(2) + boxHeight / 2;
  DrawTextAt(x, middle - lineHeight_, FitText(Text(rswInstalledIn, {target_}), room, true), text_,
             true);
  const std::string release =
      shortCommit.empty() ? Text(rswThisRelease) : Text(rswEarlierRelease, {shortCommit});
  DrawTextAt(x, middle, FitText(release, room), dim_);
  y_ += S(8) + boxHeight;
}

// ---- sections 10 to 16: the rule, the facts and the links' place ----------------------

void TZdwDetailPane::TAboutCard::Rule() {
  y_ += S(6);
  if (paint_) {
    canvas_.GetPen().PenColor = rule_;
    canvas_.Line(margin_, y_, Right(), y_);
  }
  y_ += S(10);
}

void TZdwDetailPane::TAboutCard::ReleaseFact() {
  std::string text = entry_.Tag.empty() ? Text(rswNoTag) : entry_.Tag;
  if (!entry_.Released.empty()) text += kDot + entry_.Released.substr(0, 10);
  if (!entry_.Commit.empty()) text += kDot + Text(rswCommitText, {entry_.Commit.substr(0, 12)});
  // Set on every pass, measuring included, as the top of the release line before anything moves
  // y_.
  pane_.marks_.ReleaseTop = y_;
  const QPushButton* versions = pane_.versions_;
  if (!ShownOnCard(versions)) {
    DrawFact(Text(rswReleaseLabel), text);
    return;
  }
  DrawTextAt(margin_, y_, Text(rswReleaseLabel), dim_);
  // The text stops short of the versions button. At a width of 500 with a button 90 wide it ends
  // at 500 - 12 - 90 - 10 = 388, and the line below takes at least the button's height less 2.
  const int32_t end = width_ - S(12) - versions->width() - S(10);
  const int32_t wrapped = DrawWrapped(labelColumn_, y_, end - labelColumn_, 2, text, text_);
  y_ += std::max(versions->height() - S(2), wrapped);
}

void TZdwDetailPane::TAboutCard::Categories() {
  const std::vector<std::string> names = entry_.CategoryNames();
  if (names.empty()) return;
  DrawTextAt(margin_, y_, Text(names.size() == 1 ? rswCategoryLabel : rswCategoriesLabel), dim_);
  int32_t x = labelColumn_;
  const tk::Color highlight = tk::systemColor(tk::scHighlight);
  for (const std::string& name : names) {
    // This is the width CardPill will give the pill, worked out beforehand because the line break
    // has to be decided before it is drawn.
    const int32_t width = SmallTextWidth(name) + S(16);
    // The first pill of a row is never moved down; one wider than the row would otherwise leave an
    // empty line above it.
    if (x > labelColumn_ && x + width > width_ - margin_) {
      x = labelColumn_;
      y_ += lineHeight_;
    }
    CardPill(x, y_, name, highlight);
    if (recordHits_) {
      // Name and rectangle are added together, so the same index in both lists belongs to one
      // pill.
      pane_.marks_.CategoryPills.push_back(name);
      pane_.marks_.CategoryRects.push_back({x, y_ - S(3), x + width, y_ + lineHeight_ - S(3)});
    }
    x += width + S(6);
  }
  y_ += lineHeight_;
}

// The detail pane makes the link buttons; the card finds them by name.
const QWidget* TZdwDetailPane::TAboutCard::Button(const char* name) const {
  return pane_.findChild<QWidget*>(QString::fromLatin1(name));
}

void TZdwDetailPane::TAboutCard::RatingAndLinks() {
  pane_.marks_.LinksTop = y_;
  const QWidget* page = Button("PageButton");
  int32_t linksWidth = 0;
  for (const QWidget* link : {page, Button("RateButton"), Button("AskButton")})
    if (ShownOnCard(link)) linksWidth += S(8) + link->width();
  const QWidget* portfolio = Button("AddPortfolioButton");
  linksWidth += S(8) + (portfolio ? portfolio->width() : 0);
  const int32_t pageHeight = page ? page->height() : S(28);

  const std::string rating = zdw::RatingLine(entry_);
  // The links go below when label column, rating, gap and links together pass the right margin. At
  // a width of 500 the limit is 488: 100 + 180 + 12 + 220 = 512 goes below, while links of 190
  // give 482 and stay beside the rating.
  pane_.marks_.LinksBelow =
      linksWidth >= 1 &&
      width_ - margin_ < labelColumn_ + TextWidthOf(rating, false) + S(12) + linksWidth;
  const int32_t labelY = y_ + S(3) + (pageHeight - lineHeight_) / 2;
  DrawTextAt(margin_, labelY, Text(rswRatingLabel), dim_);
  if (pane_.marks_.LinksBelow) {
    y_ += DrawWrapped(labelColumn_, labelY, Right() - labelColumn_, 2, rating, text_) + S(6);
    pane_.marks_.LinksTop = y_;
    // The result of PlaceLinks is used as a number of rows. Two rows of buttons 28 high take 2 *
    // 36 - 8 = 64, as the last row needs no gap after it.
    y_ += pane_.PlaceLinks(width_, 0, false) * (S(8) + pageHeight) - S(8);
  } else {
    DrawTextAt(labelColumn_, labelY, rating, text_);
    y_ += linksWidth < 1 ? lineHeight_ : pageHeight;
  }
  y_ += S(14);
}

// ---- sections 17 to 19: the package files -------------------------------------------------

void TZdwDetailPane::TAboutCard::PackagesHeading() {
  const auto count = static_cast<int64_t>(entry_.Packages.size());
  if (count > 0) {
    DrawTextAt(margin_, y_, Plural(count, rswPackageHeading, rswPackagesCount), text_, true);
    y_ += S(2) + lineHeight_;
    return;
  }
  DrawTextAt(margin_, y_, Text(rswPackagesHeading), text_, true);
  y_ += lineHeight_;
  DrawTextAt(margin_, y_, Text(rswNoPackageFile), dim_);
  y_ += lineHeight_;
}

int32_t TZdwDetailPane::TAboutCard::MeasurePackage(const TCatalogPackage& package, int32_t top) {
  // A measure inside a paint pass: nothing drawn, no hit recorded twice.
  const bool paint = paint_, record = recordHits_;
  paint_ = false;
  recordHits_ = false;
  // DrawPackage returns the bottom edge, so the height is the difference. Both flags are put back
  // before anything else is drawn.
  const int32_t height = DrawPackage(package, top) - top;
  paint_ = paint;
  recordHits_ = record;
  return height;
}

void TZdwDetailPane::TAboutCard::PackageBoxes() {
  const size_t count = entry_.Packages.size();
  // The measure pass keeps each box's height, and the paint pass relies on it to frame a box
  // before its contents and to pass over those out of sight. So a measure of the same entry
  // belongs before a paint.
  if (!paint_) pane_.packageHeights_.assign(count, 0);
  int32_t viewTop = 0, viewHeight = 0;
  if (paint_) {
    const QScrollArea* box = pane_.box_;
    QWidget* surface = pane_.paint_;
    if (!surface) surface = pane_.page_;
    // mapFrom is only valid for an ancestor. With the page scrolled by 300 it gives a view top of
    // 300; for a surface outside the viewport it stays 0.
    if (box->viewport()->isAncestorOf(surface))
      viewTop = surface->mapFrom(box->viewport(), QPoint(0, 0)).y();
    viewHeight = box->viewport()->height();
  }
  for (size_t i = 0; i < count; ++i) {
    const TCatalogPackage& package = *entry_.Packages[i];
    const int32_t top = y_;
    int32_t bottom = 0;
    if (!paint_) {
      bottom = DrawPackage(package, top);
      pane_.packageHeights_[i] = bottom - top;
    } else {
      bottom = top + (i < pane_.packageHeights_.size() ? pane_.packageHeights_[i]
                                                       : MeasurePackage(package, top));
      // One line of slack is left at either end. With a view from 300 to 700 and a line of 23, a
      // box is passed over only if it ends above 277 or starts below 723.
      const bool outside =
          bottom < viewTop - lineHeight_ || top > viewTop + viewHeight + lineHeight_;
      if (!outside) {
        canvas_.GetBrush().BrushColor = tk::systemColor(tk::scWindow);
        canvas_.GetBrush().Style = tk::BrushStyle::bsSolid;
        canvas_.GetPen().PenColor = rule_;
        // The filled frame has to come before the contents, or it would cover them.
        canvas_.RoundRect({margin_, top, Right(), bottom}, S(10), S(10));
        canvas_.GetBrush().Style = tk::BrushStyle::bsClear;
        DrawPackage(package, top);
      }
    }
    // The cursor moves past a box that was passed over too, so the ones after it keep their
    // measured places.
    y_ = bottom + S(10);
  }
}

void TZdwDetailPane::TAboutCard::TrailingNote() {
  // The note appears only while a plan for the present key exists but its build commands have not
  // been checked yet, and only for an installation with a Lazarus directory.
  if (!planFresh_ || entry_.Packages.empty() || !build_ || build_->LazarusDir.empty()) return;
  if (JsonBool(*pane_.Plan(), "build_commands_checked", false)) return;
  y_ += DrawWrapped(margin_, y_, Inner(), 2, Text(rswReadForCommands), dim_);
}
