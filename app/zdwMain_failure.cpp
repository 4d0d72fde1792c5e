// Failure notices after a step, the question which project a package is to
// be taken from, and the window's side of sending the log.
#include <sys/utsname.h>

#include <QGuiApplication>
#include <QtGlobal>

#include <algorithm>
#include <exception>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwSendLog.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "ui_zdwMain.h"

namespace json = boost::json;

namespace {

// At most this many candidates get a line and a button in the question. When there are more, one
// line tells how many are left and the log gets the full list.
constexpr int32_t kShownCandidates = 4;
// Counted in characters, not bytes, and including the "…" a cut caption ends with.
constexpr size_t kCaptionChars = 40;

// The default stands in for a member that is missing or not a string. A member holding an empty
// string is returned as it is.
std::string MemberText(const json::object& object, const char* name, const char* def = "") {
  const json::value* v = object.if_contains(name);
  return v && v->is_string() ? std::string(v->get_string()) : std::string(def);
}

// Null both when the member is missing and when it is not an array. The result points into the
// question, so it is valid only as long as that object lives.
const json::array* Candidates(const json::object& question) {
  const json::value* v = question.if_contains("candidates");
  return v ? v->if_array() : nullptr;
}

// The text cut to its first max - 1 characters and "…" when it has more
// than max characters (counted as UTF-8 code points).
std::string CutCaption(const std::string& text, size_t max) {
  size_t chars = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore lands
    // on the first byte of a character and never splits one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // With max 4, "abcde" sets the cut at byte 3 and comes out as "abc…". "abcd" sets the same cut
    // but has only 4 characters, so it is returned whole below.
    if (chars == max - 1) cut = i;
    ++chars;
  }
  if (chars <= max) return text;
  return text.substr(0, cut) + "\u2026";
}

}  // namespace

// ---------------------------------------------------------------------------
// Failure notices
// ---------------------------------------------------------------------------

void TZdwMainForm::OfferLog(const TZdwJob& job) {
  // Stays empty when there is no catalog or no entry for the job. Otherwise it begins with a
  // blank, and the entry's tag is preferred over the first 12 characters of its commit.
  std::string release;
  if (Catalog) {
    for (const auto& entry : Catalog->Entries) {
      if (entry->Identity() != job.Identity) continue;
      release = " " + (entry->Tag.empty() ? entry->Commit.substr(0, 12) : entry->Tag);
      break;
    }
  }
  notices_->OfferLog(
      job, [this] { return ReadSites(); }, release);
}

// ---------------------------------------------------------------------------
// The provider question
// ---------------------------------------------------------------------------

std::string TZdwMainForm::ProviderLine(const json::object& candidate) {
  // One candidate in one line: name and key, stars, how the test went, then the remarks that apply
  // to it. AskProvider uses the same line for the question and for the log.
  std::string line =
      Printable(zdw::RowText(candidate, "name"), false) + " (" +
      Printable(zdw::RowText(candidate, "key"), false) + "), " +
      zdw::PluralFormat(zdw::RowNumber(candidate, "stars"), pas::LoadResString(rswStarsCountOne),
                        pas::LoadResString(rswStarsCountMany),
                        {zdw::RowNumber(candidate, "stars")});
  const std::string tested = zdw::RowText(candidate, "tested");
  // A missing or unknown value counts as not tested.
  line += ", " + pas::LoadResString(tested == "works"   ? rswTestedWorks
                                    : tested == "fails" ? rswTestedFails
                                                        : rswTestedNot);
  line +=
      ", " + pas::LoadResString(JsonBool(candidate, "named", false) ? rswNamedFor : rswCarriesCopy);
  if (JsonBool(candidate, "application", false))
    line += ", " + pas::LoadResString(rswAnApplication);
  // The default is true, so the remark appears only when the candidate expressly says it was not
  // reviewed.
  if (!JsonBool(candidate, "reviewed", true)) line += ", " + pas::LoadResString(rswNotReviewed);
  const int64_t programs = zdw::RowNumber(candidate, "programs");
  if (programs > 0)
    line += ", " + zdw::PluralFormat(programs, pas::LoadResString(rswProgramsOne),
                                     pas::LoadResString(rswProgramsMany), {programs});
  return line;
}

// Copies all that is needed to repeat the job into ProviderAsk and then puts the question. The
// answer comes back through ProviderAnswer, which no longer has this job and builds the new one
// from the copy alone.
void TZdwMainForm::AskProvider(const TZdwJob& job) {
  ProviderAsk.Kind = job.Kind;
  ProviderAsk.Identity = job.Identity;
  ProviderAsk.Name = job.Name;
  ProviderAsk.Request = job.AllAsked();
  ProviderAsk.Options = job.Options;
  ProviderAsk.Target = job.Target;
  ProviderAsk.Build = CopyBuild(job.Build.get());
  ProviderAsk.Question =
      job.ProviderQuestion ? std::make_unique<json::object>(*job.ProviderQuestion) : nullptr;
  const json::object empty;
  // Without a question the reads below go to an empty object. The text is then the general one and
  // Cancel is the sole button.
  const json::object& question = ProviderAsk.Question ? *ProviderAsk.Question : empty;

  ProviderAsk.Installation = zdw::RowText(question, "installation");
  // The test is for the member's presence, not its content: an empty installation named by the
  // question is kept, and the job's own build counts only when the question names none.
  if (!question.contains("installation"))
    ProviderAsk.Installation = zdw::ProviderKeyFor(job.Build.get());
  // The target text is taken from the current list when it has this installation. Otherwise the
  // text the job carried stays.
  for (const auto& build : Builds)
    if (zdw::ProviderKeyFor(build.get()) == ProviderAsk.Installation)
      ProviderAsk.Target = TargetText(build.get());

  const json::array* candidates = Candidates(question);
  const int32_t count = candidates ? static_cast<int32_t>(candidates->size()) : 0;
  const int32_t shown = std::min(count, kShownCandidates);

  const std::string package = Printable(zdw::RowText(question, "package"), false);
  const std::string entry = Printable(zdw::RowText(question, "entry"), false);
  // A question without a kind, or with one not named below, ends in the last two branches, where
  // the application flag decides the wording.
  const std::string kind = MemberText(question, "question", "unreviewed");
  std::string text;
  if (kind == "home_missing")
    text = zdw::Rs(rswProviderHomeMissing,
                   {package, entry, Printable(zdw::RowText(question, "home"), false)});
  else if (kind == "no_home")
    text = zdw::Rs(rswProviderNoHome, {package, entry});
  else if (kind == "undecided")
    text = zdw::Rs(rswProviderUndecided, {package, entry});
  else if (JsonBool(question, "application", false))
    text = zdw::Rs(rswProviderApplications, {package, entry});
  else
    text = zdw::Rs(rswProviderUnreviewed, {package, entry});
  text += " " + zdw::Rs(rswProviderWhich, {ProviderAsk.Target});

  std::vector<TInfoBarAnswer> buttons;
  // The buttons are a flat list in which an answer code and its caption alternate. The code is 100
  // plus the index in the candidates array: the third candidate is listed as "3." and answers 102,
  // and ProviderAnswer turns that back into index 2.
  for (int32_t i = 0; i < shown; ++i) {
    // An element that is not an object is still listed, as an empty candidate, so the numbers and
    // codes stay in step with the array.
    const json::object* candidate = (*candidates)[static_cast<size_t>(i)].if_object();
    const json::object& c = candidate ? *candidate : empty;
    text += "\n" + std::to_string(i + 1) + ". " + ProviderLine(c);
    buttons.emplace_back(100 + i);
    buttons.emplace_back(CutCaption(
        zdw::Rs(rswProviderTake,
                {static_cast<int64_t>(i + 1), Printable(zdw::RowText(c, "name"), false)}),
        kCaptionChars));
  }
  // With 7 candidates the question lists 4 and speaks of 3 more, while the log gets all 7 under
  // the same numbers.
  if (count > shown) {
    text += "\n" + zdw::PluralFormat(count - shown, pas::LoadResString(rswProviderMoreOne),
                                     pas::LoadResString(rswProviderMoreMany),
                                     {static_cast<int64_t>(count - shown)});
    for (int32_t i = 0; i < count; ++i) {
      const json::object* candidate = (*candidates)[static_cast<size_t>(i)].if_object();
      AddLog("  " + std::to_string(i + 1) + ". " + ProviderLine(candidate ? *candidate : empty));
    }
  }
  buttons.emplace_back(static_cast<int32_t>(tk::mrCancel));
  buttons.emplace_back(pas::LoadResString(rswCancel));
  notices_->Ask(text, tk::MsgDlgType::mtWarning, buttons, "provider");
}

// Turns the answer back into a candidate, saves the choice for the installation and starts the
// same request again. Any answer that is not taken is logged as canceled.
void TZdwMainForm::ProviderAnswer(tk::ModalResult answer) {
  if (!ProviderAsk.Question) return;
  const json::object& question = *ProviderAsk.Question;
  const std::string package = zdw::RowText(question, "package");
  const json::array* candidates = Candidates(question);
  const int64_t index = static_cast<int64_t>(answer) - 100;
  // Testing for 100 first keeps the index from being negative. While another job runs a choice is
  // not taken either, and nothing is saved.
  if (answer >= 100 && candidates && index < static_cast<int64_t>(candidates->size()) && !Busy()) {
    try {
      const json::object* found = (*candidates)[static_cast<size_t>(index)].if_object();
      const json::object empty;
      const json::object& candidate = found ? *found : empty;
      const std::string identity = zdw::RowText(candidate, "identity");
      // Saved before the job is made: if saving throws, the error is logged and the request is not
      // repeated.
      SaveProviderFor(ProviderAsk.Installation, package, identity);
      AddLogAs(lkStep,
               zdw::Rs(rswProviderTaken,
                       {package, Printable(zdw::RowText(candidate, "name"), false),
                        Printable(zdw::RowText(candidate, "key"), false), ProviderAsk.Target}));
      // The user may have switched installations since the question was put. ProviderChoices holds
      // the choices of the selected installation, so it is changed only when that is still the one
      // asked about.
      const TBuild* build = SelectedBuild();
      if (build && zdw::ProviderKeyFor(build) == ProviderAsk.Installation && ProviderChoices) {
        ProviderChoices->setValue(package, identity);
        ForgetAbout();
      }
      auto job = NewJobFor(ProviderAsk.Kind, ProviderAsk);
      job->Identity = ProviderAsk.Identity;
      job->Name = ProviderAsk.Name;
      job->AskAs(ProviderAsk.Request);
      job->Options = ProviderAsk.Options;
      Start(std::move(job));
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
    }
    return;
  }
  AddLogAs(lkWarning, zdw::Rs(rswProviderCanceled, {package}));
}

// ---------------------------------------------------------------------------
// Sending the log
// ---------------------------------------------------------------------------

std::string TZdwMainForm::SendLogMeta() const {
  // If uname fails, the system and the processor both read "unknown" and the rest of the line is
  // still built.
  utsname system{};
  std::string name = "unknown";
  std::string cpu = "unknown";
  if (uname(&system) == 0) {
    name = system.sysname;
    cpu = system.machine;
  }
  std::string meta =
      name + " " + cpu + ", Qt " + qVersion() + " " + QGuiApplication::platformName().toStdString();
  if (const TBuild* build = SelectedBuild()) meta += ", " + TargetText(build);
  // This can throw. SendLog then reports the settings file as unreadable and sends nothing.
  return CleanForSending(meta);
}

// Installs the real dialog as the hook SendLog asks through. Without a hook SendLog sends nothing.
void TZdwMainForm::UseSendLogDialog() {
  AskSendLog = [this](const std::vector<std::string>& sites, std::string& site, std::string& note,
                      const std::string& meta, std::string& log) {
    std::string text;
    // The leading :: picks the free function. Inside this class the plain name would find the hook
    // member itself.
    if (!::AskSendLog(this, sites, site, note, meta, log, text)) return false;
    // The log is replaced by the text the dialog hands back, so that text is what gets sent. After
    // a refusal it is left alone.
    log = text;
    return true;
  };
}

void TZdwMainForm::SendLogClick() {
  try {
    // The selected entry's site is the suggestion, and an empty string when no entry is selected.
    SendLog(SelectedEntry ? SelectedEntry->Site : std::string(), std::string());
  } catch (const std::exception& e) {
    notices_->ReportError(e.what());
  }
}

void TZdwMainForm::SendLog(const std::string& site, const std::string& note) {
  if (Busy()) return;
  std::vector<std::string> sites;
  try {
    sites = LoadSites();
  } catch (const std::exception& e) {
    TellUnreadable(SitesFile(), e);
    return;
  }
  if (sites.empty()) {
    notices_->Tell(pas::LoadResString(rswAddSiteFirst), tk::MsgDlgType::mtInformation, "help");
    return;
  }
  // What is sent is cleaned of the tokens settings.json holds.
  std::string meta;
  try {
    meta = SendLogMeta();
  } catch (const std::exception& e) {
    TellUnreadable(SettingsFile(), e);
    return;
  }
  // Copies, because the dialog may change the site and the note, and the job must carry the values
  // it leaves behind.
  std::string chosenSite = site;
  std::string chosenNote = note;
  std::string log;
  for (const std::string& line : PlainLog) log += line + "\n";
  // Nothing leaves the machine that the user has not seen in the dialog.
  if (!AskSendLog || !AskSendLog(sites, chosenSite, chosenNote, meta, log)) return;
  auto job =
      NewJob(TSendLogRequest{.Site = chosenSite, .System = meta, .Note = chosenNote, .Log = log});
  AddLogAs(lkStep, zdw::Rs(rswSendLogStep, {chosenSite}));
  Start(std::move(job));
}
