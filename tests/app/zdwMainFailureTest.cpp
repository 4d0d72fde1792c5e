// Failure notices: the note sent with a log and the question per kind of
// job; the provider question, its answers and its re-run; and sending the
// log from the window's side.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "engine/zdEngine.h"
#include "engine/zdIndex.h"

namespace tvk_test {
namespace {

namespace json = boost::json;

// Gives each test a form with its builds already in place. The tests fill in jobs by hand and pass
// them to the form, then read the result from the info bars, the log and the calls recorded by the
// fake side.
class MainFailure : public MainFormTest {
 protected:
  // The base class goes first, then the form, then the builds. The tests expect Lazarus 3.4 (FPC
  // 3.2.2) as the selected installation without selecting it themselves.
  void SetUp() override {
    MainFormTest::SetUp();
    MakeForm();
    GiveBuilds();
  }
  // Builds a job that looks as if it had already failed; nothing is run. The error has a heading,
  // a blank line and a reason, so that the tests can see how it is shortened for a note.
  std::unique_ptr<TZdwJob> Failed(TJobKind kind, const std::string& identity) {
    auto job = form_->NewJob(kind);
    job->Identity = identity;
    job->Name = "Synapse";
    job->Error = "Compiling synapse failed:\n\nunit laz_synapse: error";
    return job;
  }
};

// OfferLog logs the error, keeps a note and a site for sending the log, and asks the question in
// the side bar for that kind of job. The note carries the release, v40, while the question leaves
// it out.
TEST_F(MainFailure, NoteAndQuestionByKindOfJob) {
  struct Case {
    TJobKind kind;
    bool ide, compile;
    std::string note, question;
  };
  const std::string t = "Lazarus 3.4 (FPC 3.2.2)";
  // The summary joins the heading and the reason with one space and skips the blank line between
  // them.
  const std::string why = "Compiling synapse failed: unit laz_synapse: error";
  const std::string send = " Send the log to packages.example so it can be looked at?";
  // For an install the two options choose the wording: the IDE, install and compile, or a plain
  // install. InstallRelease reads like the plain install, and Update names no package.
  const Case cases[] = {
      {TJobKind::Install, true, false,
       "Install of Synapse into the IDE of " + t + " v40 failed: " + why,
       "The install of Synapse into the IDE of " + t + " failed: " + why + "." + send},
      {TJobKind::Install, false, true,
       "Install and compile of Synapse in " + t + " v40 failed: " + why,
       "The install and compile of Synapse in " + t + " failed: " + why + "." + send},
      {TJobKind::Install, false, false, "Install of Synapse into " + t + " v40 failed: " + why,
       "The install of Synapse into " + t + " failed: " + why + "." + send},
      {TJobKind::InstallRelease, false, false,
       "Install of Synapse into " + t + " v40 failed: " + why,
       "The install of Synapse into " + t + " failed: " + why + "." + send},
      {TJobKind::Update, false, false, "Update in " + t + " v40 failed: " + why,
       "The update in " + t + " failed: " + why + "." + send},
      {TJobKind::Remove, false, false, "Removal of Synapse from " + t + " v40 failed: " + why,
       "The removal of Synapse from " + t + " failed: " + why + "." + send},
      {TJobKind::Rollback, false, false, "Rollback of Synapse in " + t + " v40 failed: " + why,
       "The rollback of Synapse in " + t + " failed: " + why + "." + send},
      {TJobKind::PortfolioInstall, false, false,
       "Install of what Synapse lists into " + t + " v40 failed: " + why,
       "The install of what Synapse lists into " + t + " failed: " + why + "." + send},
  };
  // Site and Key joined by a bar make up the identity used by the jobs below. That match is how
  // the tag v40 gets into the notes.
  auto entry = std::make_unique<TCatalogEntry>();
  entry->Site = "https://packages.example";
  entry->Key = "synapse";
  entry->Tag = "v40";
  form_->Catalog->Entries.push_back(std::move(entry));
  for (const Case& c : cases) {
    auto job = Failed(c.kind, "https://packages.example|synapse");
    job->Options.InstallIDE = c.ide;
    job->Options.Compile = c.compile;
    const size_t mark = LogSize();
    form_->OfferLog(*job);
    // Only the first line of the error is compared here, with the prefix: "Error: Compiling
    // synapse failed:".
    EXPECT_EQ(LogSince(mark)[0], "Error: " + job->Error.substr(0, job->Error.find('\n')))
        << static_cast<int>(c.kind);
    EXPECT_EQ(form_->Notices().FailureNote(), c.note) << static_cast<int>(c.kind);
    EXPECT_EQ(form_->Notices().FailureSite(), "https://packages.example");
    TInfoBar* bar = form_->Notices().SideBar(c.kind);
    EXPECT_EQ(form_->Notices().FailureBar(), bar);
    EXPECT_EQ(StripText(*bar, "failed"), c.question) << static_cast<int>(c.kind);
    const TInfoBarMessage* m = Message(*bar, "failed");
    ASSERT_NE(m, nullptr);
    // Results and captions are parallel lists: mrOK sends the log, mrYes shows it, mrNo puts it
    // off and mrIgnore stops the asking. Changing the order of one list alone would give buttons
    // the wrong answers.
    EXPECT_EQ(m->Results,
              (std::vector<tk::ModalResult>{tk::mrOK, tk::mrYes, tk::mrNo, tk::mrIgnore}));
    EXPECT_EQ(m->Captions,
              (std::vector<std::string>{"Send log...", "Show log", "Not now", "Don't ask again"}));
  }
}

// An antivirus hit replaces the error text in the note, and neither the kind of job nor the
// installation is named. The identity's site isn't one of the configured sites, so the log would
// go to the site that was added.
TEST_F(MainFailure, AntivirusNotesUnlistedSitesAndEntriesTheCatalogLacks) {
  ::AddSite("https://first.example", false, "");
  auto blocked = Failed(TJobKind::Install, "unlisted|x");
  blocked->AntivirusHit = ahBlocked;
  form_->OfferLog(*blocked);
  EXPECT_EQ(form_->Notices().FailureNote(),
            "Antivirus removed files from Synapse");  // no release suffix
  EXPECT_EQ(form_->Notices().FailureSite(), "https://first.example");
  auto gone = Failed(TJobKind::Install, "");
  gone->AntivirusHit = ahGone;
  form_->OfferLog(*gone);
  EXPECT_EQ(form_->Notices().FailureNote(), "Files of Synapse were gone after unpacking");
  EXPECT_EQ(form_->Notices().FailureSite(), "https://first.example");
}

// The log gets the whole error, with the prefix on its first line only and the blank line kept.
// The bar gets just the first two lines that have text, so "more" is left out.
TEST_F(MainFailure, ReportErrorShowsTheSummaryWithShowLog) {
  const size_t mark = LogSize();
  form_->Notices().ReportError("First line:\n\nthe reason\nmore", form_->Notices().InstalledBar());
  EXPECT_EQ(LogSince(mark),
            (std::vector<std::string>{"Error: First line:", "", "the reason", "more"}));
  // The last line has no prefix but still has the error colour, so the kind applies to every line
  // of the report.
  EXPECT_EQ(LastMarkup(), zdw::LogLineHTML(lkError, "more"));
  EXPECT_EQ(StripText(*form_->Notices().InstalledBar(), "failed"), "First line: the reason");
  EXPECT_EQ(Message(*form_->Notices().InstalledBar(), "failed")->Captions,
            (std::vector<std::string>{"Show log"}));
  form_->Notices().ReportError("Later");  // no bar: the top one
  EXPECT_EQ(StripText(*form_->Notices().NoticeBar(), "failed"), "Later");
  // Two reports went to two different bars, yet the key counts once: a new failure notice takes
  // the place of the one before.
  EXPECT_EQ(CountKey("failed"), 1);
}

// The index decides which trait a candidate shows: 0 builds and is named for the package, 1 fails
// and contains a program, 2 is an application and 3 isn't reviewed. From 4 on only the name, key,
// identity and stars differ.
json::object Candidate(int i) {
  return {{"name", "Project number " + std::to_string(i)},
          {"key", "owner/p" + std::to_string(i)},
          {"identity", "https://site|owner/p" + std::to_string(i)},
          {"stars", i},
          {"tested", i == 0 ? "works" : (i == 1 ? "fails" : "")},
          {"named", i == 0},
          {"application", i == 2},
          {"reviewed", i != 3},
          {"programs", i == 1 ? 1 : 0}};
}

// Builds a job that stopped because the home of a package is undecided. It counts as canceled,
// with the reason Provider, and carries the question and its candidates as JSON, which it owns.
std::unique_ptr<TZdwJob> ProviderJob(TZdwMainForm& form, int candidates) {
  auto job = form.NewJob(TJobKind::Install);
  job->Identity = "https://site|app";
  job->Name = "App";
  job->Error = "Canceled";
  job->Canceled = true;
  job->CancelReason = TCancelReason::Provider;
  json::array list;
  for (int i = 0; i < candidates; ++i) list.push_back(Candidate(i));
  job->ProviderQuestion = std::make_unique<json::object>(json::object{
      {"package", "lnet"}, {"entry", "App"}, {"question", "undecided"}, {"candidates", list}});
  return job;
}

// The line is put together from name, key, stars, test result and then the remaining traits. A
// candidate not named for the package is said to carry a copy, and a count of one takes the
// singular, as in "1 star" and "1 program file".
TEST_F(MainFailure, ProviderLinesSayWhatEachCandidateIs) {
  const std::string lines[] = {
      "Project number 0 (owner/p0), 0 stars, builds with this installation, named for the package",
      "Project number 1 (owner/p1), 1 star, fails with this installation, carries a copy, "
      "contains 1 program file",
      "Project number 2 (owner/p2), 2 stars, not tested with it, carries a copy, an application",
      "Project number 3 (owner/p3), 3 stars, not tested with it, carries a copy, not reviewed",
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TZdwMainForm::ProviderLine(Candidate(i)), lines[i]);
}

TEST_F(MainFailure, SixCandidatesShowFourAndListAllInTheLog) {
  auto job = ProviderJob(*form_, 6);
  // No job was really started, so the busy count is raised by hand before JobDone ends the job.
  ++form_->BusyCount;
  const size_t mark = LogSize();
  form_->JobDone(*job);
  Settle();
  const TInfoBarMessage* m = Message(*form_->Notices().DetailBar(), "provider");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Kind, tk::MsgDlgType::mtWarning);
  // A candidate's answer is 100 plus its index, so 100 to 103 stand for the four shown, and
  // mrCancel comes last. ProviderAnswer has to read the numbers the same way.
  EXPECT_EQ(m->Results, (std::vector<tk::ModalResult>{
                            static_cast<tk::ModalResult>(100), static_cast<tk::ModalResult>(101),
                            static_cast<tk::ModalResult>(102), static_cast<tk::ModalResult>(103),
                            tk::mrCancel}));
  // "Take 1: Project number 0" is 24 characters: no cut.
  EXPECT_EQ(m->Captions[0], "Take 1: Project number 0");
  EXPECT_EQ(m->Captions[4], "Cancel");
  const std::string& text = m->Text;
  // Searching backwards from position 0 finds a match only at the very start, so this tests the
  // beginning of the text.
  EXPECT_EQ(text.rfind("The site has not decided which project is the home of lnet, which App "
                       "needs, so none is taken without your choice. Which one should Lazarus 3.4 "
                       "(FPC 3.2.2) take it from? The choice is kept for that installation.\n1. ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n4. Project number 3"), std::string::npos);
  EXPECT_EQ(text.find("\n5. "), std::string::npos);
  // Six candidates less the four shown leave two.
  EXPECT_NE(text.find("\n2 more projects carry it, listed in the log."), std::string::npos);
  // Candidates are logged with an indent of two spaces. All six are there, including the four
  // already offered as buttons.
  int listed = 0;
  for (const std::string& line : LogSince(mark)) listed += line.rfind("  ", 0) == 0;
  EXPECT_EQ(listed, 6);
}

// The limit is 40 characters, not bytes. The cut caption keeps 39 of them, 8 for "Take 1: " and 31
// of the name, and the ellipsis is the fortieth. Four of the kept letters take two bytes each, so
// a limit in bytes would cut earlier.
TEST_F(MainFailure, LongCandidateNamesAreCutOnCharacters) {
  auto job = ProviderJob(*form_, 1);
  // "Take 1: " and 37 more characters, some of them two bytes long.
  (*job->ProviderQuestion)["candidates"].as_array()[0].as_object()["name"] =
      "Ünïcödé-project-with-a-long-name-xyzzy";
  form_->AskProvider(*job);
  const std::string caption = Message(*form_->Notices().DetailBar(), "provider")->Captions[0];
  EXPECT_EQ(caption, "Take 1: Ünïcödé-project-with-a-long-nam\u2026");
  // Exactly 40 characters stay whole.
  (*job->ProviderQuestion)["candidates"].as_array()[0].as_object()["name"] =
      "12345678901234567890123456789012";
  form_->AskProvider(*job);
  EXPECT_EQ(Message(*form_->Notices().DetailBar(), "provider")->Captions[0],
            "Take 1: 12345678901234567890123456789012");
}

TEST_F(MainFailure, ProviderAnswersOutOfRangeOrWhileBusyCancel) {
  // The job is a temporary that is gone after this statement, so the answers below can rely only
  // on what the form copied from it.
  form_->AskProvider(*ProviderJob(*form_, 2));
  const std::string cancel =
      "Canceled: no project was chosen for lnet. Nothing was fetched or linked.";
  struct Case {
    int answer;
    bool busy;
  };
  // With two candidates only 100 and 101 are valid, so 102 is just past the end and 99 just before
  // the start. The last case is a valid answer, refused because another job is running.
  for (const Case c : {Case{102, false}, Case{tk::mrCancel, false}, Case{tk::mrClose, false},
                       Case{99, false}, Case{100, true}}) {
    form_->BusyCount = c.busy ? 1 : 0;
    const size_t calls = side_->Calls().size();
    const size_t mark = LogSize();
    form_->ProviderAnswer(static_cast<tk::ModalResult>(c.answer));
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{cancel}) << c.answer;
    EXPECT_EQ(LastMarkup(), zdw::LogLineHTML(lkWarning, cancel));
    // The count was raised by hand and no job will lower it, so it is reset before waiting for the
    // form to become idle.
    form_->BusyCount = 0;
    ASSERT_TRUE(WaitIdle());
    // An unchanged number of calls shows that a refused answer starts no work.
    EXPECT_EQ(side_->Calls().size(), calls) << c.answer;
  }
}

// The question remembers its installation and job. The answer uses these and not the current
// selection, first saving the choice and then running the install again.
TEST_F(MainFailure, AProviderAnswerSavesTheChoiceAndRerunsOnTheSnapshot) {
  form_->AskProvider(*ProviderJob(*form_, 2));
  const std::string installation = form_->ProviderAsk.Installation;
  // Without this change the test couldn't tell the remembered installation from the selected one.
  form_->BuildIndex = 1;  // another installation selected since
  std::string ranOn;
  std::string ranFor;
  // The script writes to the two strings above by reference, so they are read only after WaitIdle,
  // when the new run has finished.
  side_->Script = [&](FakeBroker*, const FakeCall& call) {
    if (call.op == "Install" && call.build) {
      ranOn = call.build->Id;
      ranFor = call.identity;
    }
  };
  const size_t mark = LogSize();
  // 101 less 100 is index 1, the candidate owner/p1.
  form_->ProviderAnswer(static_cast<tk::ModalResult>(101));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(LogSince(mark).front(),
            "Take lnet from Project number 1 (owner/p1) in Lazarus 3.4 (FPC 3.2.2), from now on.");
  EXPECT_EQ(ranOn, "laz-1");
  EXPECT_EQ(ranFor, "https://site|app");
  // Kept for the installation the question was about.
  const TBuild* asked = form_->Builds[0].get();
  EXPECT_EQ(ProviderKey(asked), installation);
  // The choice is stored per installation, under the package name, and its value is the
  // candidate's full identity.
  EXPECT_EQ(SavedProviders(asked).value("lnet"), "https://site|owner/p1");
}

// Three stages: without a site there is only a hint in the notice bar, with a site but no dialog
// nothing is sent, and with a dialog that returns true the log goes out.
TEST_F(MainFailure, SendLogNeedsASiteAndTheDialog) {
  form_->SendLog("", "");
  EXPECT_EQ(StripText(*form_->Notices().NoticeBar(), "help"),
            "Add a catalog site first: the log is sent to one.");

  ::AddSite("https://packages.example", false, "");
  const size_t calls = side_->Calls().size();
  form_->SendLog("https://packages.example", "a note");  // no dialog: nothing leaves
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(side_->Calls().size(), calls);

  std::string shownMeta;
  // Stands in for the dialog. Site, note and log come in as references, so the user's edits go
  // back to the form, while the list of sites and the system line can't be changed. Returning true
  // agrees to the sending.
  form_->AskSendLog = [&](const std::vector<std::string>& sites, std::string& site,
                          std::string& note, const std::string& meta, std::string& log) {
    EXPECT_EQ(sites, std::vector<std::string>{"https://packages.example"});
    EXPECT_EQ(note, "a note");
    shownMeta = meta;
    EXPECT_NE(log.find("Looking for Lazarus builds and compilers.\n"), std::string::npos);
    site = "https://packages.example";
    note = "edited";
    log = "cleaned";
    return true;
  };
  const size_t mark = LogSize();
  form_->SendLog("https://packages.example", "a note");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(LogSince(mark).front(), "Send the log to https://packages.example.");
  bool sent = false;
  // For this operation the recorded identity holds the address of the site. Other calls may be in
  // the list too, so the whole of it is searched.
  for (const FakeCall& call : side_->Calls())
    sent = sent || (call.op == "SendLog" && call.identity == "https://packages.example");
  EXPECT_TRUE(sent);

  // The system line is this system's.
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  // The expected start is built from uname at run time, for example "Linux x86_64, Qt ", so the
  // test isn't tied to one machine.
  EXPECT_EQ(shownMeta.rfind(std::string(system.sysname) + " " + system.machine + ", Qt ", 0), 0u)
      << shownMeta;
  EXPECT_EQ(shownMeta.find("Darwin"), std::string::npos);
  EXPECT_NE(shownMeta.find(", Lazarus 3.4 (FPC 3.2.2)"), std::string::npos) << shownMeta;
}

}  // namespace
}  // namespace tvk_test
