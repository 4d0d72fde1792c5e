// Packages from sources no catalog lists: an archive address, a local .zip
// file or a local folder, brought into the store like a release with the
// content's digest in place of a commit nobody vouches for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include "base/IsoTime.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "engine/zdStrings.h"

using namespace store_fs;

namespace {

constexpr int64_t kUnlistedCap = 536870912;  // 512 MiB

bool IsAddress(const std::string& source) {
  return pas::startsText("https://", source) || pas::startsText("http://", source);
}

// The name a source shows when the caller gives none: its last path
// component without a query, a trailing "/" or a ".zip" extension.
std::string DisplayName(const std::string& source) {
  std::string text = source.substr(0, source.find('?'));
  if (!text.empty() && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  if (slash != std::string::npos) text.erase(0, slash + 1);
  if (text.size() >= 4 && pas::sameText(text.substr(text.size() - 4), ".zip"))
    text.resize(text.size() - 4);
  return text;
}

// Leaves nothing behind but the published (or reused) release: the download,
// the stage and an entry folder that ends up empty.
struct UnlistedGuard {
  std::string base, file, stage;
  ~UnlistedGuard() {
    if (!file.empty()) ::unlink(file.c_str());
    if (!stage.empty()) DeleteQuietly(stage);
    if (!base.empty()) ::rmdir(base.c_str());  // fails, as it should, unless empty
  }
};

// A failure of the download whose text could carry the address's user part
// (a redirect target, a library message) is raised again with it masked.
[[noreturn]] void RethrowMasked(const std::string& secret, const std::string& masked) {
  try {
    throw;
  } catch (const EPkgError& e) {
    const std::string text = e.what();
    if (secret.empty() || text.find(secret) == std::string::npos) throw;
    EPkgError copy(pas::stringReplace(text, secret, masked, pas::ReplaceFlags::replaceAll));
    copy.AntivirusHit = e.AntivirusHit;
    copy.Status = e.Status;
    throw copy;
  } catch (const std::exception& e) {
    const std::string text = e.what();
    if (secret.empty() || text.find(secret) == std::string::npos) throw;
    throw EPkgError(pas::stringReplace(text, secret, masked, pas::ReplaceFlags::replaceAll));
  }
}

// The "user:secret@" part of an address, or empty.
std::string UserPart(const std::string& source) {
  if (!IsAddress(source)) return "";
  const size_t start = source.find("//") + 2;
  const size_t end = source.find_first_of("/?#", start);
  const std::string authority =
      source.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t at = authority.rfind('@');
  return at == std::string::npos ? "" : authority.substr(0, at + 1);
}

}  // namespace

std::string MaskedSource(const std::string& source) {
  const std::string user = UserPart(source);
  if (user.empty()) return source;
  const size_t start = source.find("//") + 2;
  return source.substr(0, start) + "***@" + source.substr(start + user.size());
}

std::string TPackageStore::FetchUnlisted(const std::string& source, const std::string& name,
                                         TCatalogEntry& entry) {
  const bool address = IsAddress(source);
  if (HasControls(source)) throw EPkgError(rsControlInSource);
  // Credentials in an address are used for the request only; everything
  // shown or recorded carries the masked form.
  const std::string shown = address ? MaskedSource(source) : ExpandPath(source);
  bool isFolder = false;
  if (!address) {
    struct stat st {};
    if (::stat(shown.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
      throw EPkgError(rsNoSuchSource, {shown});
    isFolder = S_ISDIR(st.st_mode);
  }

  const std::string display = name.empty() ? DisplayName(shown) : name;
  entry.Site = "unlisted";
  entry.Key = shown;
  entry.Name = display;
  entry.Title = display;
  entry.Zip = shown;
  entry.Id = 0;
  entry.Offered = false;
  entry.FolderName = FolderName(display, 0);
  if (pas::startsStr("entry-", entry.FolderName)) entry.FolderName = "unlisted";

  const std::string base = Root + "/" + entry.FolderName;
  CheckNoLinks(base);
  if (!MakeFolders(base)) throw EPkgError(rsCannotCreateRoot);
  ClearDownloadLeftovers(base);
  UnlistedGuard guard;
  guard.base = base;
  const std::string stage = NewPrivateFolder(base, ".stage-");
  ::rmdir(stage.c_str());
  guard.stage = stage;

  if (address) {
    TFileHandle file = NewPrivateFile(base, ".download-", false, guard.file);
    LogAs(lkCommand, EPkgError(rsFetchSource, {shown}).what());
    int32_t status = 0;
    {
      FdBuf buffer(file.Fd());
      std::ostream out(&buffer);
      std::string etag;
      try {
        status = Fetcher.Fetch(source, "", out, kUnlistedCap, etag);
      } catch (...) {
        RethrowMasked(UserPart(source), "***@");
      }
      if (status != 200) throw EPkgError(TErrorKind::Network, rsArchiveHttp, {status});
      CheckDownloadWritten(out, buffer, guard.file);
    }
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0)
      throw EPkgError(rsStoreCannotWriteDownload, {guard.file, std::strerror(errno)});
    entry.Size = static_cast<int64_t>(st.st_size);
    if (!file.Close())
      throw EPkgError(rsStoreCannotWriteDownload, {guard.file, std::strerror(errno)});
    entry.Sha256 = UnpackChecked(guard.file, stage, true, display, "");
  } else if (!isFolder) {
    entry.Size = static_cast<int64_t>(ReadText(shown).size());
    entry.Sha256 = UnpackChecked(shown, stage, true, display, "");
  } else {
    CopyTreeSafe(shown, stage);
    entry.Sha256 = HashTree(stage);
    entry.Size = FolderSize(stage);
  }
  entry.Commit = entry.Sha256;
  Log(EPkgError(rsSourceDigest, {entry.Sha256}).what());

  std::vector<std::string> problems;
  ReadLpkPackages(stage, entry, &problems);
  for (const std::string& problem : problems) Log(EPkgError(rsLeftOut, {problem}).what());

  const std::string folder = EntryFolder(entry);
  CheckNoLinks(folder);
  if (PathExists(folder)) {
    const boost::json::value stored = ReadJSON(folder + "/" + kManifestName);
    const boost::json::object* manifest = stored.if_object();
    if (!manifest || JsonText(*manifest, "site") != "unlisted" ||
        !pas::sameText(JsonText(*manifest, "sha256"), entry.Sha256))
      throw EPkgError(rsFolderOfOtherEntry, {folder});
    const std::string key = JsonString(*manifest, "key");
    if (!key.empty()) entry.Key = key;
    return folder;
  }

  boost::json::object manifest = entry.ToJSON();
  SetMember(manifest, "tag", boost::json::string());
  SetMember(manifest, "commit", boost::json::string(entry.Commit));
  SetMember(manifest, "sha256", boost::json::string(entry.Sha256));
  SetMember(manifest, "when", boost::json::string(pas::formatIsoUtcMs(pas::nowUnixMs())));
  SetMember(manifest, "unlisted", true);
  SetMember(manifest, "source", boost::json::string(shown));
  SetMember(manifest, "users", boost::json::array());
  WriteJSON(stage + "/" + kManifestName, manifest);
  if (!PublishFolder(stage, folder)) throw EPkgError(rsCannotPublish, {folder});
  guard.stage.clear();
  return folder;
}
