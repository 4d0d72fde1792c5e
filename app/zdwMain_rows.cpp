// The catalog list's rows: each shown entry in two text lines and a line of
// status pills, and the list's selection, clicks, double click and keys.
#include <QCheckBox>
#include <QComboBox>
#include <QListView>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain_catalogpane.h"
#include "app/zdwMain_installed.h"
#include "app/zdwStrings.h"
#include "engine/zdReport.h"
#include "platform/tkClock.h"
#include "platform/tkScale.h"

using zdw::S;

namespace {

constexpr tk::Color kWindow = tk::systemColor(tk::scWindow);
constexpr tk::Color kWindowText = tk::systemColor(tk::scWindowText);
constexpr tk::Color kHighlight = tk::systemColor(tk::scHighlight);
constexpr tk::Color kHighlightText = tk::systemColor(tk::scHighlightText);

// A null row, a missing key and a value that is not a boolean all count as not withdrawn, so the
// result of the installed-row lookup can be passed in unchecked.
bool RowWithdrawn(const boost::json::object* row) {
  const boost::json::value* v = row ? row->if_contains("withdrawn") : nullptr;
  return v && v->is_bool() && v->get_bool();
}

// Appends a part of the line after the name, with " · " between parts.
void AddPart(std::string& line, const std::string& part) {
  if (!line.empty()) line += " · ";
  line += part;
}

}  // namespace

// A burst of drawing is reported once more than 400 ms have passed since its last row. With rows
// drawn from tick 1000 to 1030, a call at 1430 stays silent and one at 1431 logs 30 ms. Zeroing
// the count makes the next drawn row open a new burst.
void TZdwCatalogPane::LogRowTiming() {
  if (TimingOn() && rowsDrawn_ > 0 && tk::getTickCount64() - lastRowTick_ > 400) {
    AddLog("Timing: " + std::to_string(rowsDrawn_) + " rows drawn within " +
           std::to_string(lastRowTick_ - firstRowTick_) + " ms");
    rowsDrawn_ = 0;
  }
}

void TZdwCatalogPane::CatalogListDrawItem(tk::Canvas& canvas, int32_t index, const tk::Rect& rect,
                                          tk::OwnerDrawState state) {
  // The negative test has to come first, since the cast would turn -1 into a huge index.
  if (index < 0 || static_cast<size_t>(index) >= shown_.size()) return;
  const TCatalogEntry& entry = *shown_[static_cast<size_t>(index)];
  const tk::SystemColors& sys = listBox_->Colors();
  const int32_t pad = S(12);

  if (TimingOn()) {
    const uint64_t now = tk::getTickCount64();
    if (rowsDrawn_ == 0) firstRowTick_ = now;
    ++rowsDrawn_;
    lastRowTick_ = now;
  }

  const bool selected = state & tk::odSelected;
  const zdw::TRowInk ink = zdw::DrawRowGround(canvas, rect, selected, sys);
  const tk::Color text = ink.Text;
  const tk::Color muted = ink.Muted;

  // x, y and limit form the drawing position for the whole row: text starts at x and must end
  // before limit, which is narrowed and widened again as parts claim room on the right.
  int32_t x = rect.Left + pad;
  int32_t limit = rect.Right - pad;
  int32_t y = rect.Top + S(9);
  canvas.SetFont(listBox_->GetFont());
  tk::Font& font = canvas.GetFont();

  // The rating column on the right of the first line.
  std::string rating;
  // With the third sort order chosen, the star count takes the place of the rating. An entry
  // without stars falls back to its rating, and one with neither leaves the whole line to the
  // name.
  if (sortCombo_->currentIndex() == 2 && entry.Stars > 0)
    rating = zdw::PluralFormat(entry.Stars, pas::LoadResString(rswRowStarsOne),
                               pas::LoadResString(rswRowStarsMany), {entry.Stars});
  else if (!entry.Extras().Rating.empty())
    rating = zdw::Rs(rswRowRating, {entry.Extras().Rating});
  if (!rating.empty()) {
    font.FontColor = selected ? text : zdw::Mix(kWindowText, zdw::kStatusAmber, 0.8, sys);
    const int32_t width = canvas.TextWidth(rating);
    canvas.TextOut(limit - width, y, rating);
    // Pulling limit in keeps the name and the text after it from running under the rating.
    limit -= S(10) + width;
  }

  font.Style = tk::fsBold;
  font.FontColor = text;
  const std::string name = zdw::Fit(canvas, entry.Name, limit - x);
  canvas.TextOut(x, y, name);
  // Measured while the font is still bold, as the name was drawn. After the style is reset the
  // same text would give another width and the version text would start in the wrong place.
  const int32_t nameWidth = canvas.TextWidth(name) + S(8);
  const int32_t lineHeight = canvas.TextHeight("Ag");

  font.Style = 0;
  font.FontColor = muted;
  std::string after = zdw::VersionText(entry);
  const std::string identity = entry.Identity();
  // The labels are name=value pairs keyed by the entry's identity. A negative index means no owner
  // is known and the part is left out.
  if (const long at = ownerLabels_.indexOfName(identity); at >= 0)
    AddPart(after, zdw::Rs(rswRowOwner, {ownerLabels_.valueFromIndex(static_cast<size_t>(at))}));
  if (*facts_.SiteCount > 1) AddPart(after, zdw::WithoutScheme(entry.Site));
  if (!after.empty())
    canvas.TextOut(x + nameWidth, y, zdw::Fit(canvas, after, limit - x - nameWidth));

  y += S(2) + lineHeight;
  // The rating takes room on the first line only, so the second line gets the full width back.
  limit = rect.Right - pad;
  // The -1 for an unticked box sends the line below to the summary, even when results of an
  // earlier unit search are still held.
  const long units = unitsCheck_->isChecked() ? unitResults_.indexOfName(identity) : -1;
  const std::string second =
      units >= 0 ? zdw::Rs(rswRowHasUnit, {unitResults_.valueFromIndex(static_cast<size_t>(units))})
                 : entry.Summary;
  canvas.TextOut(x, y, zdw::Fit(canvas, second, limit - x));

  // The step down uses the height of the second line's font, so it has to come before the font
  // shrinks. font refers to the canvas's own font, and a change to it counts from the next
  // measurement on.
  y += canvas.TextHeight("Ag") + S(7);
  font.SetHeight(-S(11));
  const int32_t pillHeight = canvas.TextHeight("Ag") + S(4);
  const auto pill = [&](const std::string& caption, tk::Color tint) {
    zdw::DrawPill(canvas, S, x, y, pillHeight, limit, caption, tint, selected, sys);
  };

  // The trailing pills keep their room; the status pills take what is left.
  const std::string notReviewed = pas::LoadResString(rswPillNotReviewed);
  std::string programs = pas::LoadResString(rswPillPrograms);
  // Adds up the room of the trailing pills, each its text width plus 22 units for its
  // surroundings.
  int32_t reserve = 0;
  if (!entry.Offered) reserve += canvas.TextWidth(notReviewed) + S(22);
  if (entry.Extras().Programs > 0) {
    // The short caption is chosen when the long one would overrun limit by more than 6 units. At
    // scale 1, with limit 200, x 12, reserve 72 and a text of 100, both sides are 206 and the long
    // caption stays; a text of 101 switches to the short one.
    if (limit + S(6) < x + canvas.TextWidth(programs) + reserve + S(22))
      programs = pas::LoadResString(rswPillProgramsShort);
    reserve += canvas.TextWidth(programs) + S(22);
  }
  limit -= reserve;

  std::string note, when;
  // Either source is enough: the catalog's withdrawal of this commit, or the mark on the installed
  // row. note and when are filled by the call but not shown in the row.
  if (Catalog()->IsWithdrawn(entry.Site, entry.Key, entry.Commit, note, when) ||
      RowWithdrawn(facts_.Installed->InstalledRowOf(&entry)))
    pill(pas::LoadResString(rswPillWithdrawn), zdw::kStatusRed);
  // This pill needs a build to compare with; without a selected one the row goes straight on to
  // the counts over all builds.
  if (const TBuild* build = SelectedBuild()) {
    switch (TestedWith(entry, build, *facts_.Widgetset).State) {
      case 1:
        pill(pas::LoadResString(rswPillWorks), zdw::kStatusGreen);
        break;
      case 2:
        pill(pas::LoadResString(rswPillFails), zdw::kStatusRed);
        break;
      default:
        pill(pas::LoadResString(rswPillNotTested), zdw::GrayBase(sys));
    }
  }
  const zdw::TTestedCounts counts = zdw::TestedCounts(entry);
  std::string built;
  const std::string failed = zdw::Rs(rswPillFailsOn, {static_cast<int64_t>(counts.failed)});
  int32_t need = 0;
  if (counts.built > 0) {
    built = zdw::PluralFormat(counts.built, pas::LoadResString(rswPillBuildsOne),
                              pas::LoadResString(rswPillBuildsMany), {counts.built});
    need += canvas.TextWidth(built) + S(22);
  }
  if (counts.failed > 0) need += canvas.TextWidth(failed) + S(22);
  // need was added up with the long caption. If both pills do not fit, the builds caption gives
  // way, while the failure caption has just one form. With no builds the short text is set too,
  // but the test below keeps it from being drawn.
  if (limit + S(6) < x + need)
    built = zdw::Rs(rswPillBuildsShort, {static_cast<int64_t>(counts.built)});
  if (counts.built > 0) pill(built, zdw::kStatusGreen);
  if (counts.failed > 0) pill(failed, zdw::kStatusRed);

  // Gives the reserved room back, so that the trailing pills can be drawn in it.
  limit += reserve;
  if (!entry.Offered) pill(notReviewed, zdw::GrayBase(sys));
  if (entry.Extras().Programs > 0) pill(programs, zdw::GrayBase(sys));
  canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
}

// Also handles the loss of a selection: an index outside the shown rows stores null, and OnSelect
// still runs so the window can follow. While the filters are being set, the list's changes are
// ignored and the selected entry stays as it was.
void TZdwCatalogPane::CatalogListSelect(bool) {
  if (settingFilters_) return;
  const int32_t index = listBox_->ItemIndex();
  SelectedEntry() = index >= 0 && static_cast<size_t>(index) < shown_.size()
                        ? shown_[static_cast<size_t>(index)]
                        : nullptr;
  facts_.OnSelect();
}

// Makes up for a click on a row that is not yet the selected entry, by moving the list's index and
// running the selection by hand. The comparison is by entry, not by row number, so a click on the
// entry already selected does not run OnSelect again.
void TZdwCatalogPane::CatalogListMouseUp(tk::MouseButton button, tk::ShiftState, int32_t x,
                                         int32_t y) {
  if (button != tk::MouseButton::mbLeft) return;
  const int32_t row = listBox_->ItemAtPos(x, y);
  if (row < 0 || static_cast<size_t>(row) >= shown_.size()) return;
  if (shown_[static_cast<size_t>(row)] == SelectedEntry()) return;
  listBox_->SetItemIndex(row);
  CatalogListSelect(true);
}

void TZdwCatalogPane::CatalogListDblClick() {
  facts_.OnOpen();
}

// Return opens the entry just as a double click does, but not together with Shift, Alt, Ctrl or
// Meta. Such combinations go back to the caller with key unchanged; a used key goes back as zero.
void TZdwCatalogPane::CatalogListKeyDown(uint16_t& key, tk::ShiftState shift) {
  if (key != tk::VK_RETURN || (shift & (tk::ssShift | tk::ssAlt | tk::ssCtrl | tk::ssMeta))) return;
  key = 0;
  CatalogListDblClick();
}
