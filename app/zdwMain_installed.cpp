// The Installed tab: the rows of what the catalog installed into the
// selected installation, the note of what can be updated, and the notices
// of withdrawn releases and packages a site no longer offers.
#include "app/zdwMain_installed.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QLabel>
#include <QListView>
#include <QTabWidget>

#include <string>
#include <string_view>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain_notices.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "platform/tkPropStorage.h"
#include "platform/tkScale.h"

namespace json = boost::json;

namespace {

// How much of a commit a row shows.
constexpr size_t kInstalledCommitChars = 12;

// "1.2 · 0123456789ab", or the short commit alone without a tag.
std::string InstalledReleaseText(const json::object& row) {
  // substr from 0 also works for a commit that is empty or shorter than the limit.
  const std::string commit = zdw::RowText(row, "commit").substr(0, kInstalledCommitChars);
  const std::string tag = zdw::RowText(row, "tag");
  return tag.empty() ? commit : tag + " \u00B7 " + commit;
}

// Builds the list one name at a time: "A" and then "B" gives "A, B".
void AppendAuditName(std::string& names, std::string_view name) {
  if (!names.empty()) names += ", ";
  names += name;
}

}  // namespace

TZdwInstalledPane::TZdwInstalledPane(QWidget* parent) : QWidget(parent) {}

TZdwInstalledPane::~TZdwInstalledPane() = default;

// The facts are pointers to the window's own data, so each call sees the present list and index.
// BindInstalled must have set them first.
const TBuild* TZdwInstalledPane::SelectedBuild() const {
  return zdw::SelectedBuild(*facts_.Builds, *facts_.BuildIndex);
}

const json::object* TZdwInstalledPane::OutdatedRow(const json::object* row) const {
  return zdw::OutdatedRow(facts_.Outdated->get(), row);
}

// The list has one row for each element of Managed() in the same order, so the row number serves
// as the index. No current row is passed on as -1.
const json::object* TZdwInstalledPane::SelectedRow() const {
  const QModelIndex current = list_->currentIndex();
  return zdw::SelectedRow(Managed(), current.isValid() ? current.row() : -1);
}

// ---------------------------------------------------------------------------
// The list and its note
// ---------------------------------------------------------------------------

std::string TZdwInstalledPane::OutdatedNote() const {
  // Walks the installed rows and not the outdated ones, so the lines follow the order of the list
  // and nothing is told of a package without a row. The result is empty when the rows are not read
  // yet or nothing is outdated.
  std::string note;
  const json::array* managed = Managed();
  if (!managed) return note;
  for (const json::value& value : *managed) {
    const json::object* o = OutdatedRow(value.if_object());
    if (!o) continue;
    const std::string name = zdw::RowText(*o, "name");
    const std::string installed = zdw::RowText(*o, "installed_tag");
    const std::string latest = zdw::RowText(*o, "latest_tag");
    // The line naming both releases needs both tags. If either is missing, it says only that there
    // is something newer.
    std::string line = !installed.empty() && !latest.empty()
                           ? zdw::Rs(rswOutdatedLine, {name, installed, latest})
                           : zdw::Rs(rswOutdatedNewer, {name});
    if (zdw::RowFlag(*o, "held")) line += " " + pas::LoadResString(rswOutdatedHeld);
    // Rows that give the same text are told once.
    if (note.find(line) != std::string::npos) continue;
    if (!note.empty()) note += "\n";
    note += line;
  }
  return note;
}

// Fills the list anew from Managed(), then sets the note, the text for an empty list and the tab's
// caption to match. It is meant to be called again whenever those rows change.
void TZdwInstalledPane::ShowInstalled() {
  tk::ListBox& list = *installedBox_;
  const json::array* managed = Managed();
  // The selection is remembered by name and read before Clear, because after an installation or a
  // removal the same package may stand at another index.
  const int32_t selected = list.ItemIndex();
  const std::string remembered = selected >= 0 ? list.Item(selected) : std::string();

  int32_t noted = -1;
  list.BeginUpdate();
  list.Clear();
  if (managed) {
    for (const json::value& value : *managed) {
      const json::object* row = value.if_object();
      // A value that is not an object still gets a row, with an empty name. Skipping it would
      // shift the rows after it against Managed(), by whose index rows are drawn and selected.
      std::string name = row ? zdw::RowText(*row, "name") : std::string();
      // Count() before Add is the index the new row will get. If several rows have the remembered
      // name, the last one is selected.
      if (selected >= 0 && name == remembered) noted = list.Count();
      list.Add(std::move(name));
    }
  }
  list.EndUpdate();
  // When the package is no longer there, no row is selected again here.
  if (noted >= 0) list.SetItemIndex(noted);

  const std::string note = OutdatedNote();
  outdatedLabel_->setText(QString::fromStdString(note));
  // The layout keeps the note right above the buttons.
  outdatedLabel_->setVisible(!note.empty());

  const bool any = list.Count() > 0;
  empty_->setVisible(!any);
  list_->setVisible(any);

  // Three cases look alike in an empty list: no installation is selected, its rows are still being
  // read (Managed is null), or they were read and there are none.
  std::string empty;
  if (const TBuild* build = SelectedBuild())
    empty = managed ? zdw::Rs(rswNothingInstalledHere, {zdw::TargetText(build, *facts_.Builds)})
                    : zdw::Rs(rswReadingInstalled, {zdw::TargetText(build, *facts_.Builds)});
  else
    empty = pas::LoadResString(rswInstalledChooseInstallation);
  emptyLabel_->setText(QString::fromStdString(empty));

  const std::string caption =
      managed && !managed->empty()
          ? zdw::Rs(rswInstalledCount, {static_cast<int64_t>(managed->size())})
          : pas::LoadResString(rswInstalledCaption);
  facts_.Pages->setTabText(facts_.Pages->indexOf(this), QString::fromStdString(caption));
  list.Invalidate();
}

// ---------------------------------------------------------------------------
// One row
// ---------------------------------------------------------------------------

void TZdwInstalledPane::RowPill(tk::Canvas& canvas, int32_t& x, int32_t y, int32_t h, int32_t right,
                                const std::string& text, tk::Color tint, bool selected,
                                const tk::SystemColors& colors) {
  zdw::DrawPill(canvas, tk::Scale96ToFont, x, y, h, right, text, tint, selected, colors);
}

// Draws one row from Managed(), not from the text stored in the list: name, version and release on
// the first line, the folder on the second and the pills below. x, y and limit always describe the
// room still free.
void TZdwInstalledPane::InstalledListDrawItem(tk::Canvas& canvas, int32_t index, const tk::Rect& r,
                                              tk::OwnerDrawState state,
                                              const tk::SystemColors& colors) {
  const bool selected = (state & tk::odSelected) != 0;
  const json::array* managed = Managed();
  // A paint can come after Managed was reset and before the list was filled anew, so the index is
  // checked against the rows and not trusted from the list.
  if (!managed || index < 0 || static_cast<size_t>(index) >= managed->size()) return;
  const json::object* rowPtr = (*managed)[static_cast<size_t>(index)].if_object();
  if (!rowPtr) return;
  const json::object& row = *rowPtr;
  // 1. The row's ground and, between unselected rows, a hairline.
  const zdw::TRowInk ink = zdw::DrawRowGround(canvas, r, selected, colors);
  const tk::Color text = ink.Text;
  const tk::Color muted = ink.Muted;
  const int32_t pad = zdw::S(12);

  // 2.-3. The release at the right of the first line.
  int32_t x = r.Left + pad;
  // Where S(12) is 12, a row from 0 to 400 starts with x 12 and limit 388. A release 100 wide is
  // drawn at 288 and limit drops to 276, which leaves 264 for the name and the version.
  int32_t limit = r.Right - pad;
  int32_t y = r.Top + zdw::S(9);
  tk::Font font = facts_.WindowFont();
  font.FontColor = muted;
  canvas.SetFont(font);
  const std::string release = InstalledReleaseText(row);
  // Widths and heights hold for the font last given to SetFont, so each measurement stands after
  // the font it is meant for.
  const int32_t releaseWidth = canvas.TextWidth(release);
  canvas.TextOut(limit - releaseWidth, y, release);
  limit -= zdw::S(12) + releaseWidth;

  // 4. The name in bold, the version after it.
  font.Style = tk::fsBold;
  font.FontColor = text;
  canvas.SetFont(font);
  // The name is fitted to the room left of the release, so a long one cannot run into it.
  const std::string name = zdw::Fit(canvas, zdw::RowText(row, "name"), limit - x);
  canvas.TextOut(x, y, name);
  // Both are measured while the canvas still has the bold font the name was drawn in. After the
  // change below, the version would start at the wrong place.
  const int32_t nameWidth = canvas.TextWidth(name) + zdw::S(8);
  const int32_t lineHeight = canvas.TextHeight("Ag");
  font.Style = 0;
  font.FontColor = muted;
  canvas.SetFont(font);
  const std::string version = zdw::RowText(row, "version");
  if (!version.empty())
    canvas.TextOut(x + nameWidth, y, zdw::Fit(canvas, version, limit - x - nameWidth));

  // 5. The folder on the second line.
  y += lineHeight + zdw::S(2);
  // The release takes up room on the first line alone, so the folder and the pills have the full
  // width again.
  limit = r.Right - pad;
  canvas.TextOut(x, y, zdw::Fit(canvas, zdw::RowText(row, "folder"), limit - x));

  // 6.-7. The pills in a smaller font.
  y += canvas.TextHeight("Ag") + zdw::S(7);
  font.SetHeight(-zdw::S(11));
  canvas.SetFont(font);
  // Measured in the smaller font just set, with a little room around the text.
  const int32_t pillHeight = canvas.TextHeight("Ag") + zdw::S(4);
  // Captures by reference, so all pills share the same x, y and limit.
  const auto pill = [&](const std::string& caption, tk::Color tint) {
    RowPill(canvas, x, y, pillHeight, limit, caption, tint, selected, colors);
  };
  // The red pills, which tell of trouble, are drawn before the others.
  if (zdw::RowFlag(row, "withdrawn")) pill(pas::LoadResString(rswPillWithdrawn), zdw::kStatusRed);
  if (zdw::RowFlag(row, "removed")) pill(pas::LoadResString(rswPillRemoved), zdw::kStatusRed);
  if (zdw::RowFlag(row, "not_compiled"))
    pill(pas::LoadResString(rswPillNotCompiled), zdw::kStatusRed);
  if (zdw::RowFlag(row, "held")) pill(pas::LoadResString(rswPillHeld), zdw::kStatusAmber);
  if (facts_.InIDE(zdw::RowText(row, "name")))
    pill(pas::LoadResString(rswPillInIde), tk::systemColor(tk::scHighlight));
  if (zdw::RowFlag(row, "unlisted"))
    pill(pas::LoadResString(rswPillUnlisted), zdw::GrayBase(colors));
  // Names the newest tag when the row has one, and otherwise says only that something newer
  // exists.
  if (const json::object* o = OutdatedRow(&row)) {
    const std::string latest = zdw::RowText(*o, "latest_tag");
    pill(latest.empty() ? pas::LoadResString(rswPillNewer) : zdw::Rs(rswPillAvailable, {latest}),
         zdw::kStatusGreen);
  }
  const std::string rollback = zdw::RowText(row, "rollback_tag");
  if (!rollback.empty()) pill(zdw::Rs(rswPillRollBack, {rollback}), zdw::GrayBase(colors));

  // 8.
  canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
}

// ---------------------------------------------------------------------------
// Selection and keys
// ---------------------------------------------------------------------------

void TZdwInstalledPane::InstalledListSelect() {
  // These questions concern the row that was selected before. Left open, they could be answered
  // for a package the user is no longer looking at.
  for (const char* key : {"remove", "rollback", "retained"}) facts_.Notices->HideNotice(key);
  facts_.Notices->QueueNoticeChanged();
  if (OnSelect) OnSelect();
}

// The Delete key without modifiers does the same as a click on the Remove button, so both take one
// path, and a disabled button disables the key too.
bool TZdwInstalledPane::InstalledListKeyDown(uint16_t& key, tk::ShiftState shift) {
  if (key != tk::VK_DELETE || (shift & (tk::ssShift | tk::ssAlt | tk::ssCtrl | tk::ssMeta)) != 0 ||
      !removeButton_->isEnabled())
    return false;
  // Marks the key as used up. BindInstalled ignores the return value, so this is what the caller
  // of the handler sees.
  key = 0;
  removeButton_->click();
  return true;
}

// ---------------------------------------------------------------------------
// Audit notices
// ---------------------------------------------------------------------------

void TZdwInstalledPane::ShowAudit() {
  // Runs in three steps: gather names, counts and signatures from all rows, stop if this situation
  // was shown already, then put one notice for withdrawn releases and one for packages that are
  // gone.
  const json::array* audit = facts_.Audit->get();
  if (!audit) return;

  // 1. What the audit says, and the signature of the situation.
  std::string signature, goneSignature;
  std::string withdrawnNames, goneNames, note;
  std::string updateIdentity;
  int64_t withdrawnCount = 0, goneCount = 0;
  for (const json::value& value : *audit) {
    const json::object* row = value.if_object();
    if (!row) continue;
    const std::string kind = zdw::RowText(*row, "kind");
    const std::string key = zdw::RowText(*row, "key");
    // The commit is part of it, so another installed release of the same package makes a new
    // situation. An audit that has become empty differs as well, and the old notices are then
    // taken down.
    signature += kind + key + zdw::RowText(*row, "commit") + ";";
    if (kind == "withdrawn") {
      // Only the first withdrawn row is remembered here, as "site|key". The count and the names
      // cover all of them.
      if (withdrawnCount == 0) updateIdentity = zdw::RowText(*row, "site") + "|" + key;
      ++withdrawnCount;
      AppendAuditName(withdrawnNames, JsonText(*row, "name"));
      // The first note that is not empty speaks for all withdrawn rows.
      if (note.empty()) note = zdw::RowText(*row, "note");
    } else {
      // Every kind other than "withdrawn" is counted as gone.
      ++goneCount;
      AppendAuditName(goneNames, JsonText(*row, "name"));
      // Holds the keys without commits, so a change of release alone does not bring back a notice
      // already told.
      goneSignature += key + ";";
    }
  }

  // 2.-3. A situation already shown is not shown again in this run.
  // The same signature means the same rows, so what the first showing took
  // from them still holds.
  if (signature == auditSignature_) return;
  auditSignature_ = signature;
  updateIdentity_ = updateIdentity;
  TZdwNotices& notices = *facts_.Notices;
  // Both may still name packages of the previous situation, and one of them may not be put again
  // below.
  notices.HideNotice("withdrawn");
  notices.HideNotice("gone");

  // 4.
  bool updatable = false;
  // One outdated row whose installed release is withdrawn and which is not held is enough to offer
  // the update.
  if (const json::array* outdated = facts_.Outdated->get())
    for (const json::value& value : *outdated)
      if (const json::object* o = value.if_object())
        updatable =
            updatable || (zdw::RowFlag(*o, "installed_withdrawn") && !zdw::RowFlag(*o, "held"));

  // 5.
  if (withdrawnCount > 0) {
    // Gives the note a closing full stop when it has none, as it becomes part of a sentence text.
    // An empty note stays empty.
    if (!note.empty() && !note.ends_with('.')) note += '.';
    const std::string text = pas::trim(zdw::PluralFormat(
        withdrawnCount, pas::LoadResString(rswWithdrawnOne), pas::LoadResString(rswWithdrawnMany),
        {withdrawnCount, withdrawnNames, note}));
    // Answer code and caption alternate. mrYes shows the packages, and mrNo stands here for
    // updating and is offered only when an update is possible.
    std::vector<TInfoBarAnswer> buttons{tk::mrYes, pas::LoadResString(rswAuditShow)};
    if (updatable) buttons.insert(buttons.end(), {tk::mrNo, pas::LoadResString(rswAuditUpdate)});
    notices.Ask(text, tk::MsgDlgType::mtWarning, buttons, "withdrawn");
  }

  // 6.-7. The gone notice is told once per set of packages, across runs.
  goneSignature_ = goneSignature;
  // ToldGone is only read here, so putting the notice does not by itself mark the set as told.
  // goneSignature_ keeps the value to compare it with.
  if (goneCount > 0 && (*facts_.Geometry)->ReadString("ToldGone", "") != goneSignature) {
    const std::string text =
        zdw::PluralFormat(goneCount, pas::LoadResString(rswGoneOne),
                          pas::LoadResString(rswGoneMany), {goneCount, goneNames});
    notices.Ask(text, tk::MsgDlgType::mtInformation, {tk::mrYes, pas::LoadResString(rswAuditShow)},
                "gone");
  }

  // 8.
  notices.QueueNoticeChanged();
}

// The installed row for a catalog entry, or null. The result points into Managed() and must not be
// kept once those rows are replaced.
const json::object* TZdwInstalledPane::InstalledRowOf(const TCatalogEntry* entry) const {
  const json::array* managed = Managed();
  if (!managed || !entry) return nullptr;
  for (const json::value& row : *managed) {
    const json::object* object = row.if_object();
    if (!object) continue;
    const json::value* site = object->if_contains("site");
    const json::value* key = object->if_contains("key");
    // Site and key must both match, since two sites can use the same key. The types are tested
    // first because get_string() requires a string.
    if (site && key && site->is_string() && key->is_string() && site->get_string() == entry->Site &&
        key->get_string() == entry->Key)
      return object;
  }
  return nullptr;
}

// Selects the first row in which the named member is true. A missing member or one that is not a
// bool counts as false, and without a match the selection stays as it was.
void TZdwInstalledPane::SelectRowWith(const char* member) {
  const json::array* managed = Managed();
  if (!managed) return;
  for (size_t i = 0; i < managed->size(); ++i) {
    const json::object* row = (*managed)[i].if_object();
    const json::value* flag = row ? row->if_contains(member) : nullptr;
    if (flag && flag->is_bool() && flag->get_bool()) {
      // The index in Managed() is also the row in the list, because ShowInstalled adds one row for
      // each element.
      if (QAbstractItemModel* model = list_->model())
        list_->setCurrentIndex(model->index(static_cast<int>(i), 0));
      break;
    }
  }
}

// Must run once before any other method is used: it stores the facts, finds the widgets and
// connects the list.
void TZdwInstalledPane::BindInstalled(const TFacts& facts, int32_t rowHeight) {
  facts_ = facts;
  // The widgets are found by their object names in the form, so a name changed there must be
  // changed here too. A widget not found is a null pointer, and several are used without a test.
  list_ = findChild<QListView*>(QStringLiteral("InstalledList"));
  outdatedLabel_ = findChild<QLabel*>(QStringLiteral("OutdatedLabel"));
  empty_ = findChild<QWidget*>(QStringLiteral("InstalledEmpty"));
  emptyLabel_ = findChild<QLabel*>(QStringLiteral("InstalledEmptyLabel"));
  removeButton_ = findChild<QAbstractButton*>(QStringLiteral("RemoveButton"));
  // Wraps the list view just found, so it has to come after it.
  installedBox_ = std::make_unique<tk::ListBox>(list_);
  tk::ListBox& list = *installedBox_;
  list.SetFont(facts_.WindowFont());
  list.SetItemHeight(rowHeight);
  list.OnDrawItem = [this](tk::Canvas& canvas, int32_t index, const tk::Rect& r,
                           tk::OwnerDrawState state) {
    // The colors are asked for at each paint and not stored once.
    InstalledListDrawItem(canvas, index, r, state, installedBox_->Colors());
  };
  list.OnSelectionChange = [this](bool) { InstalledListSelect(); };
  zdw::KeepWithCaption(*findChild<QLabel*>(QStringLiteral("InstalledImage")), *emptyLabel_);
  // The note lines up with the rows' text.
  outdatedLabel_->setContentsMargins(zdw::S(12), 0, zdw::S(12), 0);
  list.OnKeyDown = [this](uint16_t& key, tk::ShiftState shift) {
    InstalledListKeyDown(key, shift);
  };
}
