// The broker itself: its parts, logging, advice wording, the package-operation
// lock, and the broker's own keys of settings.json.
#include <exception>
#include <utility>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

// The handlers capture this broker's address, so it must stay in place for as long as the catalog
// and the store can log. The store's plain OnLog goes through Log and so arrives as lkPlain, while
// both OnLogAs handlers pass their kind on.
TBroker::TBroker(const std::string& dataRoot, TFetcher& fetcher) {
  Catalog = std::make_unique<TCatalog>();
  Catalog->OnLogAs = [this](TLogKind kind, const std::string& line) { LogAs(kind, line); };
  Store = std::make_unique<TPackageStore>(dataRoot, fetcher);
  Store->OnLog = [this](const std::string& line) { Log(line); };
  Store->OnLogAs = [this](TLogKind kind, const std::string& line) { LogAs(kind, line); };
  Readmes = std::make_unique<TReadmes>();
}

TBroker::~TBroker() {
  // The store and the catalog log through this broker; drop them first of
  // the parts that call back, and in the order the host expects.
  NewUses.clear();
  ChosenProviders.clear();
  Kept.clear();
  Readmes.reset();
  Store.reset();
  Catalog.reset();
}

// Without CliHints this gives an empty string, so command-line advice drops out of the message;
// the two-argument form puts the window's wording in its place.
std::string TBroker::Hint(const std::string& advice) const {
  return CliHints ? advice : std::string();
}

std::string TBroker::Hint(const std::string& advice, const std::string& windowText) const {
  return CliHints ? advice : windowText;
}

void TBroker::Log(const std::string& text) const {
  LogAs(lkPlain, text);
}

// OnLog wins when both events are set and gets one call per line, each with the same kind.
// OnLogText gets the whole text in one call and loses the kind. With neither set the text is
// dropped, which is how InstallPlan runs silently.
void TBroker::LogAs(TLogKind kind, const std::string& text) const {
  if (OnLog) {
    // Streamed tool output comes one plain line at a time: skip the copy and
    // the split for it.
    if (PlainlyPrintable(text)) {
      OnLog(kind, text);
      return;
    }
    std::vector<std::string> lines;
    SplitLines(Printable(text, true), lines);
    for (const std::string& line : lines) OnLog(kind, line);
  } else if (OnLogText) {
    OnLogText(Printable(text, true));
  }
}

void TBroker::ToolLine(const std::string& line) const {
  LogAs(ToolLineKind(line), line);
}

std::string TBroker::LockFolder() const {
  return Store->Root + "/.tvk-lock";
}

// Only the outermost call takes the lock; a nested one just raises the depth. Two nested
// operations go 1, 2, then 1, 0, and the lock folder is removed at 0. A dry run returns before
// touching the disk, so it neither creates the root nor waits on another holder.
void TBroker::BeginMutation(bool dryRun) {
  if (dryRun) return;
  if (MutationDepth > 0) {
    ++MutationDepth;
    return;
  }
  CheckNoLinks(Store->Root);
  // The lock folder lies inside the root, so the root has to exist before MakeLock can work.
  if (!store_fs::MakeFolders(Store->Root)) throw EPkgError(rsCannotCreateRoot);
  // Cleared only at the outermost level, so nested operations add to one common list.
  NewUses.clear();
  const std::string lock = LockFolder();
  if (!MakeLock(lock)) {
    const TLockLook look = LookAtLock(lock, kOwnerlessLockSeconds);
    bool taken = false;
    // Any other holder leaves taken false and leads straight to the error below.
    if (look.holder == TLockHolder::Gone || look.holder == TLockHolder::Abandoned) {
      if (BreakStaleLock(lock, kOwnerlessLockSeconds))
        Log(look.owner > 0 ? Text(rsTookOverLock, {look.owner})
                           : Text(rsTookOverOwnerlessLock, {lock}));
      // Tried even when the stale lock could not be broken: if another process got there first,
      // this fails too and the error names the holder.
      taken = MakeLock(lock);
    }
    if (!taken) {
      // Name the one that holds it now, which may be a taker that came
      // between the look and the take.
      const int64_t owner = LockOwner(lock);
      if (owner <= 0) throw EPkgError(rsLockExistsUnknown, {lock});
      throw EPkgError(rsLockExistsOwner, {lock, owner});
    }
  }
  // Set only once the lock is held. A throw above leaves the depth at 0, and as the TMutationScope
  // constructor then fails, its destructor never runs to call EndMutation.
  MutationDepth = 1;
}

// Needs the same dryRun value as the matching BeginMutation, or the depth goes wrong. A lock that
// cannot be removed is logged, not thrown, as the work itself is done.
void TBroker::EndMutation(bool dryRun) {
  if (dryRun) return;
  --MutationDepth;
  if (MutationDepth > 0) return;
  MutationDepth = 0;
  if (!DropLock(LockFolder())) Log(Text(rsCannotRemoveLock, {LockFolder()}));
}

TMutationScope::TMutationScope(TBroker& broker, bool dryRun)
    : broker_(broker), dryRun_(dryRun), uncaught_(std::uncaught_exceptions()) {
  broker_.BeginMutation(dryRun_);
}

TMutationScope::~TMutationScope() noexcept(false) {
  // Comparing counts tells whether this scope is being unwound: made at 0 and left normally, 0
  // equals 0 and an error from EndMutation may pass; left by an exception, 1 differs from 0 and a
  // second throw would end the program.
  if (std::uncaught_exceptions() == uncaught_) {
    broker_.EndMutation(dryRun_);
    return;
  }
  try {
    broker_.EndMutation(dryRun_);
  } catch (...) {
    // The failure already on its way is the one to report.
  }
}

// ---------------------------------------------------------------------------
// Settings keys
// ---------------------------------------------------------------------------

namespace {

namespace json = boost::json;

constexpr char kCountKey[] = "count_installs";
constexpr char kOfferKey[] = "offer_send_log";
constexpr char kProvidersKey[] = "providers";

// A missing member, or one that is not an object, is replaced by an empty object. The reference
// points into obj, so add no other member to obj while using it.
json::object& ObjectMember(json::object& obj, std::string_view name) {
  json::value* v = obj.if_contains(name);
  if (!v || !v->is_object()) {
    SetMember(obj, name, json::object());
    v = obj.if_contains(name);
  }
  return v->as_object();
}

}  // namespace

std::string CountMode() {
  const json::object settings = LoadSettings();
  const std::string mode(JsonText(settings, kCountKey));
  // A missing or unknown value reads as "ask", so a damaged setting never counts as consent.
  return mode == "on" || mode == "off" ? mode : "ask";
}

void SetCountMode(const std::string& mode) {
  if (mode != "on" && mode != "off" && mode != "ask")
    throw EUsage(rsCountModeValues, {"count-installs"});
  // Held from load to save, so a change another holder makes to a different key is not overwritten
  // with old data.
  TStateLock lock;
  json::object settings = LoadSettings();
  SetMember(settings, kCountKey, json::string(mode));
  SaveSettings(settings);
}

bool OfferSendLog() {
  return JsonBool(LoadSettings(), kOfferKey, true);
}

void SetOfferSendLog(bool value) {
  TStateLock lock;
  json::object settings = LoadSettings();
  SetMember(settings, kOfferKey, value);
  SaveSettings(settings);
}

// A null build stands for the bare compiler and shares the key "fpc"; Rollback uses the same ids.
std::string ProviderKey(const TBuild* build) {
  return build ? build->Identity() : "fpc";
}

pas::StringList SavedProviders(const TBuild* build) {
  pas::StringList list;
  const json::object settings = LoadSettings();
  const json::value* providers = JsonMember(settings, kProvidersKey);
  if (!providers || !providers->is_object()) return list;
  const json::value* mine = JsonMember(providers->get_object(), ProviderKey(build));
  if (!mine || !mine->is_object()) return list;
  // Gives one "package=identity" line per saved choice: a member "foo" with the value "bar"
  // becomes "foo=bar". Values that are not strings are skipped.
  for (const auto& member : mine->get_object())
    if (member.value().is_string())
      list.add(std::string(member.key()) + "=" + std::string(member.value().get_string()));
  return list;
}

void SaveProvider(const TBuild* build, const std::string& package, const std::string& identity) {
  SaveProviderFor(ProviderKey(build), package, identity);
}

void SaveProviderFor(const std::string& installationKey, const std::string& package,
                     const std::string& identity) {
  TStateLock lock;
  json::object settings = LoadSettings();
  json::object& mine = ObjectMember(ObjectMember(settings, kProvidersKey), installationKey);
  // Lower case makes "Foo" and "foo" one entry. An empty identity removes the saved choice instead
  // of storing an empty one.
  const std::string name = pas::lowerCase(package);
  if (identity.empty())
    mine.stable_erase(name);
  else
    SetMember(mine, name, json::string(identity));
  SaveSettings(settings);
}

// The worker's send-reports job.
int32_t TBroker::Report(int32_t last, bool dryRun) {
  return SendResults(Store->Fetcher, last, dryRun, [this](const std::string& line) { Log(line); });
}
