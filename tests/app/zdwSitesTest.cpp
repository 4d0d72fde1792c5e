// The catalog sites dialog against a key server on 127.0.0.1: adding a site
// (normalised, duplicates ignoring case, the not-https warnings, the key and
// its fingerprint), the key request the worker runs, which can be stopped
// while the dialog stays live and ends with the worker, token refusals that select their row, OK
// writing only what changed under the settings lock, and "Check setup..." storing nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <QTest>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/DialogTest.h"
#include "app/FakePackageSide.h"
#include "app/zdwSites.h"
#include "app/zdwWorker.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdIndex.h"
#include "engine/zdSign.h"
#include "platform/tkOpenURL.h"
#include "platform/tkPropStorage.h"
#include "support/CatalogSite.h"
#include "support/TestEnv.h"
#include "ui_zdwSites.h"

namespace {

using tvk_test::ServePending;

std::string Text(const QLabel* label) {
  return label->text().toStdString();
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A fetcher that counts itself freed, over the engine's.
class CountedFetcher : public TFetcher {
 public:
  // Takes over the inner fetcher but only refers to the counter, which therefore has to outlive
  // every fetcher made.
  CountedFetcher(std::unique_ptr<TFetcher> inner, std::atomic<int>& freed)
      : inner_(std::move(inner)), freed_(freed) {}
  // Counted in the destructor, so the number also covers a fetcher whose request was stopped or
  // failed.
  ~CountedFetcher() override { ++freed_; }
  CountedFetcher(const CountedFetcher&) = delete;
  CountedFetcher& operator=(const CountedFetcher&) = delete;

  // Part of a request travels in public members and not in the arguments. AcceptGzip has to be
  // handed down before the call and Headers brought back after it; otherwise the inner fetcher
  // would miss the caller's choice and the caller would see no headers.
  int32_t Fetch(const std::string& url, const std::string& etag, std::ostream& dest, int64_t cap,
                std::string& newETag) override {
    inner_->AcceptGzip = AcceptGzip;
    const int32_t status = inner_->Fetch(url, etag, dest, cap, newETag);
    Headers = inner_->Headers;
    return status;
  }
  int32_t Post(const std::string& url, const std::string& token, const std::string& jsonBody,
               std::string& answer) override {
    return inner_->Post(url, token, jsonBody, answer);
  }
  int32_t PostForm(const std::string& url, const std::string& formBody,
                   std::string& answer) override {
    return inner_->PostForm(url, formBody, answer);
  }

 private:
  std::unique_ptr<TFetcher> inner_;
  std::atomic<int>& freed_;
};

// The engine's settings with every write, the lock and each key request
// recorded, in the order they happened.
struct SettingsSpy {
  std::vector<std::string> Log;
  // Counts fetchers made, so a request that never reached the site shows here although KeyRequests
  // would miss it.
  int Fetchers = 0;
  std::atomic<int> FetchersFreed{0};  // freed on the worker's thread

  // The log without its lock entries, for comparing which values were written and in which order.
  // Where the lock was held is checked on Log itself.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const std::string& line : Log)
      if (line != "lock" && line != "unlock") out.push_back(line);
    return out;
  }

  // Starts from the engine's own settings, so whatever is not replaced below goes straight
  // through. Each replacement logs its call and then forwards it, which lets the tests read real
  // stored values back. The functions hold a pointer to this spy, so it must outlive every form
  // that uses them.
  TZdwSiteSettings Layer() {
    TZdwSiteSettings s = EngineSiteSettings();
    // Copied before any member is replaced. The wrappers call this copy; if they called through s
    // they would end up calling themselves.
    const TZdwSiteSettings engine = s;
    // Builds a logging setter for text values. An entry is the name, the site and the value in
    // quotes, so clearing a token ends in '' and can be told from not writing it at all.
    auto text = [this](const char* name, auto set) {
      return [this, name, set](const std::string& site, const std::string& value) {
        Log.push_back(std::string(name) + " " + site + " '" + value + "'");
        set(site, value);
      };
    };
    // The same for yes/no values, written as "on" or "off" after the site.
    auto flag = [this](const char* name, auto set) {
      return [this, name, set](const std::string& site, bool value) {
        Log.push_back(std::string(name) + " " + site + (value ? " on" : " off"));
        set(site, value);
      };
    };
    s.SetSiteToken = text("token", engine.SetSiteToken);
    s.SetSiteKey = text("key", engine.SetSiteKey);
    s.SetSiteWantsAll = flag("all", engine.SetSiteWantsAll);
    s.SetSiteAllowsUnsigned = flag("unsigned", engine.SetSiteAllowsUnsigned);
    s.SetSiteAllowsExpired = flag("expired", engine.SetSiteAllowsExpired);
    // The whole list makes one entry in its stored order, such as "sites a b" for two sites a and
    // b, so a single comparison covers a removal as well as the order.
    s.SaveSites = [this, engine](const std::vector<std::string>& sites) {
      std::string line = "sites";
      for (const std::string& site : sites) line += " " + site;
      Log.push_back(line);
      engine.SaveSites(sites);
    };
    s.SetCountMode = [this, engine](const std::string& mode) {
      Log.push_back("count " + mode);
      engine.SetCountMode(mode);
    };
    s.SetOfferSendLog = [this, engine](bool value) {
      Log.push_back(value ? "offer on" : "offer off");
      engine.SetOfferSendLog(value);
    };
    // Lock and unlock go into the same list as the writes, which is how a test can tell what
    // happened inside the hold.
    s.LockState = [this, engine] {
      Log.push_back("lock");
      engine.LockState();
    };
    s.UnlockState = [this, engine] {
      Log.push_back("unlock");
      engine.UnlockState();
    };
    // Runs for each key request and wraps the engine's fetcher, so the request itself is real and
    // its end can be seen in FetchersFreed.
    s.NewFetcher = [this, engine] {
      ++Fetchers;
      return std::make_unique<CountedFetcher>(engine.NewFetcher(), FetchersFreed);
    };
    return s;
  }
};

class SitesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk_test::TestApp();
    site_ = std::make_unique<tvk_test::CatalogSite>(env_.Path("site"));
    // Lets the requests made over https accept the certificate of the local test site.
    site_->TrustCa();
    // The one route a key request needs. {key} is filled in by the site with its own public key,
    // the one PublicKey() returns.
    site_->SetRoutes(R"([{"path": "/catalog-key.pub", "body": "{key}\n"}])");
    worker_ = std::make_unique<TZdwWorker>(std::make_unique<tvk_test::FakePackageSide>());
  }

  // The dialog over the spy, shown and filled from the settings.
  std::unique_ptr<TZdwSitesForm> Open() {
    auto form = std::make_unique<TZdwSitesForm>(nullptr, *worker_, spy_.Layer());
    form->show();
    ServePending();
    return form;
  }

  // Goes through the button as a user would. The click returns only when the key request has been
  // answered or stopped, so a test can look at Sites and the labels right after it.
  static void Add(TZdwSitesForm& form, const std::string& address) {
    form.Form().AddressEdit->setText(QString::fromStdString(address));
    form.Form().AddButton->click();
  }

  // What the list shows, read from its items and not from Sites, so a list out of step with the
  // data is noticed.
  static std::vector<std::string> Listed(const TZdwSitesForm& form) {
    std::vector<std::string> out;
    for (int i = 0; i < form.Form().SiteList->count(); ++i)
      out.push_back(form.Form().SiteList->item(i)->text().toStdString());
    return out;
  }

  // Counts on the site's side what really arrived; each comparison adds 0 or 1.
  int KeyRequests() const {
    int n = 0;
    for (const tvk_test::SiteRequest& r : site_->Requests()) n += r.path == "/catalog-key.pub";
    return n;
  }

  // Members are destroyed in reverse order, so the folder that holds the site's files goes after
  // the site.
  tvk_test::TestEnv env_;
  std::unique_ptr<tvk_test::CatalogSite> site_;
  // Declared before worker_ because a fetcher freed on the worker's thread still counts into it.
  SettingsSpy spy_;
  // Last, so it stops first, while the site still answers.
  std::unique_ptr<TZdwWorker> worker_;
};

TEST_F(SitesDialogTest, AddingNormalisesFetchesTheKeyAndWarnsOfPlainHttp) {
  auto form = Open();
  const std::string key = site_->PublicKey();
  const std::string fingerprint = KeyFingerprint(key);
  ASSERT_FALSE(fingerprint.empty());

  // Blanks around the address and the slashes at its end are dropped before it is listed.
  Add(*form, "  " + site_->Http() + "//  ");
  EXPECT_EQ(Listed(*form), std::vector<std::string>{site_->Http()});
  ASSERT_EQ(form->Sites.size(), 1u);
  EXPECT_EQ(form->Sites[0].Key, key);
  EXPECT_EQ(form->Form().SiteList->currentRow(), 0);
  EXPECT_TRUE(form->Form().AddressEdit->text().isEmpty());
  // The address was taken over and its field emptied, so there is nothing to add.
  EXPECT_FALSE(form->Form().AddButton->isEnabled());
  // A key not kept yet asks to be compared, fingerprint and all.
  EXPECT_EQ(Text(form->Form().KeyLabel),
            "Signing key: " + fingerprint +
                ". Compare it with the one the site publishes. It is kept when you press OK, and "
                "every index of this site is checked against it.");
  EXPECT_EQ(Text(form->Form().ErrorLabel), "This site is not https. Use it for testing only.");
  EXPECT_FALSE(form->Form().UnsignedCheck->isEnabled()) << "a row with a key is always checked";
  EXPECT_EQ(KeyRequests(), 1);

  // The same site in other letters and with a slash only selects it.
  form->Form().SiteList->setCurrentRow(-1);
  std::string shouting = site_->Http();
  // The cast keeps toupper defined for characters that would be negative as plain char.
  for (char& c : shouting) c = char(std::toupper(static_cast<unsigned char>(c)));
  Add(*form, shouting + "/");
  EXPECT_EQ(Listed(*form), std::vector<std::string>{site_->Http()});
  EXPECT_EQ(form->Form().SiteList->currentRow(), 0);
  // Still one request: a known site is recognised before its key is asked for.
  EXPECT_EQ(KeyRequests(), 1);

  // An https site warns of nothing.
  Add(*form, site_->Https());
  // Both addresses belong to the same test site, but another scheme makes another catalog site
  // with its own row.
  EXPECT_EQ(Listed(*form), (std::vector<std::string>{site_->Http(), site_->Https()}));
  EXPECT_EQ(Text(form->Form().ErrorLabel), "");
  EXPECT_EQ(form->Sites[1].Key, key);

  // A refused address changes nothing and says why.
  Add(*form, "ftp://127.0.0.1/");
  EXPECT_EQ(form->Sites.size(), 2u);
  EXPECT_EQ(Text(form->Form().ErrorLabel),
            "Site must be an HTTP or HTTPS URL without a query or fragment");
  // The refused address stays in the field so that it can be corrected.
  EXPECT_EQ(form->Form().AddressEdit->text().toStdString(), "ftp://127.0.0.1/");
  EXPECT_TRUE(spy_.Log.empty()) << "nothing is written before OK";
}

// A 404 for the key is no reason to refuse the site. The row is added with an empty key, and that
// is what makes the unsigned box available. After OK the values are read back from the engine: the
// site and its choice are stored, the key is still empty.
TEST_F(SitesDialogTest, ASiteWithoutAKeyKeepsTheReasonAndCanStillBeStored) {
  site_->SetRoutes(R"([{"path": "/catalog-key.pub", "status": 404}])");
  auto form = Open();
  Add(*form, site_->Http());
  ASSERT_EQ(form->Sites.size(), 1u);
  EXPECT_EQ(form->Sites[0].Key, "");
  EXPECT_EQ(
      Text(form->Form().KeyLabel),
      site_->Http() +
          " serves no signing key, so its index cannot be checked. The key is asked for again "
          "at the next refresh. Until the site serves one, its index is not used.");
  EXPECT_TRUE(form->Form().UnsignedCheck->isEnabled());
  form->Form().UnsignedCheck->setChecked(true);
  form->Form().OKButton->click();
  EXPECT_EQ(form->result(), tk::mrOK);
  EXPECT_EQ(LoadSites(), std::vector<std::string>{site_->Http()});
  EXPECT_TRUE(SiteAllowsUnsigned(site_->Http()));
  EXPECT_EQ(SiteKey(site_->Http()), "");
}

// The key is stored beforehand, so adding the site makes no request and the test never has to
// reach that host. The second half types a token for the same site and presses OK.
TEST_F(SitesDialogTest, APublicPlainHttpSiteUsesItsKeptKeyAndRefusesAToken) {
  const std::string publicSite = "http://catalog.example.org";
  SetSiteKey(publicSite, site_->PublicKey());
  auto form = Open();
  Add(*form, publicSite + "/");
  EXPECT_EQ(spy_.Fetchers, 0) << "a key kept from earlier use is not asked for again";
  ASSERT_EQ(form->Sites.size(), 1u);
  EXPECT_EQ(form->Sites[0].Key, site_->PublicKey());
  EXPECT_TRUE(Has(Text(form->Form().KeyLabel), "Every index of this site is checked against it."));
  EXPECT_EQ(Text(form->Form().ErrorLabel),
            "This site is not https: what it offers can be changed on the way. No token is stored "
            "for it.");
  // Typing clears the message.
  form->Form().AddressEdit->setText("x");
  EXPECT_EQ(Text(form->Form().ErrorLabel), "");
  // OK adds an address that is still in the field, so the "x" would otherwise get in the way of
  // the token check.
  form->Form().AddressEdit->clear();

  form->Form().TokenEdit->setText("secret");
  form->Form().OKButton->click();
  EXPECT_NE(form->result(), tk::mrOK);
  EXPECT_EQ(Text(form->Form().ErrorLabel),
            "A token is stored only for an https site. Clear this token.");
  // The empty log, without even a "lock", shows that tokens are checked before anything is locked
  // or written.
  EXPECT_TRUE(spy_.Log.empty());
}

// A space and a tab are refused, while letters outside ASCII are accepted and stored unchanged.
TEST_F(SitesDialogTest, ATokenRefusalSelectsTheOffendingRowAndStoresNothing) {
  struct Case {
    const char* token;
    bool refused;
  };
  const Case cases[] = {{"ab cd", true}, {"ab\tcd", true}, {"tökén", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Sets the sites and clears their tokens through the engine directly, so no case starts with
    // what the one before it stored.
    SaveSites({site_->Https(), site_->HttpsLocalhost()});
    for (const std::string& s : LoadSites()) SetSiteToken(s, "");
    // The spy lives as long as the test, so entries of earlier cases are dropped before this one
    // is judged.
    spy_.Log.clear();
    auto form = Open();
    form->Form().SiteList->setCurrentRow(1);
    form->Form().TokenEdit->setText(QString::fromUtf8(c.token));
    // Leaving row 1 moves its token from the field into the row's data. OK is then pressed on a
    // row without fault, so a check of the selected row alone would miss the bad token.
    form->Form().SiteList->setCurrentRow(0);
    form->Form().OKButton->click();
    if (c.refused) {
      EXPECT_NE(form->result(), tk::mrOK);
      // The refusal goes back to the row at fault and shows its token again for correction.
      EXPECT_EQ(form->Form().SiteList->currentRow(), 1);
      EXPECT_EQ(form->Form().TokenEdit->text().toStdString(), c.token);
      EXPECT_EQ(Text(form->Form().ErrorLabel), "The token holds a space or control character");
      EXPECT_TRUE(spy_.Log.empty());
    } else {
      EXPECT_EQ(form->result(), tk::mrOK);
      EXPECT_EQ(SiteToken(site_->HttpsLocalhost()), c.token);
    }
  }
}

// Three sites cover the cases: a is changed and changed back, b gets one new flag and the third is
// removed. The comparison is with the stored values, not with what was touched, so a leaves no
// entry beyond its place in the site list.
TEST_F(SitesDialogTest, OkWritesOnlyWhatChangedUnderTheLock) {
  const std::string a = site_->Https(), b = site_->HttpsLocalhost(), gone = site_->Http();
  SaveSites({a, b, gone});
  SetSiteWantsAll(a, true);
  SetSiteToken(a, "t1");
  SetSiteKey(a, site_->PublicKey());
  SetSiteToken(gone, "old");
  SetSiteAllowsExpired(gone, true);
  SetCountMode("on");
  SetOfferSendLog(true);

  auto form = Open();
  ASSERT_EQ(Listed(*form), (std::vector<std::string>{a, b, gone}));
  EXPECT_TRUE(form->Form().AllCheck->isChecked());
  EXPECT_EQ(form->Form().TokenEdit->text().toStdString(), "t1");
  EXPECT_EQ(form->Form().CountCombo->currentIndex(), 1);
  EXPECT_TRUE(form->Form().OfferLogCheck->isChecked());
  EXPECT_EQ(Text(form->Form().KeyLabel), "Signing key: " + KeyFingerprint(site_->PublicKey()) +
                                             ". Every index of this site is checked against it.");

  // Site a: touched but left as it was. Site b: one flag. The third: removed.
  form->Form().AllCheck->setChecked(false);
  form->Form().AllCheck->setChecked(true);
  form->Form().SiteList->setCurrentRow(1);
  EXPECT_EQ(Text(form->Form().KeyLabel),
            "No signing key is kept for this site yet. It is fetched and kept at the next refresh; "
            "until then its index is not used.");
  form->Form().ExpiredCheck->setChecked(true);
  form->Form().SiteList->setCurrentRow(2);
  form->RemoveClick();
  EXPECT_EQ(form->Form().SiteList->currentRow(), 1)
      << "the last row is selected after the last goes";
  form->Form().CountCombo->setCurrentIndex(2);

  form->Form().OKButton->click();
  ASSERT_EQ(form->result(), tk::mrOK) << Text(form->Form().ErrorLabel);
  // The site list comes first, then the removed site has its token and flag cleared, then b's flag
  // is written. Of the choices for the whole program only the changed one appears, so there is no
  // "offer" entry.
  EXPECT_EQ(spy_.Writes(), (std::vector<std::string>{
                               "sites " + a + " " + b,
                               "token " + gone + " ''",
                               "expired " + gone + " off",
                               "expired " + b + " on",
                               "count off",
                           }));
  // The site writes are inside one hold of the lock; the choices after it.
  ASSERT_GE(spy_.Log.size(), 2u);
  // Locked before the first write and released after the last one for a site, which leaves "count
  // off" as the only entry after "unlock".
  EXPECT_EQ(spy_.Log.front(), "lock");
  EXPECT_EQ(spy_.Log[spy_.Log.size() - 2], "unlock");
  EXPECT_EQ(SiteToken(a), "t1");
  EXPECT_TRUE(SiteAllowsExpired(b));
  // Without this clearing the old token would be in use again if the site were added later.
  EXPECT_EQ(SiteToken(gone), "");
  EXPECT_EQ(CountMode(), "off");
}

// The key seen when the site was added can be out of date by the time OK is pressed. OK therefore
// has to go by the key stored at that moment: if there is one, the fetched key is given up and
// nothing is written over it.
TEST_F(SitesDialogTest, AFetchedKeyNeverReplacesOneKeptMeanwhile) {
  auto form = Open();
  Add(*form, site_->Http());
  ASSERT_EQ(form->Sites.size(), 1u);
  ASSERT_EQ(form->Sites[0].Key, site_->PublicKey());
  // Another process (a refresh) keeps a key first: here the curve's base
  // point, a valid key that is not the site's.
  SetSiteKey(site_->Http(), "WGZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY=");
  const std::string kept = SiteKey(site_->Http());
  // Had the engine refused the key, the comparison after OK would pass on two empty texts and
  // prove nothing.
  ASSERT_FALSE(kept.empty());
  form->Form().OKButton->click();
  ASSERT_EQ(form->result(), tk::mrOK) << Text(form->Form().ErrorLabel);
  EXPECT_EQ(SiteKey(site_->Http()), kept);
  // Looks for an attempt to write any key, which the stored value alone would not reveal if the
  // engine had turned it down.
  for (const std::string& line : spy_.Log) EXPECT_FALSE(Has(line, "key ")) << line;

  // With no key kept, the fetched one is stored at OK.
  SaveSites({});
  // The key from the first half has to go, or the second dialog would use it and never ask the
  // site.
  SetSiteKey(site_->Http(), "");
  spy_.Log.clear();
  auto again = Open();
  EXPECT_EQ(again->Form().AddressEdit->text().toStdString(), zdw::DefaultCatalogSite())
      << "a first run offers the default catalog site";
  again->Form().AddressEdit->setText(QString::fromStdString(site_->Http()));
  again->Form().OKButton->click();  // OK adds the typed address first
  ASSERT_EQ(again->result(), tk::mrOK) << Text(again->Form().ErrorLabel);
  EXPECT_EQ(SiteKey(site_->Http()), site_->PublicKey());
}

// The gate holds the site's answer back, so the request stays open while OnFetchStarted runs
// inside the click on Add. It is stopped once by the button and once by reject(), and then the
// same address is added with the gate open.
TEST_F(SitesDialogTest, TheKeyRequestLeavesTheDialogLiveAndCanBeStopped) {
  site_->SetRoutes(R"([{"path": "/catalog-key.pub", "body": "{key}\n", "gate": "key"}])");
  auto form = Open();
  bool sawWait = false;
  int served = 0;
  form->OnFetchStarted = [&] {
    sawWait = form->Fetching();
    // One button does both jobs: it stays enabled and stops the request, while OK and the list are
    // off so that nothing can change under it.
    EXPECT_EQ(form->Form().AddButton->text().toStdString(), "Stop");
    EXPECT_TRUE(form->Form().AddButton->isEnabled());
    EXPECT_FALSE(form->Form().OKButton->isEnabled());
    EXPECT_FALSE(form->Form().SiteList->isEnabled());
    EXPECT_TRUE(
        Has(Text(form->Form().KeyLabel), "Asking " + site_->Http() + " for its signing key"));
    // The window goes on serving its events while the site holds the answer.
    EXPECT_TRUE(tvk_test::ServeUntil([&] { return KeyRequests() == 1 && ++served > 2; }));
    tvk_test::SaveArtefact(*form, "SitesDialogAskingForTheKey");
    form->Form().AddButton->click();
  };
  Add(*form, site_->Http());
  EXPECT_TRUE(sawWait);
  EXPECT_FALSE(form->Fetching());
  EXPECT_TRUE(form->Sites.empty()) << "a stopped request adds nothing";
  // The address stays in the field after a stop, which is what lets OK try it again below.
  EXPECT_EQ(form->Form().AddressEdit->text().toStdString(), site_->Http());
  EXPECT_EQ(form->Form().AddButton->text().toStdString(), "Add");
  EXPECT_TRUE(form->Form().OKButton->isEnabled());
  EXPECT_TRUE(Has(Text(form->Form().ErrorLabel), "was stopped"));
  // OK with the address still typed adds it again, and stops when stopped.
  form->OnFetchStarted = [&] { form->reject(); };
  form->Form().OKButton->click();
  EXPECT_NE(form->result(), tk::mrOK);
  EXPECT_TRUE(form->isVisible()) << "Escape during the request stops it, not the dialog";
  site_->Release("key");

  // Once the site answers, the same add goes through.
  form->OnFetchStarted = nullptr;
  Add(*form, site_->Http());
  ASSERT_EQ(form->Sites.size(), 1u);
  EXPECT_EQ(form->Sites[0].Key, site_->PublicKey());
}

TEST_F(SitesDialogTest, AStoppedRequestEndsWithTheWorkerAndAnswersNobody) {
  site_->SetRoutes(R"([{"path": "/catalog-key.pub", "body": "{key}\n", "gate": "key"}])");
  {
    auto form = Open();
    // Waits until the site has the request before stopping it, so that there really is one under
    // way when the dialog goes.
    form->OnFetchStarted = [&] {
      EXPECT_TRUE(tvk_test::ServeUntil([&] { return KeyRequests() == 1; }));
      // A real mouse click needs the button to be enabled and reachable on screen, beyond what
      // calling click() would show.
      QTest::mouseClick(form->Form().AddButton, Qt::LeftButton);  // Stop
    };
    Add(*form, site_->Http());
    EXPECT_FALSE(form->Fetching());
    EXPECT_TRUE(form->Sites.empty());
  }  // the dialog goes while the site still holds the answer
  // Exactly one request was begun, so the counter of freed fetchers below has to reach 1 and no
  // more.
  EXPECT_EQ(spy_.Fetchers, 1);
  // Opened before the worker is stopped, so that the held request gets its answer with no dialog
  // left to take it.
  site_->Release("key");
  // The request is the worker's: once the worker has stopped it has ended
  // and its fetcher is freed; its answer reached no dialog and kept nothing.
  worker_->Stop();
  EXPECT_EQ(spy_.FetchersFreed.load(), 1);
  EXPECT_EQ(KeyRequests(), 1);
  EXPECT_EQ(SiteKey(site_->Http()), "");
}

// The look changes a flag, a token, the site list and the count choice before pressing the button,
// so each kind of write would leave an entry if this way out stored anything.
TEST_F(SitesDialogTest, CheckSetupClosesAndStoresNothing) {
  SaveSites({site_->Https()});
  bool checkSetup = false;
  tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
    // A cast to a reference throws if another dialog turns up, so the look never works on the
    // wrong one.
    auto& form = dynamic_cast<TZdwSitesForm&>(dialog);
    form.Form().AllCheck->setChecked(true);
    form.Form().TokenEdit->setText("abc");
    Add(form, site_->Http());
    form.Form().CountCombo->setCurrentIndex(2);
    form.Form().CheckButton->click();
  });
  EXPECT_FALSE(EditSites(nullptr, *worker_, checkSetup, spy_.Layer()));
  EXPECT_EQ(dialogs.Shown(), 1);
  EXPECT_TRUE(checkSetup);
  EXPECT_TRUE(spy_.Log.empty());
  EXPECT_EQ(LoadSites(), std::vector<std::string>{site_->Https()});
  EXPECT_FALSE(SiteWantsAll(site_->Https()));

  // Cancel is no setup check.
  tvk_test::ShownDialogs cancelled(
      [](QDialog& dialog) { dynamic_cast<TZdwSitesForm&>(dialog).Form().CancelButton->click(); });
  // checkSetup is still true from the first run, so EditSites has to write false itself when the
  // dialog is cancelled.
  EXPECT_FALSE(EditSites(nullptr, *worker_, checkSetup, spy_.Layer()));
  EXPECT_FALSE(checkSetup);
}

// First without a site, where the click only explains what to do, then with one. The opener
// reports failure, which makes the dialog give the page's address in its message.
TEST_F(SitesDialogTest, TheAuthorsLinkOpensTheSelectedSitesDirections) {
  std::vector<std::string> opened;
  // Replaces the real browser for this test. It refers to the local list opened, so it has to be
  // taken out again before the test ends.
  tk::SetURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return false;
  });
  auto form = Open();
  // A first run puts the default site into this field; emptied, there is neither a listed nor a
  // typed site to go by.
  form->Form().AddressEdit->clear();
  form->AuthorsClick();
  EXPECT_EQ(Text(form->Form().ErrorLabel),
            "Add a catalog site first. Its directions for authors open from here.");
  Add(*form, site_->Https());
  form->AuthorsClick();
  // A single entry, so the click without a site opened nothing.
  EXPECT_EQ(opened, std::vector<std::string>{site_->Https() + "/catalog-how"});
  EXPECT_EQ(Text(form->Form().ErrorLabel),
            "Could not open a browser. The page is at " + site_->Https() + "/catalog-how");
  tk::SetURLOpener(nullptr);
}

// The size goes through window.ini: one form stores it, the file is read directly, and the next
// form takes it up. Reading the file in between tells a fault in saving from one in restoring.
TEST_F(SitesDialogTest, TheDialogKeepsItsSizeInWindowIni) {
  {
    auto form = Open();
    form->resize(700, 800);
    form->hide();
  }
  tk::IniPropStorage ini(ConfigRoot() + "/window.ini", "Sites");
  EXPECT_EQ(ini.ReadInteger("ZdwSitesForm_Width", 0), 700);
  EXPECT_EQ(ini.ReadInteger("ZdwSitesForm_Height", 0), 800);
  auto again = Open();
  EXPECT_EQ(again->width(), 700);
  EXPECT_EQ(again->height(), 800);
  // A stored size below the design's is not taken.
  ini.WriteStrings({{"ZdwSitesForm_Width", "100"}, {"ZdwSitesForm_Height", "100"}});
  auto small = Open();
  EXPECT_EQ(small->width(), again->minimumWidth());
  EXPECT_EQ(small->height(), again->minimumHeight());
}

// The picture shows three rows in different states: one with a stored key and token, one plain
// http site with no key kept, and one just added whose fetched key waits for OK.
TEST_F(SitesDialogTest, Picture) {
  SaveSites({site_->Https(), site_->Http()});
  SetSiteKey(site_->Https(), site_->PublicKey());
  SetSiteToken(site_->Https(), "token");
  auto form = Open();
  Add(*form, site_->HttpsLocalhost());
  // Applies to the row just added, which Add leaves selected.
  form->Form().AllCheck->setChecked(true);
  // Lets pending layout and painting finish, so that the size checks and the picture see the final
  // state.
  ServePending();
  EXPECT_GE(form->width(), 580);
  EXPECT_GE(form->height(), 736);
  tvk_test::SaveArtefact(*form, "SitesDialog");
}

}  // namespace
