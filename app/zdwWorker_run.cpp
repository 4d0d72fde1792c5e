// One job on the worker thread: its fetcher, the broker of its main step and
// the fresh broker of its second phase, the README read and the picture fetch.
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "app/zdwStrings.h"
#include "app/zdwWorker.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "base/pasStrings.h"

namespace json = boost::json;

namespace {

// A picture's bytes up to kPictureCap; the first byte past it makes the
// write fail and marks the picture too large. The fetcher is given a cap
// above this one, so a body that passes it always reaches here first.
class TPictureSink : public std::streambuf {
 public:
  static constexpr int64_t kFetchSlack = 1048576;
  std::string Bytes;
  bool TooLarge = false;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (TooLarge || static_cast<int64_t>(Bytes.size()) + n > kPictureCap) {
      TooLarge = true;
      return 0;
    }
    Bytes.append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
};

// The message a failure leaves on a job: never empty, since an empty Error
// reads as success.
std::string FailureText(const char* what) {
  std::string text = what ? what : "";
  return text.empty() ? pas::LoadResString(rswUnexpectedFailure) : text;
}

// How a step failed: its message (empty: the step succeeded) and the
// engine's kind of failure, which crosses to the window beside the message.
struct TStepFailure {
  std::string Text;
  TErrorKind Kind = TErrorKind::Other;
};

// Runs a step and turns whatever escapes it into its failure. Anything may
// come out of the engine or of the window's question handlers, not only the
// engine's own errors; onPkgError reads the other marks of an EPkgError.
template <typename Step, typename OnPkgError>
TStepFailure Failure(Step&& step, OnPkgError&& onPkgError) {
  try {
    step();
    return {};
  } catch (const EPkgError& e) {
    onPkgError(e);
    return {FailureText(e.what()), e.Kind};
  } catch (const std::exception& e) {
    return {FailureText(e.what())};
  } catch (...) {
    return {FailureText(nullptr)};
  }
}

// The one way a failure reaches a job: its message and its kind together.
void FailJob(TZdwJob& job, TStepFailure failure) {
  job.Error = std::move(failure.Text);
  job.ErrorKind = failure.Kind;
}

}  // namespace

void TZdwWorker::Run(TZdwJob& job) {
  if (job.Kind == TJobKind::ReadCatalog) {
    ReadCatalog(job);
    return;
  }
  if (job.Kind == TJobKind::Request) {
    FailJob(job, Failure(
                     [&] {
                       if (job.Work) job.Work(job);
                     },
                     [](const EPkgError&) {}));
    return;
  }
  TBuild* build = job.Build && !job.Build->LazarusDir.empty() ? job.Build.get() : nullptr;
  std::unique_ptr<TFetcher> fetcher;
  TStepFailure failure = Failure([&] { fetcher = side_->NewFetcher(); }, [](const EPkgError&) {});
  if (!failure.Text.empty()) {
    FailJob(job, std::move(failure));
    return;
  }
  if (job.Kind == TJobKind::Readme || job.Kind == TJobKind::Pictures) {
    FailJob(job, Failure(
                     [&] {
                       if (job.Kind == TJobKind::Readme)
                         ReadReadme(job, *fetcher);
                       else
                         FetchPictures(job, *fetcher);
                     },
                     [&](const EPkgError& e) { job.Status = e.Status; }));
    return;
  }
  RunBrokerJob(job, *fetcher, build);
  SecondPhase(job, *fetcher, build);
}

// A site whose saved index fails to read is logged and left out; the others
// are read all the same.
void TZdwWorker::ReadCatalog(TZdwJob& job) {
  job.Catalog = std::make_unique<TCatalog>();
  for (size_t i = 0; i < job.List->count() && !Stopping(); ++i) {
    const std::string& site = (*job.List)[i];
    std::error_code ec;
    job.SavedIndexFound = job.SavedIndexFound || std::filesystem::exists(CacheFile(site), ec);
    const TStepFailure failure =
        Failure([&] { side_->LoadSavedIndex(*job.Catalog, site); }, [](const EPkgError&) {});
    if (!failure.Text.empty())
      Log(lkError, pas::format(pas::LoadResString(rswLoadSiteError), {site, failure.Text}));
  }
  // A read cut short by the window's end is no catalog to show.
  if (Stopping()) job.Catalog.reset();
}

void TZdwWorker::RunBrokerJob(TZdwJob& job, TFetcher& fetcher, TBuild* build) {
  TZdwBrokerEvents events;
  events.OnLog = [this](TLogKind kind, const std::string& text) { Log(kind, text); };
  events.OnConfirm = [this](const json::array& items) { return Confirm(items); };
  events.OnConfirmSources = [this](const json::array& items) { return ConfirmSources(items); };
  events.OnConfirmReplace = [this](const json::object& link) { return ConfirmReplace(link); };
  events.OnChoosePackages = [this](pas::StringList& names) { return ChoosePackages(names); };
  events.OnChooseProvider = [this](const json::object& question, std::string& identity) {
    return ChooseProvider(question, identity);
  };
  std::unique_ptr<TZdwBroker> broker;
  FailJob(job, Failure(
                   [&] {
                     broker = side_->NewBroker(fetcher, events);
                     MainStep(job, *broker, build, fetcher);
                   },
                   [&](const EPkgError& e) { job.AntivirusHit = e.AntivirusHit; }));
  if (broker) job.NothingInstalled = broker->NothingToDo();
}

void TZdwWorker::MainStep(TZdwJob& job, TZdwBroker& broker, TBuild* build, TFetcher& fetcher) {
  const auto entry = [&]() -> const TCatalogEntry& {
    broker.LoadCatalog();
    return broker.FindEntry(job.Identity);
  };
  switch (job.Kind) {
    case TJobKind::DiscoverBuilds:
    case TJobKind::SwitchBuild:
    case TJobKind::Readme:
    case TJobKind::Pictures:
    case TJobKind::ReadCatalog:
    case TJobKind::Request:
      break;
    case TJobKind::AddBuild: {
      const TAddBuildRequest& asked = job.Asked<TAddBuildRequest>();
      side_->AddBuildByHand(asked.LazarusDir, asked.ConfigDir, asked.Name);
      job.AddedName = asked.Name;
      break;
    }
    case TJobKind::AddBuildFromIni:
      job.AddedName = side_->AddFromFpcupdeluxe(job.Asked<TIniRequest>().File, "");
      break;
    case TJobKind::Refresh:
      broker.Refresh(false);
      break;
    case TJobKind::Install:
      broker.Install(entry(), build, job.Options);
      break;
    case TJobKind::Update:
      broker.LoadCatalog();
      broker.Update(job.Identity, job.Options);
      break;
    case TJobKind::Remove:
      // The kept lines tell the window what stays, also when the removal failed.
      try {
        broker.Remove(job.Identity, build, build == nullptr, false);
      } catch (...) {
        *job.List = broker.Kept();
        throw;
      }
      *job.List = broker.Kept();
      break;
    case TJobKind::SendReports:
      job.Remaining = broker.Report(0, false);
      break;
    case TJobKind::Plan:
      job.Plan = std::make_unique<json::object>(broker.InstallPlan(entry(), build, job.Options));
      break;
    case TJobKind::Versions:
      job.Result = std::make_unique<json::value>(broker.Versions(entry()));
      break;
    case TJobKind::InstallRelease:
      broker.InstallRelease(entry(), job.Asked<TReleaseRequest>().Release, build, job.Options);
      break;
    case TJobKind::Hold:
      broker.LoadCatalog();
      broker.Hold(job.Identity, job.Asked<THoldRequest>().Hold);
      break;
    case TJobKind::Rollback:
      broker.LoadCatalog();
      broker.Rollback(job.Identity, build, build == nullptr, false);
      break;
    case TJobKind::UnitSearch:
      job.Result = std::make_unique<json::value>(broker.Which(job.Asked<TUnitRequest>().Unit));
      break;
    case TJobKind::PortfolioAdd: {
      broker.LoadCatalog();
      std::error_code ec;
      const std::string& file = job.Asked<TPortfolioAddRequest>().File;
      if (!std::filesystem::exists(file, ec)) side_->PortfolioInit(file);
      broker.PortfolioAdd(file, job.Identity);
      break;
    }
    case TJobKind::PortfolioCheck:
      broker.LoadCatalog();
      job.Result = std::make_unique<json::value>(
          broker.PortfolioCheck(job.Asked<TPortfolioCheckRequest>().File, build));
      break;
    case TJobKind::PortfolioInstall:
      broker.LoadCatalog();
      broker.PortfolioInstall(job.Asked<TPortfolioInstallRequest>().File, build, job.Options);
      break;
    case TJobKind::PortfolioOfBuild: {
      broker.LoadCatalog();
      std::vector<std::string> leftOut;
      job.Text = broker.PortfolioOfBuild(build, leftOut);
      *job.List = pas::StringList(std::move(leftOut));
      break;
    }
    case TJobKind::Clean:
      broker.LoadCatalog();
      job.Result = std::make_unique<json::value>(broker.Clean(job.Asked<TCleanRequest>().OnlyLook));
      break;
    case TJobKind::Doctor:
      broker.LoadCatalog();
      job.Result = std::make_unique<json::value>(broker.Doctor());
      break;
    case TJobKind::InstallFrom:
      broker.InstallFrom(job.Asked<TInstallFromRequest>().Source, build, job.Options);
      break;
    case TJobKind::CountInstall:
      broker.CountListedInstall(entry());
      break;
    case TJobKind::SendLog: {
      const TSendLogRequest& asked = job.Asked<TSendLogRequest>();
      // The site's refusal is the step's failure: set on the job here, the
      // step's success would clear it again.
      const std::string refused =
          side_->SendLog(fetcher, asked.Site, asked.System, asked.Note, asked.Log);
      if (!refused.empty()) throw EPkgError(refused);
      break;
    }
  }
}

void TZdwWorker::SecondPhase(TZdwJob& job, TFetcher& fetcher, TBuild* build) {
  TStepFailure failure = Failure(
      [&] {
        std::unique_ptr<TZdwBroker> broker = side_->NewBroker(fetcher, TZdwBrokerEvents{});
        if (job.Kind == TJobKind::DiscoverBuilds || job.Kind == TJobKind::AddBuild ||
            job.Kind == TJobKind::AddBuildFromIni)
          job.Builds = std::make_unique<TBuildList>(side_->DiscoverBuilds());
        if (job.Build && JobFacts(job.Kind).RereadsBuild) {
          if (job.AskBuild) side_->AskBuild(*job.Build);
          job.Inventory = std::make_unique<TKnownPackageList>(
              side_->Inventory(*job.Build, broker->StoreRoot()));
          // The rows are of the releases in the store: without one, the
          // catalog has nothing to add to them, and a second copy of it
          // (tens of MiB, beside the window's) is not read.
          if (broker->HoldsReleases()) broker->LoadCatalog();
          job.Managed = std::make_unique<json::array>(broker->Managed(build));
          job.Outdated = std::make_unique<json::array>(broker->Outdated());
          job.Audit = std::make_unique<json::array>(broker->Audit());
        }
        job.Unsent = side_->UnsentResults();
      },
      [](const EPkgError&) {});
  // The main step's error is the one the user must see.
  if (job.Error.empty()) FailJob(job, std::move(failure));
}

void TZdwWorker::ReadReadme(TZdwJob& job, TFetcher& fetcher) {
  TCatalogEntry entry;
  entry.Site = job.Site;
  entry.Key = job.Key;
  entry.Id = job.Id;
  const TReadme& readme = readmes_.Get(entry, fetcher);
  job.ReadmeText = readme.Markdown;
  job.ReadmeSource = readme.Url;
}

void TZdwWorker::FetchPictures(TZdwJob& job, TFetcher& fetcher) {
  const bool privateSite = !job.Site.empty() && SiteIsPrivate(job.Site);
  for (const std::string& url : *job.PictureUrls) {
    if (Stopping()) return;
    const bool secure = pas::lowerCase(url.substr(0, 8)) == "https://";
    const bool underSite = privateSite && url.compare(0, job.Site.size() + 1, job.Site + "/") == 0;
    if (!secure && !underSite) continue;
    // A picture that cannot be had is simply not shown; one too large is
    // named, so the window can say why.
    TPictureSink sink;
    try {
      std::ostream bytes(&sink);
      std::string etag;
      if (fetcher.Fetch(url, "", bytes, kPictureCap + TPictureSink::kFetchSlack, etag) == 200 &&
          !sink.TooLarge)
        job.Pictures->push_back({url, std::move(sink.Bytes)});
    } catch (...) {
    }
    if (sink.TooLarge) job.Pictures->push_back({url, "", true});
  }
}
