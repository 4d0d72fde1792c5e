/*
 * Lets the user read and edit a log and a note before they are sent, and returns them only once
 * cleaning finds nothing more to change. AskSendLog cleans the inputs, selects the site and calls
 * SiteChange, which fills the text box for that site and words the line on what goes along. Edits
 * arrive in TextChange, which keeps the size line and the Send button current. The Loading flag
 * separates text set by the code from text typed by the user, and Edited remembers the latter.
 */
#include "app/zdwSendLog.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QTextCursor>

#include <cstdint>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "platform/tkModal.h"
#include "platform/tkResourcePicture.h"
#include "ui_zdwSendLog.h"

namespace {

constexpr const char* kLogDialogFace = "Menlo";
constexpr int kLogDialogPoints = 9;

// Turns each CR into an LF by itself, so a CR LF pair becomes two LFs unless the caller has joined
// it before.
std::string EachCrAsLf(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r') c = '\n';
  return out;
}

std::string LogDialogVersion() {
  return QString::fromStdString(tk::resourceText("ZDWVERSION")).trimmed().toStdString();
}

// Rounds up to whole KB: 0 bytes give 0, 1 to 1024 give 1 and 1025 give 2.
int64_t LogDialogKB(size_t bytes) {
  return static_cast<int64_t>((bytes + 1023) / 1024);
}

}  // namespace

// Compares the cleaned text with the typed one after its line ends are made LF, so a CR that
// cleaning turned into LF doesn't count as a change. For a, CR LF, b the comparison is with one LF
// between the letters under CrLfAsOne and with two under EachCr.
std::string CleanedTyped(std::string_view typed, TTypedLineEnds ends, bool& changed) {
  std::string cleaned = CleanForSending(typed);
  const std::string asTyped =
      ends == TTypedLineEnds::CrLfAsOne
          ? EachCrAsLf(pas::stringReplace(typed, "\r\n", "\n", pas::ReplaceFlags::replaceAll))
          : EachCrAsLf(typed);
  changed = cleaned != asTyped;
  return cleaned;
}

TZdwSendLogForm::TZdwSendLogForm(QWidget* owner) : TZdwDialog(owner, "TZdwSendLogForm") {
  zdw::MakeGrey(*Form().SizeLabel);

  connect(Form().SiteCombo, &QComboBox::currentIndexChanged, this, [this] { SiteChange(); });
  connect(Form().NoteEdit, &QPlainTextEdit::textChanged, this,
          [this] { TextChange(Form().NoteEdit); });
  connect(Form().TextMemo, &QPlainTextEdit::textChanged, this,
          [this] { TextChange(Form().TextMemo); });
  connect(Form().SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
  connect(Form().CancelButton, &QPushButton::clicked, this, [this] { done(tk::mrCancel); });
}

TZdwSendLogForm::~TZdwSendLogForm() = default;

// Empty when no entry is selected, which keeps Send disabled in TextChange.
std::string TZdwSendLogForm::Site() const {
  return Form().SiteCombo->currentIndex() >= 0 ? Form().SiteCombo->currentText().toStdString()
                                               : std::string();
}

std::string TZdwSendLogForm::Note() const {
  return Form().NoteEdit->toPlainText().toStdString();
}

std::string TZdwSendLogForm::Text() const {
  return Form().TextMemo->toPlainText().toStdString();
}

void TZdwSendLogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TZdwSendLogForm::FormShow() {
  QFont face(QString::fromLatin1(kLogDialogFace), kLogDialogPoints);
  // The hint makes Qt look for another monospaced font where the named face isn't installed.
  face.setStyleHint(QFont::Monospace);
  face.setFixedPitch(true);
  Form().TextMemo->setFont(face);
  Form().NoteEdit->setFocus(Qt::OtherFocusReason);
}

void TZdwSendLogForm::Fill(const std::string& text) {
  // setPlainText emits textChanged at once; without the flag TextChange would take the filled text
  // for the user's edit.
  Loading = true;
  Form().TextMemo->setPlainText(zdw::QText(text));
  Form().TextMemo->moveCursor(QTextCursor::End);
  Loading = false;
}

// Refits the text to the chosen site, working from the whole cleaned log as well as the box, so an
// earlier, smaller limit needn't be the starting point.
void TZdwSendLogForm::SiteChange() {
  const std::string site = Site();
  const int32_t room = LogRoom(site);
  bool cut = false;
  Fill(LogForSite(LogText, Text(), Edited, room, cut));
  // An earlier cut stays reported once the user has edited the text; for unedited text only the
  // cut made just now counts.
  CutShown = (CutShown && Edited) || cut;

  // The token is mentioned only if the site may get one and one is stored.
  const std::string token = TokenAllowed(site) && !SiteToken(site).empty()
                                ? zdw::Rs(rswTokenGoes, {site})
                                : pas::LoadResString(rswNoTokenGoes);
  Form().MetaLabel->setText(
      zdw::QText(zdw::Rs(rswSentWith, {std::string("Tovrik"), LogDialogVersion(),
                                       Printable(SystemLine, false)}) +
                 " " + token + " " + pas::LoadResString(rswNothingElseSent)));
  // Null as sender refreshes the size line and button without marking the text as edited.
  TextChange(nullptr);
}

void TZdwSendLogForm::TextChange(QObject* sender) {
  if (sender == Form().TextMemo && !Loading) Edited = true;
  const std::string text = Text();
  std::string size = zdw::Rs(rswLogSize, {LogDialogKB(text.size())});
  if (CutShown) size += " " + zdw::Rs(rswStartCut, {static_cast<int64_t>(LogRoom(Site()) / 1024)});
  if (!Warning.empty()) size = Warning + " " + size;
  Form().SizeLabel->setText(zdw::QText(size));
  // Send needs a site and something other than blanks in the log or the note; either one is
  // enough.
  Form().SendButton->setEnabled(!Site().empty() &&
                                (!pas::trim(text).empty() || !pas::trim(Note()).empty()));
}

// Cleans both fields before deciding, so one press shows all changes together. The dialog closes
// only on a press where neither field changed.
void TZdwSendLogForm::SendButtonClick() {
  bool noteChanged = false, textChanged = false;
  const std::string note = CleanedTyped(Note(), TTypedLineEnds::CrLfAsOne, noteChanged);
  if (noteChanged) {
    Loading = true;
    Form().NoteEdit->setPlainText(zdw::QText(note));
    Loading = false;
  }
  const std::string text = CleanedTyped(Text(), TTypedLineEnds::EachCr, textChanged);
  if (textChanged) Fill(text);
  if (noteChanged || textChanged) {
    // What the user typed is shown as it would go, and they look again.
    Warning = pas::LoadResString(rswCleanedAgain);
    // Warning was set after the fields were refilled, so the size line has to be built again to
    // show it.
    TextChange(nullptr);
    return;
  }
  done(tk::mrOK);
}

bool AskSendLog(QWidget* owner, const std::vector<std::string>& sites, std::string& site,
                std::string& note, const std::string& system, const std::string& log,
                std::string& text) {
  // Emptied first, so each return of false leaves no text behind.
  text.clear();
  TZdwSendLogForm form(owner);
  form.LogText = CleanForSending(log);
  form.SystemLine = CleanForSending(system);

  {
    // Filling the combo would emit currentIndexChanged and run SiteChange for a site nobody chose;
    // the call further down runs it once for the final one.
    const QSignalBlocker quiet(form.Form().SiteCombo);
    for (const std::string& s : sites) form.Form().SiteCombo->addItem(zdw::QText(s));
    int index = form.Form().SiteCombo->findText(zdw::QText(site),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An unknown site falls back to the first entry. With no sites the index stays -1 and Send
    // stays disabled.
    if (index < 0 && form.Form().SiteCombo->count() > 0) index = 0;
    form.Form().SiteCombo->setCurrentIndex(index);
  }
  form.Loading = true;
  form.Form().NoteEdit->setPlainText(zdw::QText(CleanForSending(note)));
  form.Loading = false;
  form.SiteChange();

  if (tk::runModal(form) != tk::mrOK) return false;
  site = form.Site();
  note = pas::trim(form.Note());
  text = form.Text();
  return true;
}
