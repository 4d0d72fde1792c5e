// The package store: release folders, their manifests, the compiler's unit
// paths file and the download of catalog releases.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <streambuf>

#include "base/IsoTime.h"
#include "base/pasStringList.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "engine/zdStrings.h"

using namespace store_fs;

namespace {

// The cap applies to the size the catalog declares, so an oversized entry is refused before
// anything is downloaded. Exactly 536870912 bytes still passes, one more does not.
constexpr int64_t kArchiveCap = 536870912;  // 512 MiB

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Removes the download and its staging folder on every way out.
struct DownloadGuard {
  std::string file;
  std::string stage;
  ~DownloadGuard() {
    if (!file.empty()) ::unlink(file.c_str());
    if (!stage.empty()) DeleteQuietly(stage);
  }
};

}  // namespace

// Throws when the file parses to something other than an object, such as an array, so callers can
// look up members without checking the root again.
boost::json::object store_fs::ReadManifest(const std::string& path) {
  boost::json::value v = ReadJSON(path);
  if (!v.is_object()) throw EPkgError(rsManifestInvalid);
  return std::move(v.as_object());
}

// Loops because write may take only part of the data. If 6 of 10 bytes go out and the next call
// fails, left is 4 and the result is 6; the short count makes the stream go bad, while error_
// keeps the cause. EINTR is simply retried, and a write of zero bytes counts as EIO so the loop
// cannot spin forever.
std::streamsize store_fs::FdBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize left = n;
  while (left > 0) {
    ssize_t w = ::write(fd_, s, static_cast<size_t>(left));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? errno : EIO;
      return n - left;
    }
    s += w;
    left -= w;
  }
  return n;
}

// Single characters take the same path as blocks, so they share its retry and error recording. An
// eof argument writes nothing and must still return a non-eof value, since eof would signal
// failure.
store_fs::FdBuf::int_type store_fs::FdBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

// An ostream turns a failed write into a state flag and drops the reason, so the errno comes from
// the buffer. If the stream is bad but the buffer recorded nothing, EIO stands in.
void store_fs::CheckDownloadWritten(std::ostream& out, const FdBuf& buffer,
                                    const std::string& file) {
  out.flush();
  if (buffer.Error() != 0 || !out)
    throw EPkgError(rsStoreCannotWriteDownload,
                    {file, std::strerror(buffer.Error() ? buffer.Error() : EIO)});
}

// Returns only the paths that are really gone, so the caller's log stays truthful. The patterns
// match the names FetchEntry creates, a .download- file ending in .tmp and the same name plus
// .stage; change them together. Items that are neither plain files nor folders are left alone.
std::vector<std::string> store_fs::RemoveDownloadLeftovers(const std::string& entryFolder) {
  std::vector<std::string> removed;
  if (!PathExists(entryFolder)) return removed;
  for (const FolderItem& item : ListFolderNoFollow(entryFolder)) {
    const std::string path = entryFolder + "/" + item.name;
    const bool download = pas::startsStr(".download-", item.name);
    if (item.kind == FolderItem::File && download && pas::endsStr(".tmp", item.name)) {
      if (::unlink(path.c_str()) == 0) removed.push_back(path);
    } else if (item.kind == FolderItem::Folder &&
               ((download && pas::endsStr(".tmp.stage", item.name)) ||
                pas::startsStr(".stage-", item.name))) {
      DeleteQuietly(path);
      // DeleteQuietly gives no result here, so success is judged by whether the path still exists.
      if (!PathExists(path)) removed.push_back(path);
    }
  }
  return removed;
}

void TPackageStore::ClearDownloadLeftovers(const std::string& entryFolder) const {
  for (const std::string& path : store_fs::RemoveDownloadLeftovers(entryFolder))
    Log(EPkgError(rsRemovedPartialDownload, {path}).what());
}

bool store_fs::PublishFolder(const std::string& stage, const std::string& folder) {
#ifdef __linux__
  // RENAME_NOREPLACE makes the existence test and the move one atomic step. A plain rename would
  // silently replace an empty target folder.
  return ::renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0;
#else
  return !PathExists(folder) && ::rename(stage.c_str(), folder.c_str()) == 0;
#endif
}

TPackageStore::TPackageStore(const std::string& root, TFetcher& fetcher)
    : Root(ExpandPath(root)), Fetcher(fetcher) {}

void TPackageStore::Log(const std::string& text) const {
  LogAs(lkPlain, text);
}

// OnLogAs wins when both handlers are set, so a message is delivered once; OnLog receives the text
// without its kind. With neither set the message is dropped.
void TPackageStore::LogAs(TLogKind kind, const std::string& text) const {
  if (OnLogAs)
    OnLogAs(kind, text);
  else if (OnLog)
    OnLog(text);
}

// Builds root/folder/commit prefix, with the prefix being the first 12 hex digits in lower case:
// ABCDEF0123456789 gives abcdef012345. The length is checked before the cut, and the hex test
// covers the whole commit, so no separator can enter the path. Every method that finds a release
// by its entry goes through here.
std::string TPackageStore::EntryFolder(const TCatalogEntry& entry) const {
  const std::string folder =
      entry.FolderName.empty() ? FolderName(entry.Name, entry.Id) : entry.FolderName;
  SafeComponent(folder);
  if (entry.Commit.size() < 12) throw EPkgError(rsCommitTooShort);
  if (!std::all_of(entry.Commit.begin(), entry.Commit.end(), isHex))
    throw EPkgError(rsCommitInvalid);
  return Root + "/" + folder + "/" + pas::lowerCase(entry.Commit.substr(0, 12));
}

// Returns the release folder, downloading only if it does not exist yet. The work goes in a fixed
// order: validate the entry, clear leftovers, download to a private file, check the size, unpack
// into a stage, write the manifest, then rename. A failure before the rename therefore leaves no
// folder under the final name.
std::string TPackageStore::FetchEntry(const TCatalogEntry& entry) {
  const std::string folder = EntryFolder(entry);
  CheckNoLinks(folder);
  if (entry.Size < 1 || entry.Size > kArchiveCap) throw EPkgError(rsArchiveSizeInvalid);
  if (entry.Sha256.size() != 64 || !std::all_of(entry.Sha256.begin(), entry.Sha256.end(), isHex))
    throw EPkgError(rsSha256Invalid);
  const std::string entryFolder = folder.substr(0, folder.find_last_of('/'));
  ClearDownloadLeftovers(entryFolder);

  // The folder name holds only 12 digits of the commit, so two commits sharing that prefix would
  // land here. The manifest decides: the same site, key, commit and hash reuse the folder without
  // a download, anything else is an error and the existing folder stays untouched.
  if (PathExists(folder)) {
    const boost::json::object manifest = ReadManifest(folder + "/" + kManifestName);
    if (JsonString(manifest, "site") == entry.Site && JsonString(manifest, "key") == entry.Key &&
        JsonString(manifest, "commit") == entry.Commit &&
        pas::sameText(JsonString(manifest, "sha256"), entry.Sha256))
      return folder;
    throw EPkgError(rsFolderOfOtherEntry, {folder});
  }

  if (!MakeFolders(entryFolder)) throw EPkgError(rsCannotCreateRoot);

  DownloadGuard guard;
  TFileHandle file = NewPrivateFile(entryFolder, ".download-", false, guard.file);
  // The stage sits beside the final folder, so publishing is a rename within one parent folder.
  // Its name starts with a dot, which keeps Manifests from listing a half-built release.
  const std::string stage = guard.file + ".stage";
  guard.stage = stage;

  {
    FdBuf buffer(file.Fd());
    std::ostream out(&buffer);
    std::string etag;
    int32_t status = 0;
    bool failed = false;
    std::string failure;
    try {
      status = Fetcher.Fetch(entry.Zip, "", out, entry.Size, etag);
      // Only a 404 joins the exceptions in leading to the upstream copy. Another status, such as
      // 500, leaves failed false and ends at the check for 200 below.
      if (status == 404) {
        failed = true;
        failure = "HTTP 404";
      }
    } catch (const EPkgError&) {
      // The fetcher's own refusals (size cap, scheme, redirect rule, the
      // file not taking the bytes) would refuse the upstream copy just alike.
      throw;
    } catch (const std::exception& e) {
      // Network, TLS and time-out failures: the code host may still answer.
      failed = true;
      failure = e.what();
    }
    if (failed && !entry.Extras().Upstream.empty() && entry.Extras().Upstream != entry.Zip) {
      LogAs(lkWarning,
            EPkgError(rsUpstreamFallback, {entry.Name, failure, entry.Extras().Upstream}).what());
      // The first attempt may have left the stream bad and some bytes in the file. ftruncate does
      // not move the write position, so without the lseek a retry after 1000 stray bytes would
      // start at offset 1000 and leave a gap of zeros before the archive.
      out.clear();
      if (::ftruncate(file.Fd(), 0) != 0 || ::lseek(file.Fd(), 0, SEEK_SET) != 0)
        throw EPkgError(rsStoreCannotWriteDownload, {guard.file, std::strerror(errno)});
      status = Fetcher.Fetch(entry.Extras().Upstream, "", out, entry.Size, etag);
    } else if (failed) {
      // The status is still 0 if Fetch threw, because the assignment never happened; that tells a
      // real 404 answer from a network failure.
      if (status == 404) throw EPkgError(TErrorKind::Network, rsArchiveHttp, {404});
      throw EPkgError(rsArchiveNotFetched, {entry.Name, failure});
    }
    if (status != 200) throw EPkgError(TErrorKind::Network, rsArchiveHttp, {status});
    // Runs before the size check so that a write failure, such as a full disk, is reported with
    // its own cause and not as a size mismatch.
    CheckDownloadWritten(out, buffer, guard.file);
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0 || static_cast<int64_t>(st.st_size) != entry.Size)
      throw EPkgError(rsArchiveSizeMismatch, {entry.Name});
  }
  // Closed explicitly, before unpacking reads the file by name, because close can still report a
  // write error that a destructor would have to swallow.
  if (!file.Close())
    throw EPkgError(rsStoreCannotWriteDownload, {guard.file, std::strerror(errno)});

  UnpackChecked(guard.file, stage, false, TrimControls(entry.Name + " " + entry.Tag), entry.Sha256);
  LogAs(lkSuccess, EPkgError(rsGotArchive, {entry.Name, entry.Size}).what());

  boost::json::object manifest = entry.ToJSON();
  SetMember(manifest, "tag", boost::json::string(entry.Tag));
  SetMember(manifest, "commit", boost::json::string(entry.Commit));
  SetMember(manifest, "sha256", boost::json::string(entry.Sha256));
  SetMember(manifest, "when", boost::json::string(pas::formatIsoUtcMs(pas::nowUnixMs())));
  // RecordUse and MarkCompiled reject a manifest without a users array, so a new release must
  // start with an empty one.
  SetMember(manifest, "users", boost::json::array());
  WriteJSON(stage + "/" + kManifestName, manifest);

  // One rename publishes the whole release; it never replaces a folder that
  // appeared meanwhile.
  if (!PublishFolder(stage, folder)) throw EPkgError(rsCannotPublish, {folder});
  return folder;
}

// Lists the manifest paths of published releases, two levels below the root. A missing root gives
// an empty list.
std::vector<std::string> TPackageStore::Manifests() const {
  std::vector<std::string> out;
  if (!PathExists(Root)) return out;
  for (const auto& entry : ListFolderNoFollow(Root)) {
    // Links pass this filter on purpose, so that CheckNoLinks gets to see them and they are not
    // skipped in silence.
    if (entry.kind != FolderItem::Folder && entry.kind != FolderItem::Link) continue;
    const std::string entryPath = Root + "/" + entry.name;
    CheckNoLinks(entryPath);
    for (const auto& release : ListFolderNoFollow(entryPath)) {
      if (release.name[0] == '.') continue;
      if (release.kind != FolderItem::Folder && release.kind != FolderItem::Link) continue;
      const std::string releasePath = entryPath + "/" + release.name;
      CheckNoLinks(releasePath);
      struct stat st {};
      const std::string manifest = releasePath + "/" + kManifestName;
      // lstat does not follow links, so a manifest that is itself a link is not listed, nor is a
      // release folder without one.
      if (::lstat(manifest.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(manifest);
    }
  }
  // A string list's order; names equal but for case keep the byte order
  // in which the walk met them.
  pas::StringList sorted(std::move(out));
  sorted.sort();
  return sorted.items();
}

// Adds one user record per pair of build identity and package name, the name compared without
// regard to case. Returns false and writes nothing if the pair is already there. A null build
// stands for the bare compiler, recorded as "fpc", the id that WriteCompilerConfig looks for.
bool TPackageStore::RecordUse(const TCatalogEntry& entry, const TCatalogPackage& package,
                              const TBuild* build) {
  const std::string path = EntryFolder(entry) + "/" + kManifestName;
  boost::json::object manifest = ReadManifest(path);
  auto users = manifest.find("users");
  if (users == manifest.end() || !users->value().is_array()) throw EPkgError(rsManifestInvalid);
  boost::json::array& list = users->value().as_array();
  const std::string id = build ? build->Identity() : "fpc";
  for (const auto& user : list) {
    if (!user.is_object()) continue;
    const auto& o = user.as_object();
    if (JsonString(o, "id") == id && pas::sameText(JsonString(o, "package"), package.Name))
      return false;
  }
  boost::json::object use;
  use["id"] = id;
  use["package"] = package.Name;
  use["file"] = package.Path + "/" + package.File;
  if (build) {
    use["directory"] = build->LazarusDir;
    use["config"] = build->ConfigDir;
  }
  list.push_back(std::move(use));
  WriteJSON(path, manifest);
  return true;
}

// Only failure is stored: compiled set to false marks a failed build, and a missing member means
// nothing is wrong. Success therefore erases the member. The manifest is rewritten only if a
// record really changed.
void TPackageStore::MarkCompiled(const TCatalogEntry& entry, const TCatalogPackage& package,
                                 const TBuild& build, bool compiled) {
  const std::string path = EntryFolder(entry) + "/" + kManifestName;
  boost::json::object manifest = ReadManifest(path);
  auto users = manifest.find("users");
  if (users == manifest.end() || !users->value().is_array()) throw EPkgError(rsManifestInvalid);
  const std::string id = build.Identity();
  bool changed = false;
  for (auto& user : users->value().as_array()) {
    if (!user.is_object()) continue;
    auto& o = user.as_object();
    if (JsonString(o, "id") != id || !pas::sameText(JsonString(o, "package"), package.Name))
      continue;
    // The erase stands left of the || so that it runs for every matching record; the other way
    // round, it would be skipped once changed is true.
    if (compiled)
      changed = o.erase("compiled") > 0 || changed;
    else if (const auto* now = o.if_contains("compiled"); !now || *now != false) {
      o["compiled"] = false;
      changed = true;
    }
  }
  if (changed) WriteJSON(path, manifest);
}

// More lenient than the writing methods: a missing manifest or users array just means not used. A
// manifest that is not an object still throws.
bool TPackageStore::UsedBy(const TCatalogEntry& entry, const std::string& id) const {
  const std::string path = EntryFolder(entry) + "/" + kManifestName;
  if (!PathExists(path)) return false;
  const boost::json::object manifest = ReadManifest(path);
  auto users = manifest.find("users");
  if (users == manifest.end() || !users->value().is_array()) return false;
  for (const auto& user : users->value().as_array())
    if (user.is_object() && JsonString(user.as_object(), "id") == id) return true;
  return false;
}

// Rebuilds the units file from all manifests each time, so dropped uses vanish without any editing
// of the old text. The sorted manifest list keeps the release order steady between runs. With no
// lines the file is still written, empty, and only the hint about including it is left out.
void TPackageStore::WriteCompilerConfig() {
  std::vector<std::string> lines, problems;
  for (const std::string& manifestPath : Manifests()) {
    const std::string release = manifestPath.substr(0, manifestPath.find_last_of('/'));
    const boost::json::object manifest = ReadManifest(manifestPath);
    auto users = manifest.find("users");
    if (users == manifest.end() || !users->value().is_array()) continue;
    for (const auto& user : users->value().as_array()) {
      if (!user.is_object() || JsonString(user.as_object(), "id") != "fpc") continue;
      std::string file = JsonString(user.as_object(), "file");
      // RecordUse joins path and file with a slash, so an empty package path yields "/demo.lpk".
      // Stripping the leading slashes gives "demo.lpk", a relative path for SafeRelative to check
      // before it is joined to the release folder.
      file.erase(0, file.find_first_not_of('/'));
      SafeRelative(file, false);
      AddLpkPaths(release + "/" + file, release, lines, problems);
    }
  }
  for (const auto& problem : problems) Log(problem);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  const std::string config = Root + "/fpc-units.cfg";
  WriteText(config, text, false);
  if (!lines.empty()) {
    Log(pas::LoadResString(rsAddIncludeLine));
    Log("#INCLUDE " + config);
  }
}

// Takes the inventories one build at a time and stops at the first hit, so later builds are not
// read needlessly. Null builds are skipped.
bool TPackageStore::IsReferenced(const std::string& folder, const TBuildList& builds) const {
  for (const auto& build : builds) {
    if (!build) continue;
    std::vector<TKnownPackageList> one;
    one.push_back(build->Inventory(Root));
    if (IsReferenced(folder, one)) return true;
  }
  return false;
}

// Counts only packages that carry a user link and whose file lies inside the folder. This overload
// suits callers that already hold the inventories and test several folders against them.
bool TPackageStore::IsReferenced(const std::string& folder,
                                 const std::vector<TKnownPackageList>& inventories) {
  for (const TKnownPackageList& known : inventories)
    for (const auto& package : known)
      if (package && package->UserLink && PathInside(folder, package->FileName)) return true;
  return false;
}
