// Safe archive extraction, safe folder copies and folder digests.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>

#include "base/Unicode.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "engine/zdStrings.h"

namespace store_fs {

// Unpacks an archive or copies a folder into a destination that must not exist yet, and computes
// digests of folders. ExtractSafe checks the archive's whole directory first, then creates the
// destination and hands the reader sinks made by TSafeExtractor, whose running total the
// TCappedFile sinks share; at the end the written files are reopened and measured. UnpackChecked
// wraps this with the archive's digest and turns failures into messages that name the archive by
// its label. CopyTreeSafe walks a folder under the same entry, depth and size limits. A failure
// after the destination was created deletes it again.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Items are classified by lstat, so a link is listed as Link whatever it points to and the caller
// decides what to do with it. A folder that cannot be opened throws instead of looking empty.
std::vector<FolderItem> ListFolderNoFollow(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw EPkgError(rsStoreCannotList, {folder, std::strerror(errno)});
  std::vector<FolderItem> items;
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    FolderItem item;
    item.name = name;
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        item.kind = FolderItem::Link;
      else if (S_ISDIR(st.st_mode))
        item.kind = FolderItem::Folder;
      else if (S_ISREG(st.st_mode))
        item.kind = FolderItem::File;
      else
        item.kind = FolderItem::Other;
      item.size = static_cast<int64_t>(st.st_size);
    } else {
      item.kind = FolderItem::Other;  // vanished while listed
    }
    items.push_back(std::move(item));
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) throw EPkgError(rsStoreCannotList, {folder, std::strerror(err)});
  // Byte order, so every walk sees a folder the same way.
  std::sort(items.begin(), items.end(),
            [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  return items;
}

// Tests and creates the growing prefixes of the path: for "/a/b" first "/a", then "/a/b". A prefix
// that already exists must be a real folder; a file or a link in its place gives false.
bool MakeFolders(const std::string& path) {
  // Component by component, so an existing link on the way is never followed.
  std::string sofar;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    sofar = path.substr(0, slash);
    at = slash + 1;
    // The leading "/" gives an empty prefix, and a doubled or trailing slash gives one that ends
    // in "/". "a//b" yields "a", "a/" and "a//b", and the middle one is skipped because "a" was
    // handled already.
    if (sofar.empty() || sofar.back() == '/') continue;
    struct stat st {};
    if (::lstat(sofar.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (::mkdir(sofar.c_str(), 0777) != 0) {
      // Another process may create the folder between the lstat and the mkdir. EEXIST is therefore
      // accepted, but only when a fresh lstat shows a real folder and not a link or a file.
      if (errno != EEXIST || ::lstat(sofar.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
  }
  return true;
}

void DeleteQuietly(const std::string& folder) {
  try {
    if (PathExists(folder)) DeleteTree(folder);
  } catch (const std::exception&) {
    // The failure that led here is the one to report.
  }
}

}  // namespace store_fs

namespace {

using namespace store_fs;

// An error of the file system while a file of the extraction is created,
// written or closed; Code is the system's error number.
class EStoreStream : public EPkgError {
 public:
  EStoreStream(const pas::ResString& rs, const std::string& path, int code)
      : EPkgError(rs, {path, std::strerror(code)}), Code(code) {}
  int Code;
};

std::string printable(std::string_view text) {
  return Printable(text, false);
}

// The name without empty components: "a//b/" and "a/b" name one path.
std::string collapsed(const std::string& name) {
  std::string out;
  size_t at = 0;
  while (at <= name.size()) {
    size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    if (slash > at) {
      if (!out.empty()) out += '/';
      out.append(name, at, slash - at);
    }
    at = slash + 1;
  }
  return out;
}

std::string nfc(const std::string& text) {
  return uni::Nfc(text);
}

// Unix file types are meaningful only in a Unix mode; other hosts' attribute
// bits in that range mean other things (0x2000 is "not content indexed" on
// Windows), and their links are marked by the reader's link flag.
uint32_t unixType(const zip::ZipEntry& entry) {
  // Zero stands for "no type known", which RelativeName lets pass and ExtractSafe does not take
  // for a link.
  return entry.host == zip::kHostUnix ? (entry.attributes & zip::kModeTypeMask) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCappedFile
// ---------------------------------------------------------------------------

TCappedFile::TCappedFile(const std::string& fileName, int64_t declared, TSafeExtractor& extractor)
    : Declared(declared), Extractor(extractor), fileName_(fileName) {
  // Never open an existing file nor follow a link planted at the name.
  fd_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // O_EXCL makes a name that is already taken fail here, even when it is a dangling link. The
  // system's error number travels in the exception so that CreateStream can tell an antivirus
  // block from other failures.
  if (fd_ < 0) throw EStoreStream(rsStoreCannotCreateFile, fileName, errno);
}

// Reached with an open descriptor only when the stream is dropped without Close, as when an
// extraction fails midway. An error of this close goes unreported, so the normal path must go
// through DoneStream.
TCappedFile::~TCappedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Both limits are tested before the first byte of the block is written, so a refused block leaves
// nothing of itself on disk. With Declared 10 and Written 8, a block of 3 is refused because 11 >
// 10. The second test uses the total of the whole extraction, which the extractor holds across its
// files.
void TCappedFile::Write(const char* data, size_t count) {
  if (count > static_cast<size_t>(std::numeric_limits<int64_t>::max()) ||
      Written + static_cast<int64_t>(count) > Declared)
    throw EPkgError(TErrorKind::Archive, rsZipOverDeclared);
  if (Extractor.Total + static_cast<int64_t>(count) > kStoreExpandedLimit)
    throw EPkgError(TErrorKind::Archive, rsZipSizeCap);
  while (count > 0) {
    ssize_t n = ::write(fd_, data, count);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno and would repeat forever, so it is reported as EIO.
    if (n <= 0) throw EStoreStream(rsStoreCannotWriteFile, fileName_, n < 0 ? errno : EIO);
    // A write may take just part of the block. The counters grow by what was really written, and
    // the loop goes on with the rest.
    Written += n;
    Extractor.Total += n;
    data += n;
    count -= static_cast<size_t>(n);
  }
}

void TCappedFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close, so that a failed close is not repeated by the destructor on a number
  // the system may have given to another file by then.
  fd_ = -1;
  if (::close(fd) != 0) throw EStoreStream(rsStoreCannotWriteFile, fileName_, errno);
}

// ---------------------------------------------------------------------------
// TSafeExtractor
// ---------------------------------------------------------------------------

std::string TSafeExtractor::RelativeName(const zip::ZipEntry& entry) const {
  // The full name is checked here and the part below the top folder again further down, because
  // cutting the prefix makes a new path: "pkg//x" leaves "/x", and the top folder's own entry
  // "pkg/" leaves an empty name.
  SafeRelative(entry.name, false);
  const uint32_t type = unixType(entry);
  // Devices, pipes and sockets are refused here. Links pass this test on purpose of order:
  // ExtractSafe refuses them itself, with the message for links.
  if (!entry.isLink && type != 0 && type != zip::kModeFolder && type != zip::kModeRegular &&
      type != zip::kModeLink)
    throw EPkgError(TErrorKind::Archive, rsZipSpecialFile, {entry.name});
  std::string relative;
  if (NoTopFolder) {
    relative = entry.name;
  } else {
    // The slash belongs to the prefix. Without it "pkg2/a" would count as lying inside "pkg".
    const std::string prefix = TopFolder + "/";
    if (entry.name.compare(0, prefix.size(), prefix) != 0)
      throw EPkgError(TErrorKind::Archive, rsZipSingleTop);
    relative = entry.name.substr(prefix.size());
  }
  SafeRelative(relative, true);
  // "pkg/.tvk.json/" would make a folder in the manifest's place just as well.
  if (pas::sameText(collapsed(relative), kManifestName))
    throw EPkgError(TErrorKind::Archive, rsZipReservedName);
  return relative;
}

std::unique_ptr<zip::ZipSink> TSafeExtractor::CreateStream(const zip::ZipEntry& entry) {
  // The checks in ExtractSafe were made on the recorded names and sizes. An entry that differs
  // from its record at the same index was never checked, so it is refused before anything is
  // created for it.
  if (entry.index >= Names.size() || entry.name != Names[entry.index] ||
      entry.size != Sizes[entry.index])
    throw EPkgError(TErrorKind::Archive, rsZipEntryDiffers);
  const std::string relative = RelativeName(entry);
  const std::string path = Dest + "/" + relative;
  // Folder entries get a sink that is no TCappedFile, so DoneStream has nothing to close for them,
  // and they are not recorded in Written for the final check.
  if (relative.empty() || entry.isDirectory) {
    if (!MakeFolders(path)) throw EPkgError(rsStoreCannotCreate, {path});
    return std::make_unique<zip::NullSink>();
  }
  std::string folder = pas::extractFileDir(path);
  // The full link check of the path runs once per folder. For later files in the same folder only
  // the last component is new, so a single lstat of the file's own name is enough.
  if (CheckedFolders.count(folder)) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw EPkgError(rsLinkInPath, {ExpandPath(path)});
  } else {
    CheckNoLinks(path);
    if (!MakeFolders(folder)) throw EPkgError(rsStoreCannotCreateFolder);
    CheckedFolders.insert(std::move(folder));
  }
  std::unique_ptr<TCappedFile> file;
  try {
    file = std::make_unique<TCappedFile>(path, entry.size, *this);
  } catch (const EStoreStream& e) {
    if (AntivirusError(e.Code)) Vanished(relative);
    throw;
  }
  // Recorded only after the file was created. CheckWritten expects each name in this list to be on
  // disk with exactly this size.
  Written.emplace_back(relative, entry.size);
  return file;
}

void TSafeExtractor::DoneStream(const zip::ZipEntry& entry, std::unique_ptr<zip::ZipSink> stream) {
  // The cast gives null for the sink of a folder entry. Closing explicitly matters because some
  // file systems report a failed write only at close, and the destructor would swallow that.
  if (auto* file = dynamic_cast<TCappedFile*>(stream.get())) {
    try {
      file->Close();
    } catch (const EStoreStream& e) {
      if (AntivirusError(e.Code)) Vanished(RelativeName(entry));
      throw;
    }
  }
}

// Does not return: both branches throw. An empty name means that the file concerned is not known,
// and UnpackChecked then chooses its message without a file name. The inner EPkgError serves only
// to format the text.
void TSafeExtractor::Vanished(const std::string& name) {
  if (name.empty()) throw EVanished(pas::LoadResString(rsArchiveFileTakenAway), "");
  throw EVanished(EPkgError(rsFileTakenAway, {name}).what(), name);
}

// Runs after the extraction, since a scanner can remove or lock a file after it was closed without
// error. It also catches entries that came out short: Write stops at the declared size, but only
// this comparison notices 60 bytes where 100 were declared.
void TSafeExtractor::CheckWritten() {
  for (const auto& [relative, declared] : Written) {
    const std::string path = Dest + "/" + relative;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Saved at once, because the calls that follow may change errno before the message is built.
      const int code = errno;
      if (AntivirusError(code)) Vanished(relative);
      // Tells a file that is there but cannot be opened from one that is gone, which is reported
      // as an antivirus matter.
      if (PathExists(path))
        throw EPkgError(rsUnpackedUnopenable, {printable(relative), std::strerror(code)});
      throw EPkgError::CreateAntivirus(ahGone,
                                       EPkgError(rsUnpackedGone, {printable(relative)}).what());
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (size < 0) throw EPkgError(rsUnpackedSizeUnknown, {printable(relative)});
    if (static_cast<int64_t>(size) != declared)
      throw EPkgError(rsUnpackedSizeDiffers,
                      {static_cast<int64_t>(size), declared, printable(relative)});
  }
}

// ---------------------------------------------------------------------------
// TZipCounter
// ---------------------------------------------------------------------------

int64_t TZipCounter::Declared() {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const zip::EndRecords& end = End();
  // With -1 the comparison with the limit in ExtractSafe passes, and the number of entries
  // actually read decides.
  if (!end.found || end.offset == 0) return -1;
  // When the two counts disagree, the larger one is judged against the limit.
  int64_t count = std::max(end.entriesOnDisk, end.totalEntries);
  if (end.zip64Found && end.zip64Offset > 0 && end.zip64EntriesOnDisk != 0) {
    // A count above the int64_t range would turn negative in the cast and slip under the limit, so
    // it is reported as the largest value instead.
    if (end.zip64EntriesOnDisk > kMax) return std::numeric_limits<int64_t>::max();
    count = static_cast<int64_t>(end.zip64EntriesOnDisk);
    if (end.zip64TotalEntries > kMax) return std::numeric_limits<int64_t>::max();
    count = std::max(count, static_cast<int64_t>(end.zip64TotalEntries));
  }
  return count;
}

// ---------------------------------------------------------------------------
// ExtractSafe and UnpackChecked
// ---------------------------------------------------------------------------

std::string DuplicateKey(const std::string& relative) {
  // Two names with the same key are treated as one path, as they would be on a file system that
  // ignores case: "Src//Main.PAS" and "src/main.pas" both give "src/main.pas". A file "a" and a
  // folder "a/" collide as well.
  std::string key = collapsed(relative);
  // ASCII is its own normal form and folds by its letters alone, as most
  // names of an archive are.
  if (std::all_of(key.begin(), key.end(), [](char c) { return (c & 0x80) == 0; })) {
    for (char& c : key) c = pas::lowCase(c);
    return key;
  }
  return FoldCase(nfc(key));
}

namespace {
std::atomic<int64_t> gEntryLimit{kStoreEntryLimit};
}  // namespace

int64_t StoreEntryLimit() {
  return gEntryLimit.load();
}

void SetStoreEntryLimit(int64_t limit) {
  gEntryLimit = limit;
}

namespace {

// Folder levels below the extraction folder that an entry needs: a file's
// folders, or a folder entry with itself.
int64_t FolderDepth(const std::string& relative, bool isFolder) {
  const std::string path = collapsed(relative);
  if (path.empty()) return 0;
  // "a/b/c.txt" has 3 parts, so as a file it needs 2 folders; the folder entry "a/b/" has 2 parts
  // and needs both.
  const int64_t parts = std::count(path.begin(), path.end(), '/') + 1;
  return isFolder ? parts : parts - 1;
}

}  // namespace

void ExtractSafe(const std::string& archive, const std::string& dest, bool topFolderOptional,
                 const std::string& label) {
  // The test uses lstat, so a dangling link at the destination counts as existing too. Because the
  // folder is new, the handlers below may delete it whole.
  if (PathExists(dest)) throw EPkgError(rsExtractExists);
  CheckNoLinks(dest);

  TZipCounter reader(archive);
  const int64_t declared = reader.Declared();
  // Read once, so a call of SetStoreEntryLimit during the extraction does not change the rule
  // halfway.
  const int64_t limit = StoreEntryLimit();
  // Refused from the count in the end record, before the list of entries is read.
  if (declared > limit)
    throw EPkgError(TErrorKind::Archive, rsZipDeclaresTooMany, {declared, limit});
  const auto& entries = reader.Entries(static_cast<size_t>(limit));
  if (entries.empty() || entries.size() > static_cast<size_t>(limit))
    throw EPkgError(TErrorKind::Archive, rsZipEntryCount);

  TSafeExtractor extractor;
  const std::string& first = entries.front().name;
  SafeRelative(first, false);
  const size_t slash = first.find('/');
  // The first entry decides the top folder: "pkg/a.txt" makes it "pkg". A first name without a
  // folder is an error unless the top folder is optional.
  if (slash == std::string::npos || slash == 0) {
    if (!topFolderOptional) throw EPkgError(TErrorKind::Archive, rsZipNoTopFolder);
    extractor.NoTopFolder = true;
  } else {
    extractor.TopFolder = first.substr(0, slash);
    if (topFolderOptional) {
      const std::string prefix = extractor.TopFolder + "/";
      // One entry outside the folder is enough to keep the full names. "pkg/a.txt" alone becomes
      // "a.txt"; together with "README" it stays "pkg/a.txt".
      for (const auto& e : entries)
        if (e.name.compare(0, prefix.size(), prefix) != 0) extractor.NoTopFolder = true;
    }
  }
  if (extractor.NoTopFolder) extractor.TopFolder.clear();

  extractor.Dest = dest;
  extractor.Names.reserve(entries.size());
  extractor.Sizes.reserve(entries.size());
  std::set<std::string> seen;
  std::vector<size_t> toExtract;
  int64_t sum = 0;
  for (const auto& e : entries) {
    // Recorded in directory order, so that CreateStream can look an entry up by its index.
    extractor.Names.push_back(e.name);
    extractor.Sizes.push_back(e.size);
    const std::string relative = extractor.RelativeName(e);
    // Refused from the directory alone: a deep tree costs its depth in every
    // path the kernel walks while it is written, and again when it is deleted.
    if (FolderDepth(relative, e.isDirectory) > kStoreDepthLimit)
      throw EPkgError(TErrorKind::Archive, rsZipTooDeep,
                      {label.empty() ? archive : label, kStoreDepthLimit});
    if (!seen.insert(DuplicateKey(relative)).second)
      throw EPkgError(TErrorKind::Archive, rsZipDuplicate, {printable(relative)});
    if (e.isLink || unixType(e) == zip::kModeLink)
      throw EPkgError(TErrorKind::Archive, rsZipLink, {printable(e.name)});
    toExtract.push_back(e.index);
    // The sum never exceeds the limit, so the subtraction cannot go below zero, whereas adding a
    // huge size to the sum first could overflow.
    if (e.size < 0 || e.size > kStoreExpandedLimit - sum)
      throw EPkgError(TErrorKind::Archive, rsZipSizeCap);
    sum += e.size;
  }

  // Nothing has been written up to here, so the refusals above need no cleaning up. From here on
  // each failure has to remove the destination.
  if (!MakeFolders(dest)) throw EPkgError(rsCannotCreateExtract);
  try {
    if (!toExtract.empty())
      reader.Extract(
          toExtract, [&](const zip::ZipEntry& e) { return extractor.CreateStream(e); },
          [&](const zip::ZipEntry& e, std::unique_ptr<zip::ZipSink> s) {
            extractor.DoneStream(e, std::move(s));
          },
          kStoreExpandedLimit);
    extractor.CheckWritten();
  } catch (const EStoreStream& e) {
    const int code = e.Code;
    // An exception thrown inside this handler is not caught by the catch (...) below it, so the
    // folder must be deleted before Vanished throws.
    DeleteQuietly(dest);
    if (AntivirusError(code)) TSafeExtractor::Vanished("");
    throw;
  } catch (...) {
    DeleteQuietly(dest);
    throw;
  }
}

std::string UnpackChecked(const std::string& archive, const std::string& dest,
                          bool topFolderOptional, const std::string& label,
                          const std::string& expectedDigest) {
  // A destination that was there before is ExtractSafe's first refusal and is
  // never ours to delete.
  const bool destWasThere = PathExists(dest);
  auto cleanUp = [&] {
    // ExtractSafe cleans up after its own failures too. Deleting twice does no harm, because
    // DeleteQuietly first looks whether the folder is there.
    if (!destWasThere) DeleteQuietly(dest);
  };
  auto gone = [&]() -> EPkgError {
    cleanUp();
    return EPkgError::CreateAntivirus(ahGone, EPkgError(rsArchiveGone, {label}).what());
  };
  auto blocked = [&](const std::string& message) -> EPkgError {
    cleanUp();
    return EPkgError::CreateAntivirus(ahBlocked, message + AntivirusMore());
  };

  struct stat st {};
  if (::stat(archive.c_str(), &st) != 0) throw gone();
  std::string digest;
  try {
    digest = HashFile(archive);
  } catch (const std::exception&) {
    const int code = errno;
    if (AntivirusError(code))
      throw blocked(EPkgError(rsArchiveBlocked, {AntivirusName(), label}).what());
    // If the archive is still in place, the original reading error is the useful one and is passed
    // on; otherwise the archive is reported as gone.
    if (::stat(archive.c_str(), &st) == 0) throw;
    throw gone();
  }
  // An empty expected digest skips the comparison, and the case of the letters does not matter. A
  // mismatch ends here, before anything is unpacked.
  if (!expectedDigest.empty() && !pas::sameText(expectedDigest, digest))
    throw EPkgError(TErrorKind::Archive, rsDigestMismatch, {label});
  try {
    ExtractSafe(archive, dest, topFolderOptional, label);
  } catch (const zip::ZipError& e) {
    cleanUp();
    // Without the archive's own path, which for a download is a temporary
    // name that means nothing to the user: the label names it.
    throw EPkgError(TErrorKind::Archive, rsArchiveUnreadable, {label, e.Reason()});
  } catch (const EVanished& e) {
    if (!e.FileName.empty())
      throw blocked(EPkgError(rsUnpackBlockedFile, {AntivirusName(), e.FileName, label}).what());
    throw blocked(EPkgError(rsUnpackBlocked, {AntivirusName(), label}).what());
  }
  return digest;
}

// ---------------------------------------------------------------------------
// CopyTreeSafe and HashTree
// ---------------------------------------------------------------------------

namespace {

// Holds the counters of one copy, shared by all levels of the recursion. The two paths are
// references, so the caller's strings must outlive it. The entry limit is read once, when the
// object is made.
struct TreeCopy {
  const std::string& source;
  const std::string& dest;
  int64_t entries = 0;
  int64_t total = 0;
  const int64_t limit = StoreEntryLimit();

  void copyFile(const std::string& from, const std::string& to) {
    TFileHandle in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.IsOpen()) throw EPkgError(rsStoreCannotRead, {from, std::strerror(errno)});
    TFileHandle out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.IsOpen()) throw EPkgError(rsStoreCannotCreateFile, {to, std::strerror(errno)});
    std::string buffer(65536, '\0');
    for (;;) {
      ssize_t n = ::read(in.Fd(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EPkgError(rsStoreCannotRead, {from, std::strerror(errno)});
      if (n == 0) break;
      // A file that grows while it is copied still counts against the cap.
      if (n > kStoreExpandedLimit - total) throw EPkgError(rsFolderSizeCap);
      total += n;
      out.WriteAll(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    // Closed explicitly so that a write error reported only at close still fails the copy.
    if (!out.Close()) throw EPkgError(rsStoreCannotWriteFile, {to, std::strerror(errno)});
  }

  void copyFolder(const std::string& relative, int depth) {
    // The source itself is depth 0, so folders may nest exactly kStoreDepthLimit levels below it.
    // The limit also bounds the recursion.
    if (depth > kStoreDepthLimit) throw EPkgError(rsFolderTooDeep, {source});
    const std::string from = relative.empty() ? source : source + "/" + relative;
    const std::string to = relative.empty() ? dest : dest + "/" + relative;
    if (!MakeFolders(to)) throw EPkgError(rsStoreCannotCreate, {to});
    for (const auto& item : ListFolderNoFollow(from)) {
      // Skipped items come before the counter, so links, version control folders and special files
      // do not use up the entry limit. A plain file named ".git" is still copied.
      if (item.kind == FolderItem::Link) continue;
      if (item.kind == FolderItem::Folder &&
          (item.name == ".git" || item.name == ".svn" || item.name == ".hg"))
        continue;
      // Pipes, sockets and devices are not package files; opening a pipe
      // would wait forever.
      if (item.kind == FolderItem::Other) continue;
      const std::string name = relative.empty() ? item.name : relative + "/" + item.name;
      SafeRelative(name, false);
      // The name compared is relative to the source, so the manifest's name is refused at the top
      // and allowed in subfolders.
      if (pas::sameText(name, kManifestName)) throw EPkgError(rsFolderReservedName);
      if (++entries > limit) throw EPkgError(rsFolderTooMany, {source});
      if (item.kind == FolderItem::Folder) {
        copyFolder(name, depth + 1);
      } else {
        // Judged by the listed size first, so a file that is too large is refused before its copy
        // is begun. copyFile tests again with the bytes it really reads.
        if (item.size < 0 || item.size > kStoreExpandedLimit - total)
          throw EPkgError(rsFolderSizeCap);
        // The bytes are counted as they are copied.
        copyFile(from + "/" + item.name, to + "/" + item.name);
      }
    }
  }
};

}  // namespace

void CopyTreeSafe(const std::string& source, const std::string& dest) {
  if (PathExists(dest)) throw EPkgError(rsExtractExists);
  CheckNoLinks(dest);
  TreeCopy copy{source, dest};
  try {
    // The empty relative name stands for the source itself, and this first call creates the
    // destination.
    copy.copyFolder("", 0);
  } catch (...) {
    DeleteQuietly(dest);
    throw;
  }
}

// Builds one line per regular file, its relative name, a tab and its hash, and hashes the sorted
// lines. Renaming a file or changing a byte changes the digest; an empty folder adds no line and
// so has no influence.
std::string HashTree(const std::string& folder) {
  std::vector<std::string> lines;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    // An explicit stack instead of recursion. It visits folders in an order of its own, which does
    // not matter because the lines are sorted afterwards.
    const std::string relative = std::move(pending.back());
    pending.pop_back();
    const std::string path = relative.empty() ? folder : folder + "/" + relative;
    for (const auto& item : ListFolderNoFollow(path)) {
      const std::string name = relative.empty() ? item.name : relative + "/" + item.name;
      if (item.kind == FolderItem::Folder) {
        pending.push_back(name);
      } else if (item.kind == FolderItem::File) {
        // The manifest at the top is left out, so the digest does not depend on its content. A
        // file of that name deeper down is hashed like the others.
        if (relative.empty() && item.name == kManifestName) continue;
        lines.push_back(name + "\t" + HashFile(path + "/" + item.name));
      }
    }
  }
  // Byte order: the same folder gives the same digest under every locale.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return HashText(text);
}
