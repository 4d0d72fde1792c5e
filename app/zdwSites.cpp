/*
 * Edits the list of catalog sites with their tokens, keys and permissions, along with two general
 * choices, and writes them to the settings only on OK. LoadAll copies the settings into Sites,
 * whose order matches the rows of the list widget; ShowSelected puts the selected entry into the
 * controls, and the change handlers write back into it. Adding a site without a stored key sends a
 * request to the worker and waits in a nested event loop, which Stop, Escape or Cancel can end.
 * Loading marks changes made by the code, so that handlers don't store them as the user's.
 * Settings are reached through the functions in TZdwSiteSettings.
 */
#include "app/zdwSites.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "app/zdwWorker.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdSign.h"
#include "platform/tkColor.h"
#include "platform/tkModal.h"
#include "platform/tkOpenURL.h"
#include "platform/tkPropStorage.h"
#include "platform/tkScale.h"
#include "ui_zdwSites.h"
#include "zdwDefaultSite.h"

namespace {

// Design size at 96 dpi; scaled to the font it is the dialog's minimum size and the size used when
// none was kept.
constexpr int kSitesDesignWidth = 580;
constexpr int kSitesDesignHeight = 736;
constexpr const char* kSitesFormName = "ZdwSitesForm";

std::string TrimmedText(const QLineEdit& edit) {
  return pas::trim(edit.text().toStdString());
}

void MakeSmallNote(QLabel& label) {
  QFont font = label.font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label.setFont(font);
}

// What a key request brings back, on the GUI thread. OnDone is set while
// the dialog waits and cleared before what it names goes away, so an answer
// that comes after the dialog stopped waiting (or is gone) finds nobody.
struct KeyAnswer {
  std::function<void()> OnDone;
  // Key is empty when none was obtained, and Note then carries the reason if there is one.
  std::string Key, Note;
};

// The window.ini storage of the dialog's size.
std::unique_ptr<tk::IniPropStorage> SitesSizeStorage() {
  // The error code overload doesn't throw, so a folder that can't be made shows up only when the
  // storage itself is used.
  std::error_code ignored;
  std::filesystem::create_directories(ConfigRoot(), ignored);
  return std::make_unique<tk::IniPropStorage>(ConfigRoot() + "/window.ini", "Sites");
}

}  // namespace

namespace zdw {

std::string DefaultCatalogSite() {
  return kDefaultCatalogSite;
}

}  // namespace zdw

// Connects the dialog's settings functions to the engine's. The leading :: names the global
// functions, and NewFetcher makes a new fetcher per call, so key requests don't share one.
TZdwSiteSettings EngineSiteSettings() {
  TZdwSiteSettings s;
  s.LoadSites = [] { return ::LoadSites(); };
  s.SaveSites = [](const std::vector<std::string>& sites) { ::SaveSites(sites); };
  s.SiteToken = [](const std::string& site) { return ::SiteToken(site); };
  s.SiteKey = [](const std::string& site) { return ::SiteKey(site); };
  s.SiteWantsAll = [](const std::string& site) { return ::SiteWantsAll(site); };
  s.SiteAllowsUnsigned = [](const std::string& site) { return ::SiteAllowsUnsigned(site); };
  s.SiteAllowsExpired = [](const std::string& site) { return ::SiteAllowsExpired(site); };
  s.SetSiteToken = [](const std::string& site, const std::string& v) { ::SetSiteToken(site, v); };
  s.SetSiteKey = [](const std::string& site, const std::string& v) { ::SetSiteKey(site, v); };
  s.SetSiteWantsAll = [](const std::string& site, bool v) { ::SetSiteWantsAll(site, v); };
  s.SetSiteAllowsUnsigned = [](const std::string& site, bool v) {
    ::SetSiteAllowsUnsigned(site, v);
  };
  s.SetSiteAllowsExpired = [](const std::string& site, bool v) { ::SetSiteAllowsExpired(site, v); };
  s.LockState = [] { ::LockState(); };
  s.UnlockState = [] { ::UnlockState(); };
  s.CountMode = [] { return ::CountMode(); };
  s.SetCountMode = [](const std::string& mode) { ::SetCountMode(mode); };
  s.OfferSendLog = [] { return ::OfferSendLog(); };
  s.SetOfferSendLog = [](bool v) { ::SetOfferSendLog(v); };
  s.NewFetcher = []() -> std::unique_ptr<TFetcher> { return std::make_unique<THTTPFetcher>(); };
  return s;
}

// The dialog's side of one key request.
struct TZdwSitesForm::KeyWait {
  QEventLoop Loop;
  // Finished means an answer arrived, Stopped that the user gave up waiting. Both are needed
  // because either can happen before the loop starts.
  bool Finished = false;
  bool Stopped = false;
};

TZdwSitesForm::TZdwSitesForm(QWidget* owner, TZdwWorker& worker, TZdwSiteSettings settings)
    : TZdwDialog(owner, "TZdwSitesForm"), worker_(worker), settings_(std::move(settings)) {
  // The minimum has to be set before restoreSize, which uses it as the lower bound for the stored
  // size.
  setMinimumSize(tk::Scale96ToFont(kSitesDesignWidth), tk::Scale96ToFont(kSitesDesignHeight));
  restoreSize();
  for (QLabel* note : {Form().KeyLabel, Form().AllNote, Form().TokenNote, Form().CountNote}) {
    zdw::MakeGrey(*note);
    MakeSmallNote(*note);
  }
  MakeSmallNote(*Form().ErrorLabel);
  QPalette red = Form().ErrorLabel->palette();
  red.setColor(QPalette::WindowText, QColor(218, 54, 51));
  Form().ErrorLabel->setPalette(red);
  QFont underlined = Form().AuthorsLink->font();
  underlined.setUnderline(true);
  Form().AuthorsLink->setFont(underlined);
  // The filter handles mouse clicks on the link label, and Enter in the address field before the
  // dialog gets to see it.
  Form().AuthorsLink->installEventFilter(this);
  Form().AddressEdit->installEventFilter(this);

  connect(Form().SiteList, &QListWidget::currentRowChanged, this, [this] {
    // Rows the code selects itself are followed by their own ShowSelected, so only the user's
    // selection is handled here.
    if (!Loading) SiteClick();
  });
  connect(Form().AddressEdit, &QLineEdit::textChanged, this, [this] { AddressChange(); });
  // During a key request the same button is the Stop button, so what a click does depends on
  // whether one is running.
  connect(Form().AddButton, &QPushButton::clicked, this, [this] {
    if (Fetching())
      StopFetch();
    else
      AddClick();
  });
  connect(Form().RemoveButton, &QPushButton::clicked, this, [this] { RemoveClick(); });
  connect(Form().AllCheck, &QCheckBox::toggled, this, [this] { AllChange(); });
  connect(Form().UnsignedCheck, &QCheckBox::toggled, this, [this] { UnsignedChange(); });
  connect(Form().ExpiredCheck, &QCheckBox::toggled, this, [this] { ExpiredChange(); });
  connect(Form().TokenEdit, &QLineEdit::textChanged, this, [this] { TokenChange(); });
  connect(Form().OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  // Closes with mrRetry and stores nothing; EditSites turns that result into checkSetup.
  connect(Form().CheckButton, &QPushButton::clicked, this, [this] {
    StopFetch();
    done(tk::mrRetry);
  });
  connect(Form().CancelButton, &QPushButton::clicked, this, [this] {
    // Cancel stays enabled during a key request. The nested loop must be told to quit as well, or
    // fetchKey would go on waiting after the dialog was closed.
    StopFetch();
    done(tk::mrCancel);
  });
}

TZdwSitesForm::~TZdwSitesForm() = default;

void TZdwSitesForm::restoreSize() {
  try {
    const std::unique_ptr<tk::IniPropStorage> ini = SitesSizeStorage();
    const int w = ini->ReadInteger(tk::IniPropStorage::FormKey(kSitesFormName, "Width"), 0);
    const int h = ini->ReadInteger(tk::IniPropStorage::FormKey(kSitesFormName, "Height"), 0);
    // A missing value reads as 0 and so gives the minimum. With a minimum width of 580, a stored
    // 400 opens at 580 and a stored 900 at 900.
    resize(std::max(minimumWidth(), w), std::max(minimumHeight(), h));
  } catch (const std::exception&) {
    resize(minimumSize());  // an unreadable window.ini leaves the design size
  }
}

void TZdwSitesForm::keepSize() {
  try {
    SitesSizeStorage()->WriteStrings(
        {{tk::IniPropStorage::FormKey(kSitesFormName, "Height"), std::to_string(height())},
         {tk::IniPropStorage::FormKey(kSitesFormName, "Width"), std::to_string(width())}});
  } catch (const std::exception&) {
    // The size is a convenience; a window.ini that cannot be written loses it.
  }
}

void TZdwSitesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The form is filled at the first show only; filling it again would throw away changes not yet
  // stored.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

// Hiding happens however the dialog is closed, so the size is kept on Cancel too.
void TZdwSitesForm::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  keepSize();
}

void TZdwSitesForm::reject() {
  // Escape during a key request stops the request; the dialog stays.
  if (Fetching()) {
    StopFetch();
    return;
  }
  done(tk::mrCancel);
}

// Returning true ends the event here. For Enter in the address field this keeps it from also
// pressing the dialog's default button.
bool TZdwSitesForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Form().AuthorsLink && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    AuthorsClick();
    return true;
  }
  if (watched == Form().AddressEdit && event->type() == QEvent::KeyPress)
    return AddressKeyDown(static_cast<QKeyEvent*>(event)->key());
  return QDialog::eventFilter(watched, event);
}

void TZdwSitesForm::FormShow() {
  zdw::MakeLink(*Form().AuthorsLink);
  Removed.clear();
  try {
    LoadAll();
  } catch (const std::exception& e) {
    Form().ErrorLabel->setText(zdw::QText(e.what()));
  }
  {
    // The flag keeps the row change from updating the controls now; ShowSelected does so below,
    // once the address field is ready.
    Loading = true;
    Form().SiteList->setCurrentRow(Sites.empty() ? -1 : 0);
    Loading = false;
  }
  Form().AddressEdit->clear();
  // With no sites yet, the default one is offered in the address field but not added; that takes
  // Add or OK.
  if (Sites.empty()) Form().AddressEdit->setText(zdw::QText(zdw::DefaultCatalogSite()));
  AddressChange();
  ShowSelected();
  try {
    const std::string mode = settings_.CountMode();
    // Entry 1 is "on", entry 2 is "off", and any other mode shows entry 0. storeChoices maps them
    // back and must keep the same order.
    Form().CountCombo->setCurrentIndex(mode == "on" ? 1 : mode == "off" ? 2 : 0);
    Form().OfferLogCheck->setChecked(settings_.OfferSendLog());
  } catch (const std::exception& e) {
    Form().ErrorLabel->setText(zdw::QText(e.what()));
  }
  Form().AddressEdit->setFocus();
}

void TZdwSitesForm::LoadAll() {
  Sites.clear();
  Form().SiteList->clear();
  // A row is read completely before it goes into Sites and the list, so a read that throws leaves
  // no half-filled entry and the two stay in step.
  for (const std::string& site : settings_.LoadSites()) {
    TZdwSite row;
    row.Address = site;
    row.WantsAll = settings_.SiteWantsAll(site);
    row.Token = settings_.SiteToken(site);
    row.Key = settings_.SiteKey(site);
    row.AllowUnsigned = settings_.SiteAllowsUnsigned(site);
    row.AllowExpired = settings_.SiteAllowsExpired(site);
    Sites.push_back(std::move(row));
    Form().SiteList->addItem(zdw::QText(site));
  }
}

// Checks the widget's row against Sites as well, because the two differ for a moment while a row
// is added or removed.
int32_t TZdwSitesForm::selectedIndex() const {
  const int32_t i = Form().SiteList->currentRow();
  return i >= 0 && static_cast<size_t>(i) < Sites.size() ? i : -1;
}

// Gives the first entry whose address matches, or -1. AddClick uses it to avoid duplicates,
// storeSites to see whether a removed site was added again.
int32_t TZdwSitesForm::indexOf(const std::string& address) const {
  for (size_t i = 0; i < Sites.size(); ++i)
    if (pas::sameText(Sites[i].Address, address)) return static_cast<int32_t>(i);
  return -1;
}

// Setting the controls emits the same signals as the user does; with Loading set, the handlers
// leave the entry alone. Without a selected row the controls are emptied and disabled.
void TZdwSitesForm::ShowSelected() {
  Loading = true;
  const int32_t i = selectedIndex();
  const TZdwSite* row = i >= 0 ? &Sites[static_cast<size_t>(i)] : nullptr;
  for (QWidget* control :
       std::initializer_list<QWidget*>{Form().RemoveButton, Form().AllCheck, Form().TokenLabel,
                                       Form().TokenEdit, Form().ExpiredCheck})
    control->setEnabled(row != nullptr);
  // Unsigned content can be allowed only while the site has no key.
  Form().UnsignedCheck->setEnabled(row && row->Key.empty());
  Form().AllCheck->setChecked(row && row->WantsAll);
  Form().UnsignedCheck->setChecked(row && row->AllowUnsigned);
  Form().ExpiredCheck->setChecked(row && row->AllowExpired);
  Form().TokenEdit->setText(row ? zdw::QText(row->Token) : QString());
  std::string keyText;
  if (!row) {
  } else if (!row->Key.empty()) {
    // A key counts as kept only if the settings hold the same one. A key just fetched isn't stored
    // before OK, so its fingerprint is shown as one to compare.
    std::string stored;
    try {
      stored = settings_.SiteKey(row->Address);
    } catch (const std::exception&) {
      // Unreadable settings: the key is shown as one still to be compared.
    }
    keyText = zdw::Rs(stored == row->Key ? rswSiteKeyKept : rswSiteKeyCompare,
                      {KeyFingerprint(row->Key)});
  } else if (!row->KeyNote.empty()) {
    keyText = row->KeyNote + " " + zdw::Rs(rswSiteKeyAskedAgain);
  } else {
    keyText = zdw::Rs(rswSiteNoKeyYet);
  }
  Form().KeyLabel->setText(zdw::QText(keyText));
  Loading = false;
}

void TZdwSitesForm::SiteClick() {
  ShowSelected();
}

// Also clears the error line, so code that calls this has to set its own message afterwards.
void TZdwSitesForm::AddressChange() {
  Form().ErrorLabel->clear();
  Form().AddButton->setEnabled(!TrimmedText(*Form().AddressEdit).empty());
}

// True means Enter was used up by adding the site. With an empty field the button is disabled, the
// result is false and the key takes its normal way.
bool TZdwSitesForm::AddressKeyDown(int key) {
  if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !Form().AddButton->isEnabled() ||
      Fetching())
    return false;
  AddClick();
  return true;
}

// Selects a site already listed, or adds a new one with its stored or fetched key. The address
// field is emptied only on success, and OKClick relies on that to notice a failure.
void TZdwSitesForm::AddClick() {
  if (Fetching()) return;
  std::string site;
  try {
    site = NormalizeSite(Form().AddressEdit->text().toStdString());
  } catch (const std::exception& e) {
    Form().ErrorLabel->setText(zdw::QText(e.what()));
    return;
  }
  Form().ErrorLabel->clear();
  const int32_t known = indexOf(site);
  if (known >= 0) {
    Form().SiteList->setCurrentRow(known);
  } else {
    TZdwSite row;
    row.Address = site;
    try {
      row.Key = settings_.SiteKey(site);
    } catch (const std::exception& e) {
      Form().ErrorLabel->setText(zdw::QText(e.what()));
      return;
    }
    // Only a stopped request keeps the site out. A request that ended without a key still adds it,
    // with the reason in KeyNote.
    if (row.Key.empty() && !fetchKey(site, row.Key, row.KeyNote)) {
      Form().ErrorLabel->setText(zdw::QText(zdw::Rs(rswSiteKeyStopped, {site})));
      return;
    }
    // Sites grows before the widget does, so the new row already has its entry when it is
    // selected.
    Sites.push_back(std::move(row));
    Loading = true;
    Form().SiteList->addItem(zdw::QText(site));
    Form().SiteList->setCurrentRow(Form().SiteList->count() - 1);
    Loading = false;
  }
  Form().AddressEdit->clear();
  AddressChange();
  ShowSelected();
  // This hint comes last because AddressChange clears the error line.
  if (!SiteIsSecure(site))
    Form().ErrorLabel->setText(
        zdw::QText(zdw::Rs(SiteIsPrivate(site) ? rswSiteNotHttpsPrivate : rswSiteNotHttps)));
}

// Runs the request on the worker and waits for it in a nested event loop. True means an answer
// came, even one without a key; false means the user stopped waiting, and key and note are then
// left alone.
bool TZdwSitesForm::fetchKey(const std::string& site, std::string& key, std::string& note) {
  std::shared_ptr<TFetcher> fetcher = settings_.NewFetcher();
  KeyWait wait;
  // Shared with the job's Answer function, which can run after this call has returned.
  auto answer = std::make_shared<KeyAnswer>();
  // Refers to wait on this call's stack, so OnDone has to be cleared before the function returns.
  answer->OnDone = [&wait] {
    wait.Finished = true;
    wait.Loop.quit();
  };
  // The worker runs the request beside the dialog, so its window stays live
  // and can stop waiting; a stopped request finishes within the fetcher's
  // time limits, at the latest while the worker stops, and its answer is
  // dropped.
  auto request = std::make_unique<TZdwJob>(TJobKind::Request);
  request->Site = site;
  request->Work = [fetcher](TZdwJob& job) mutable {
    std::string why;
    try {
      job.Key = FetchSiteKey(job.Site, *fetcher, why);
    } catch (const std::exception& e) {
      why = WithStop(e.what());
    }
    // Gives up the job's hold on the fetcher when the work is done, not when the job itself goes
    // away.
    fetcher.reset();
    job.Text = std::move(why);
  };
  request->Answer = [answer](TZdwJob& job) {
    // An empty OnDone means nobody waits any more, and the late answer is dropped.
    if (!answer->OnDone) return;
    answer->Key = std::move(job.Key);
    // An error reported by the job takes precedence over the reason the request gave.
    answer->Note = job.Error.empty() ? std::move(job.Text) : job.Error;
    answer->OnDone();
  };
  worker_.Add(std::move(request));

  // Everything but the Stop button (Add's place) and Cancel waits too.
  const std::vector<QWidget*> held = {
      Form().SiteList,      Form().AddressEdit, Form().RemoveButton, Form().UnsignedCheck,
      Form().ExpiredCheck,  Form().AllCheck,    Form().TokenEdit,    Form().CountCombo,
      Form().OfferLogCheck, Form().CheckButton, Form().OKButton};
  for (QWidget* control : held) control->setEnabled(false);
  const QString addCaption = Form().AddButton->text();
  Form().AddButton->setText(zdw::QText(zdw::Rs(rswSiteStopButton)));
  Form().AddButton->setEnabled(true);
  Form().KeyLabel->setText(zdw::QText(zdw::Rs(rswSiteAskingKey, {site})));
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // From here StopFetch has a loop to end. The pointer is taken back right after the loop, since
  // wait lives only in this call.
  waiting_ = &wait;
  if (OnFetchStarted) OnFetchStarted();
  // A quit before exec has no effect, so an answer or a stop that came in during OnFetchStarted
  // must be caught by the flags, or the loop would wait for a signal already given.
  if (!wait.Finished && !wait.Stopped) wait.Loop.exec();
  waiting_ = nullptr;
  QApplication::restoreOverrideCursor();
  Form().AddButton->setText(addCaption);
  // Enables all of them regardless of the selection; ShowSelected, called below or by AddClick,
  // then sets the state that fits the row.
  for (QWidget* control : held) control->setEnabled(true);

  answer->OnDone = nullptr;
  // Finished decides, not Stopped: if the answer arrived as well as a stop, the answer is used.
  if (!wait.Finished) {
    AddressChange();
    ShowSelected();
    return false;
  }
  key = answer->Key;
  note = answer->Note;
  return true;
}

// Ends only the waiting; the job itself runs on. Without a request this does nothing.
void TZdwSitesForm::StopFetch() {
  if (!waiting_) return;
  waiting_->Stopped = true;
  waiting_->Loop.quit();
}

void TZdwSitesForm::RemoveClick() {
  const int32_t i = selectedIndex();
  if (i < 0) return;
  // The address is only remembered here; its settings are cleared in storeSites, so Cancel leaves
  // them as they were.
  Removed.push_back(Sites[static_cast<size_t>(i)].Address);
  Sites.erase(Sites.begin() + i);
  Loading = true;
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete Form().SiteList->takeItem(i);
  // Selects the row that moved up, or the new last one. Removing row 2 of rows 0 to 2 selects row
  // 1; removing the only row gives -1.
  Form().SiteList->setCurrentRow(std::min<int32_t>(i, static_cast<int32_t>(Sites.size()) - 1));
  Loading = false;
  ShowSelected();
}

void TZdwSitesForm::AuthorsClick() {
  if (Sites.empty()) {
    Form().ErrorLabel->setText(zdw::QText(zdw::Rs(rswSiteAuthorsFirst)));
    return;
  }
  // Without a selection the first site is used; the list isn't empty at this point.
  const int32_t i = std::max(selectedIndex(), 0);
  // Slashes at the end are taken off, so exactly one stands before the path added below.
  std::string address = Sites[static_cast<size_t>(i)].Address;
  while (!address.empty() && address.back() == '/') address.pop_back();
  address += "/catalog-how";
  if (!tk::OpenURL(address))
    Form().ErrorLabel->setText(zdw::QText(zdw::Rs(rswSiteNoBrowser, {address})));
}

void TZdwSitesForm::AllChange() {
  const int32_t i = selectedIndex();
  if (!Loading && i >= 0) Sites[static_cast<size_t>(i)].WantsAll = Form().AllCheck->isChecked();
}

void TZdwSitesForm::UnsignedChange() {
  const int32_t i = selectedIndex();
  if (!Loading && i >= 0)
    Sites[static_cast<size_t>(i)].AllowUnsigned = Form().UnsignedCheck->isChecked();
}

void TZdwSitesForm::ExpiredChange() {
  const int32_t i = selectedIndex();
  if (!Loading && i >= 0)
    Sites[static_cast<size_t>(i)].AllowExpired = Form().ExpiredCheck->isChecked();
}

void TZdwSitesForm::TokenChange() {
  const int32_t i = selectedIndex();
  // Blanks around a pasted token are dropped here; those inside it are left for refuseTokens to
  // report.
  if (!Loading && i >= 0) Sites[static_cast<size_t>(i)].Token = TrimmedText(*Form().TokenEdit);
}

// Brings up the row at fault, so the message and the controls concern the same site.
void TZdwSitesForm::refuse(int32_t row, const std::string& message) {
  Loading = true;
  Form().SiteList->setCurrentRow(row);
  Loading = false;
  ShowSelected();
  Form().ErrorLabel->setText(zdw::QText(message));
}

// Runs before anything is written, so a refused token leaves the settings untouched. The first
// loop goes through all rows for bad bytes before the second checks whether the address may have a
// token.
bool TZdwSitesForm::refuseTokens() {
  for (size_t i = 0; i < Sites.size(); ++i) {
    const std::string& token = Sites[i].Token;
    // Rejects blanks and control characters. The cast matters where char is signed: byte 0xE9
    // would compare as -23 and be refused, while as uint8_t it is 233 and passes.
    if (std::any_of(token.begin(), token.end(), [](char c) { return uint8_t(c) <= 32; })) {
      refuse(static_cast<int32_t>(i), zdw::Rs(rswSiteTokenBadByte));
      return true;
    }
  }
  for (size_t i = 0; i < Sites.size(); ++i) {
    if (!Sites[i].Token.empty() && !TokenAllowed(Sites[i].Address)) {
      refuse(static_cast<int32_t>(i), zdw::Rs(rswSiteTokenNotHttps));
      return true;
    }
  }
  return false;
}

// Writes what differs from the settings, under the settings lock; throws on
// the first failure (what was written before it stays written).
void TZdwSitesForm::storeSites() {
  const TZdwSiteSettings& s = settings_;
  s.LockState();
  // Releases the lock on leaving the function, also when one of the calls below throws.
  struct Unlock {
    const TZdwSiteSettings& s;
    ~Unlock() { s.UnlockState(); }
  } unlock{s};

  std::vector<std::string> addresses;
  for (const TZdwSite& row : Sites) addresses.push_back(row.Address);
  s.SaveSites(addresses);
  for (const std::string& gone : Removed) {
    // A site removed and then added again keeps its settings here; the loop over Sites brings them
    // in line with its new entry.
    if (indexOf(gone) >= 0) continue;
    // Each value is read first, so only those that are set get reset.
    if (s.SiteWantsAll(gone)) s.SetSiteWantsAll(gone, false);
    if (!s.SiteToken(gone).empty()) s.SetSiteToken(gone, "");
    if (!s.SiteKey(gone).empty()) s.SetSiteKey(gone, "");
    if (s.SiteAllowsUnsigned(gone)) s.SetSiteAllowsUnsigned(gone, false);
    if (s.SiteAllowsExpired(gone)) s.SetSiteAllowsExpired(gone, false);
  }
  for (const TZdwSite& row : Sites) {
    const std::string& a = row.Address;
    if (s.SiteWantsAll(a) != row.WantsAll) s.SetSiteWantsAll(a, row.WantsAll);
    if (s.SiteToken(a) != row.Token) s.SetSiteToken(a, row.Token);
    if (s.SiteAllowsUnsigned(a) != row.AllowUnsigned) s.SetSiteAllowsUnsigned(a, row.AllowUnsigned);
    if (s.SiteAllowsExpired(a) != row.AllowExpired) s.SetSiteAllowsExpired(a, row.AllowExpired);
    // The first key kept wins: one fetched here never replaces a stored one.
    if (!row.Key.empty() && s.SiteKey(a).empty()) s.SetSiteKey(a, row.Key);
  }
}

void TZdwSitesForm::storeChoices() {
  const int item = Form().CountCombo->currentIndex();
  // The reverse of the mapping in FormShow; no selected entry also counts as "ask".
  const std::string mode = item == 1 ? "on" : item == 2 ? "off" : "ask";
  if (settings_.CountMode() != mode) settings_.SetCountMode(mode);
  const bool offer = Form().OfferLogCheck->isChecked();
  if (settings_.OfferSendLog() != offer) settings_.SetOfferSendLog(offer);
}

// Adds an address still in the field, checks the tokens, then stores. Each step that fails leaves
// the dialog open with its message.
void TZdwSitesForm::OKClick() {
  if (Fetching()) return;
  if (!TrimmedText(*Form().AddressEdit).empty()) {
    AddClick();
    // Text still in the field means AddClick didn't add the site, so nothing is stored yet.
    if (!TrimmedText(*Form().AddressEdit).empty()) return;
  }
  if (refuseTokens()) return;
  // Sites are stored before the general choices; if the first step throws, the second isn't tried.
  for (auto step : {&TZdwSitesForm::storeSites, &TZdwSitesForm::storeChoices}) {
    try {
      (this->*step)();
    } catch (const std::exception& e) {
      Form().ErrorLabel->setText(zdw::QText(e.what()));
      return;
    }
  }
  done(tk::mrOK);
}

// True only after OK has stored everything. checkSetup is set on each call and is true only for
// the check button, where the result is false.
bool EditSites(QWidget* owner, TZdwWorker& worker, bool& checkSetup, TZdwSiteSettings settings) {
  TZdwSitesForm form(owner, worker, std::move(settings));
  const int result = tk::runModal(form);
  checkSetup = result == tk::mrRetry;
  return result == tk::mrOK;
}
