// The "Catalog sites" dialog: an editable copy of every site with its token,
// flags and signing key, written back only when OK succeeds, and the two
// program-wide choices (install counting, the offer to send a log). A site
// added here has its signing key fetched at once, as a request the window's
// worker runs, so the dialog stays live and the user can stop waiting; the
// key's fingerprint is shown for comparison before it is kept.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zdwDialog.h"
#include "engine/zdIndex.h"

namespace Ui {
class ZdwSitesForm;
}
class TZdwWorker;

namespace zdw {

// The catalog site the program offers first: a build setting
// (TVK_DEFAULT_SITE), compiled in.
std::string DefaultCatalogSite();

}  // namespace zdw

// The settings the dialog reads and writes, the engine's by default; tests
// put a recording layer over them.
struct TZdwSiteSettings {
  std::function<std::vector<std::string>()> LoadSites;
  std::function<void(const std::vector<std::string>&)> SaveSites;
  std::function<std::string(const std::string&)> SiteToken, SiteKey;
  std::function<bool(const std::string&)> SiteWantsAll, SiteAllowsUnsigned, SiteAllowsExpired;
  std::function<void(const std::string&, const std::string&)> SetSiteToken, SetSiteKey;
  std::function<void(const std::string&, bool)> SetSiteWantsAll, SetSiteAllowsUnsigned,
      SetSiteAllowsExpired;
  std::function<void()> LockState, UnlockState;
  std::function<std::string()> CountMode;
  std::function<void(const std::string&)> SetCountMode;
  std::function<bool()> OfferSendLog;
  std::function<void(bool)> SetOfferSendLog;
  // A fetcher for one key request; the worker's thread uses and frees it.
  std::function<std::unique_ptr<TFetcher>()> NewFetcher;
};
TZdwSiteSettings EngineSiteSettings();

// One row of the dialog.
struct TZdwSite {
  std::string Address;  // normalised, as sites.json holds it
  std::string Token;    // trimmed; empty = none
  bool WantsAll = false;
  std::string Key;      // base64; empty = none known
  std::string KeyNote;  // why no key came when the site was added
  bool AllowUnsigned = false;
  bool AllowExpired = false;
};

class TZdwSitesForm : public TZdwDialog<Ui::ZdwSitesForm> {
  Q_OBJECT

 public:
  // Key requests go to worker, which must outlive the dialog.
  TZdwSitesForm(QWidget* owner, TZdwWorker& worker,
                TZdwSiteSettings settings = EngineSiteSettings());
  ~TZdwSitesForm() override;

  std::vector<TZdwSite> Sites;  // parallel to SiteList's items
  std::vector<std::string> Removed;
  bool Loading = false;

  void FormShow();
  void LoadAll();
  void ShowSelected();
  void SiteClick();
  void AddressChange();
  // True when the key was consumed.
  bool AddressKeyDown(int key);
  void AddClick();
  void RemoveClick();
  void AuthorsClick();
  void AllChange();
  void UnsignedChange();
  void ExpiredChange();
  void TokenChange();
  void OKClick();

  // A key request is on its way; StopFetch gives up waiting for it (the
  // site is then not added, and the answer, when it comes, is dropped).
  bool Fetching() const { return waiting_ != nullptr; }
  void StopFetch();
  // Called once a key request has started and the dialog waits for it (tests
  // act during the wait through it).
  std::function<void()> OnFetchStarted;

  // Escape and the close box: during a key request they stop the request,
  // else the dialog closes as Cancel does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct KeyWait;
  int32_t selectedIndex() const;
  int32_t indexOf(const std::string& address) const;
  // The key of a site being added, asked for while the dialog stays live;
  // false when the user stopped the request.
  bool fetchKey(const std::string& site, std::string& key, std::string& note);
  bool refuseTokens();
  void storeSites();
  void storeChoices();
  void refuse(int32_t row, const std::string& message);
  void restoreSize();
  void keepSize();

  TZdwWorker& worker_;
  TZdwSiteSettings settings_;
  KeyWait* waiting_ = nullptr;
  bool shown_ = false;
};

// Shows the dialog modally; true when it closed with OK (everything was
// stored). checkSetup is true when it closed through "Check setup..."
// (nothing stored).
// (nothing stored). Key requests go to worker.
bool EditSites(QWidget* owner, TZdwWorker& worker, bool& checkSetup,
               TZdwSiteSettings settings = EngineSiteSettings());
