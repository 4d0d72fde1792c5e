// The guarded way package files reach the disk (safe extraction of ZIP
// archives, safe folder copies, folder digests) and the read-only inspection
// of Lazarus package files (.lpk) with the build-command review.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ZipReader.h"
#include "engine/zdBuilds.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"

// ---------------------------------------------------------------------------
// Safe archive extraction
// ---------------------------------------------------------------------------

inline constexpr int64_t kStoreExpandedLimit = 2147483648LL;  // 2 GiB
inline constexpr int64_t kStoreEntryLimit = 100000;
// The entry limit in force (kStoreEntryLimit unless a test lowered it, so that
// reaching it takes a few files rather than a hundred thousand).
int64_t StoreEntryLimit();
void SetStoreEntryLimit(int64_t limit);
inline constexpr int kStoreDepthLimit = 40;
// The release manifest; an archive or folder may not bring its own at the top.
inline constexpr const char* kManifestName = ".tvk.json";

class TSafeExtractor;

// The output stream of one regular file: created exclusively, never through a
// link, and every write counted against the entry's declared size and the
// extraction's total.
class TCappedFile final : public zip::ZipSink {
 public:
  TCappedFile(const std::string& fileName, int64_t declared, TSafeExtractor& extractor);
  ~TCappedFile() override;
  TCappedFile(const TCappedFile&) = delete;
  TCappedFile& operator=(const TCappedFile&) = delete;

  void Write(const char* data, size_t count) override;
  // Closes the file; throws the stream error of a failed close.
  void Close();

  int64_t Declared;
  int64_t Written = 0;
  TSafeExtractor& Extractor;

 private:
  std::string fileName_;
  int fd_ = -1;
};

// One extraction. ExtractSafe builds it; tests drive CheckWritten directly.
class TSafeExtractor {
 public:
  std::string Dest;
  std::string TopFolder;
  bool NoTopFolder = false;
  int64_t Total = 0;
  std::vector<std::string> Names;
  std::vector<int64_t> Sizes;
  // Relative name of every regular file created so far, with its declared size.
  std::vector<std::pair<std::string, int64_t>> Written;
  // Folders of files created so far, each found free of links and made when
  // its first file was: a later file there needs only its own name checked.
  std::unordered_set<std::string> CheckedFolders;

  std::string RelativeName(const zip::ZipEntry& entry) const;
  std::unique_ptr<zip::ZipSink> CreateStream(const zip::ZipEntry& entry);
  void DoneStream(const zip::ZipEntry& entry, std::unique_ptr<zip::ZipSink> stream);
  [[noreturn]] static void Vanished(const std::string& name);
  void CheckWritten();
};

// The reader with one more question: how many entries the end records declare.
class TZipCounter : public zip::ZipReader {
 public:
  using zip::ZipReader::ZipReader;
  // The declared entry count, or -1 without an end record.
  int64_t Declared();
};

// Unpacks the archive into dest, which must not exist yet. With
// topFolderOptional false the archive must hold one top folder, which is
// stripped. Messages name the archive by label, or by its path without one.
void ExtractSafe(const std::string& archive, const std::string& dest, bool topFolderOptional,
                 const std::string& label = {});

// Checks a downloaded archive (present, SHA-256 as expected when one is given),
// then ExtractSafe; returns the archive's SHA-256 in lower-case hex. The ZIP
// reader's refusals arrive as EPkgError naming the label.
std::string UnpackChecked(const std::string& archive, const std::string& dest,
                          bool topFolderOptional, const std::string& label,
                          const std::string& expectedDigest);

// Copies a folder into dest, which must not exist yet, without links,
// version-control folders or anything that would break the store's limits.
void CopyTreeSafe(const std::string& source, const std::string& dest);

// One SHA-256 over the relative names and contents of a folder's files.
std::string HashTree(const std::string& folder);

// The key under which two archive names count as the same file: normalised to
// Unicode NFC, then case-folded, without a trailing "/".
std::string DuplicateKey(const std::string& relative);

// ---------------------------------------------------------------------------
// Package file inspection
// ---------------------------------------------------------------------------

// A package file the XML reader refuses; Reason is the reader's own message,
// which callers quote in their own sentence.
class ELpkUnreadable : public EPkgError {
 public:
  ELpkUnreadable(const std::string& message, std::string reason)
      : EPkgError(message), Reason(std::move(reason)) {}
  std::string Reason;
};

// A package file read and parsed once; every fact below comes from that one
// parse. The constructor raises ELpkUnreadable for a file the XML reader
// refuses.
class TLpkFile {
 public:
  explicit TLpkFile(const std::string& lpk);
  ~TLpkFile();
  TLpkFile(const TLpkFile&) = delete;
  TLpkFile& operator=(const TLpkFile&) = delete;

  std::string Name() const;
  void Requires(std::vector<std::string>& names) const;
  void DefaultFiles(std::vector<std::string>& files) const;
  void AddPaths(const std::string& folder, std::vector<std::string>& lines,
                std::vector<std::string>& problems) const;
  void AddReview(const std::string& package, const std::string& folder,
                 boost::json::array& items) const;

  struct Document;  // the parse, kept where the file is read

 private:
  std::string path_;
  std::unique_ptr<Document> doc_;
};

// The package files one job reads, each read once however often it is asked
// for; a refused file raises its ELpkUnreadable again at every ask. The files
// must not change while the job holds them.
class TLpkFiles {
 public:
  const TLpkFile& Get(const std::string& lpk);

 private:
  struct Read {
    std::unique_ptr<TLpkFile> file;
    std::exception_ptr refusal;
  };
  std::unordered_map<std::string, Read> files_;
};

void FindPackageFiles(const std::string& folder, std::vector<std::string>& files);
std::string LpkName(const std::string& lpk);
void LpkRequires(const std::string& lpk, std::vector<std::string>& names);
void LpkDefaultFiles(const std::string& lpk, std::vector<std::string>& files);
void AddLpkPaths(const std::string& lpk, const std::string& folder, std::vector<std::string>& lines,
                 std::vector<std::string>& problems);
void AddLpkReview(const std::string& lpk, const std::string& package, const std::string& folder,
                  boost::json::array& items);
std::string ExpandLpkPath(const std::string& value, const std::string& packageFolder);
void CheckLpkOptions(const std::string& options, const std::string& packageFolder,
                     const std::string& folder, const std::string& lpk);
// Build macros set options through their string literals: those of them
// that CheckLpkOptions refuses by name are refused here.
void CheckLpkMacros(const std::string& script, const std::string& lpk);

// ---------------------------------------------------------------------------
// Package store and release manifests
// ---------------------------------------------------------------------------

// The per-user tree of unpacked releases, one folder per catalog entry and
// one below it per release, each with its manifest ".tvk.json".
class TPackageStore {
 public:
  // root is made absolute.
  TPackageStore(const std::string& root, TFetcher& fetcher);

  std::string Root;
  TFetcher& Fetcher;  // not owned
  TLogEvent OnLog;
  TLogAsEvent OnLogAs;

  void Log(const std::string& text) const;
  void LogAs(TLogKind kind, const std::string& text) const;
  // Removes what a killed download left in an entry folder, a log line each.
  void ClearDownloadLeftovers(const std::string& entryFolder) const;

  // The release folder of the entry: Root/<entry folder>/<first 12 digits of
  // the commit, lower case>.
  std::string EntryFolder(const TCatalogEntry& entry) const;
  // Reuses the release when it is in the store already; otherwise downloads,
  // checks and unpacks it and publishes it by one rename.
  std::string FetchEntry(const TCatalogEntry& entry);
  // The paths of all release manifests, sorted.
  std::vector<std::string> Manifests() const;
  // Adds the installation's use of the package to the release manifest;
  // false when it was recorded already. build nullptr: the compiler-only
  // installation.
  bool RecordUse(const TCatalogEntry& entry, const TCatalogPackage& package, const TBuild* build);
  // Marks the installation's use of the package as linked but not compiled
  // (compiled false), or clears the mark once it compiled. Set before the
  // compile starts, so a kill or a full disk during it leaves the truth.
  void MarkCompiled(const TCatalogEntry& entry, const TCatalogPackage& package, const TBuild& build,
                    bool compiled);
  bool UsedBy(const TCatalogEntry& entry, const std::string& id) const;
  // Rewrites Root/fpc-units.cfg from the compiler-only uses.
  void WriteCompilerConfig();
  // True when one of the installations links a package file inside folder.
  bool IsReferenced(const std::string& folder, const TBuildList& builds) const;
  // The same over inventories taken before, for callers that ask about many
  // folders: an inventory reads every configuration file of its installation.
  static bool IsReferenced(const std::string& folder,
                           const std::vector<TKnownPackageList>& inventories);
  // Brings an archive address, a local .zip file or a local folder into the
  // store as a release of the synthetic entry it fills (site "unlisted",
  // commit = the content's SHA-256). Returns the release folder; content
  // stored before is reused.
  std::string FetchUnlisted(const std::string& source, const std::string& name,
                            TCatalogEntry& entry);
};

// Adds one package of entry per usable package file below folder; a problem
// line for every file left out goes to problems (when given).
void ReadLpkPackages(const std::string& folder, TCatalogEntry& entry,
                     std::vector<std::string>* problems);

// The source as it may be shown or recorded: the user part of an address
// ("user:secret@") stands as "***@"; anything else is returned as it is.
std::string MaskedSource(const std::string& source);

// File-system helpers shared by the store's units. Links are never followed.
namespace store_fs {

struct FolderItem {
  enum Kind { File, Folder, Link, Other };
  std::string name;
  Kind kind = Other;
  int64_t size = 0;
};

// True when anything (a dangling link too) has the name.
bool PathExists(const std::string& path);
// The entries of a folder without "." and "..", judged without following
// links, in byte order of their names. EPkgError when it cannot be read.
std::vector<FolderItem> ListFolderNoFollow(const std::string& folder);
// Creates the folder with all missing parents; false when it cannot, or when
// an existing element on the way is not a folder (a link included).
bool MakeFolders(const std::string& path);
// Deletes the folder tree if it exists; errors are swallowed (used on paths
// that already fail).
void DeleteQuietly(const std::string& folder);
// Removes what a killed download left in an entry folder: partial archives
// (".download-*.tmp") and their unpacking folders (".download-*.tmp.stage",
// ".stage-*"). Only under the package lock, which every download holds, so
// none of them can be another run's work in progress. Returns the paths.
std::vector<std::string> RemoveDownloadLeftovers(const std::string& entryFolder);
// A release manifest as an object; "Invalid manifest" for any other value.
boost::json::object ReadManifest(const std::string& path);
// Renames a prepared stage to folder in one step, never over a folder that
// appeared meanwhile; false when it cannot.
bool PublishFolder(const std::string& stage, const std::string& folder);

// An output stream buffer over an open file descriptor, so that a download
// goes into the file created exclusively, never into a name that could have
// been swapped.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) {}
  int Error() const { return error_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  int fd_;
  int error_ = 0;
};

// Flushes a download written through buffer; raises when the file did not
// take every byte.
void CheckDownloadWritten(std::ostream& out, const FdBuf& buffer, const std::string& file);

}  // namespace store_fs
