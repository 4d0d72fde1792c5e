// Common ground of the package side: the error family, the log vocabulary,
// text helpers for untrusted text, per-user folders, the settings file and its
// lock, owner-marked lock folders, atomic private writes in the program's JSON
// layout, hashing, path safety, running tools, argument splitting, version
// comparison and the Lazarus XML helpers.
#pragma once

#include <boost/json.hpp>
#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/pasFormat.h"
#include "base/pasResource.h"

// ---------------------------------------------------------------------------
// Errors and log kinds
// ---------------------------------------------------------------------------

// Antivirus mark of an EPkgError.
enum TAntivirusHit : int32_t {
  ahNone = 0,     // no antivirus sign
  ahBlocked = 1,  // a run, its output or a download was blocked
  ahGone = 2,     // a file vanished right after it was written
};

// Kind of a log line; the ordinal values travel to the window.
enum TLogKind : int32_t {
  lkPlain = 0,
  lkStep = 1,
  lkCommand = 2,
  lkSuccess = 3,
  lkWarning = 4,
  lkError = 5,
  lkTool = 6,
  lkToolError = 7,
  lkToolWarning = 8,
  lkToolHint = 9,
  lkToolNoise = 10,
};

// Log events; an empty function means "not set".
using TLogEvent = std::function<void(const std::string& line)>;
using TLogAsEvent = std::function<void(TLogKind kind, const std::string& line)>;

// What kind of failure an error is, set where it is raised, so that callers
// decide by it and never by searching the message.
enum class TErrorKind : int32_t {
  Other,       // none of those below
  Usage,       // the request is wrong as given
  Network,     // no connection, a time-out or stall, a refused HTTP status, an answer over its cap
  Tls,         // the secure connection failed: a certificate, the handshake
  Signature,   // a signed answer failed the signature or expiry rules
  Archive,     // an archive was refused or could not be read
  Tool,        // lazbuild or another tool failed
  IdeRebuild,  // the installation's own IDE did not rebuild: a fault on this computer
};

// Every failure of the package engine that has a message for the user;
// what() is the finished sentence.
class EPkgError : public std::runtime_error {
 public:
  explicit EPkgError(const std::string& message) : std::runtime_error(message) {}
  explicit EPkgError(const char* message) : std::runtime_error(message) {}
  // A format text filled with args (pas::format).
  EPkgError(const std::string& fmt, std::initializer_list<pas::FormatArg> args);
  // The message in the current language, filled with args (pas::format).
  explicit EPkgError(const pas::ResString& rs);
  EPkgError(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args);
  // The same, of a named kind.
  EPkgError(TErrorKind kind, const std::string& message);
  EPkgError(TErrorKind kind, const pas::ResString& rs);
  EPkgError(TErrorKind kind, const pas::ResString& rs, std::initializer_list<pas::FormatArg> args);

  static EPkgError CreateAntivirus(TAntivirusHit hit, const std::string& message);
  // A refused HTTP status (a network failure).
  static EPkgError CreateStatus(int32_t status, const std::string& message);

  TErrorKind Kind = TErrorKind::Other;
  TAntivirusHit AntivirusHit = ahNone;
  int32_t Status = 0;
};

// An EPkgError that is always of one kind.
template <TErrorKind K>
class EPkgErrorOf : public EPkgError {
 public:
  explicit EPkgErrorOf(const std::string& message) : EPkgError(K, message) {}
  explicit EPkgErrorOf(const pas::ResString& rs) : EPkgError(K, rs) {}
  EPkgErrorOf(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args)
      : EPkgError(K, rs, args) {}
};

// The request is wrong as given.
class EUsage : public EPkgErrorOf<TErrorKind::Usage> {
 public:
  using EPkgErrorOf::EPkgErrorOf;
};

// A file written a moment ago is gone; FileName is its relative name.
class EVanished : public EPkgError {
 public:
  EVanished(const std::string& message, std::string fileName)
      : EPkgError(message), FileName(std::move(fileName)) {}
  std::string FileName;
};

// lazbuild failed; Output is what it printed (empty for an antivirus block).
class ELazbuild : public EPkgError {
 public:
  ELazbuild(const std::string& message, std::string output)
      : EPkgError(TErrorKind::Tool, message), Output(std::move(output)) {}
  std::string Output;
};

// ---------------------------------------------------------------------------
// Text helpers (pure, any thread)
// ---------------------------------------------------------------------------

// Leading and trailing characters of code 0 to 32 removed.
std::string TrimControls(std::string_view text);
// Unicode simple lower-case mapping per code point; invalid bytes unchanged.
std::string FoldCase(std::string_view text);
std::string WithoutStop(std::string_view text);
std::string WithStop(std::string_view text);
bool HasControls(std::string_view text);
std::string WithoutAddresses(std::string_view text);
// Control and direction-changing characters escaped.
std::string Printable(std::string_view text, bool keepLineBreaks);
// True when Printable would leave the text as it is: no byte below 32, no DEL
// and no lead byte of a C1 control or a direction mark. Much cheaper than
// Printable, and most texts from outside are such.
bool PlainlyPrintable(std::string_view text);
// Lines of text (LF, CR or CR LF); an empty text gives one empty line.
void SplitLines(std::string_view text, std::vector<std::string>& list);
std::vector<std::string> SplitLines(std::string_view text);
// lkTool .. lkToolNoise for one line of compiler or lazbuild output.
TLogKind ToolLineKind(std::string_view line);
// One line that says what failed, or empty.
std::string ToolFailure(std::string_view output);
bool AntivirusError(int osErrorCode);
bool AntivirusOutput(std::string_view output);
std::string AntivirusName();
std::string AntivirusMore();

// ---------------------------------------------------------------------------
// Per-user folders, settings file and locks
// ---------------------------------------------------------------------------

std::string UserHome();  // ends with "/"
std::string ConfigRoot();
std::string DataRoot();
std::string CacheRoot();
std::string SettingsFile();
std::string ResultsFile();
std::string StateLockFolder();
// TVK_SYSTEM_ROOT directly followed by path (path unchanged when unset).
std::string SystemPath(std::string_view path);
// Absolute path with every symbolic link resolved (at most 40 followed).
std::string RealPath(std::string_view path);

// settings.json as an object; an empty object when the file is missing.
boost::json::object LoadSettings();
void SaveSettings(const boost::json::object& settings);

// The settings lock: re-entrant within a thread, excludes other threads and
// other processes of the user. Pair every LockState with one UnlockState.
void LockState();
void UnlockState();

// Holds the settings lock for a scope.
class TStateLock {
 public:
  TStateLock() { LockState(); }
  ~TStateLock() { UnlockState(); }
  TStateLock(const TStateLock&) = delete;
  TStateLock& operator=(const TStateLock&) = delete;
};

// Timing of the settings lock; tests shorten it. Defaults: a lock folder older
// than 60 s is stale, a taker gives up after 10000 ms, polls every 20 ms.
struct TStateLockTiming {
  int64_t staleSeconds = 60;
  int64_t giveUpMs = 10000;
  int64_t pollMs = 20;
};
void SetStateLockTiming(const TStateLockTiming& timing);
TStateLockTiming StateLockTiming();

// Owner-marked locks. The owner file names the process id, this machine and
// run, and the process's start tick; MakeLock makes the folder appear with it
// in one step. LockOwner is the process id, 0 when it cannot be read.
bool MakeLock(const std::string& folder);
int64_t LockOwner(const std::string& folder);
bool DropLock(const std::string& folder);
bool ProcessAlive(int64_t pid);
// The start tick of a process of this machine (field 22 of its stat line),
// empty when it cannot be read.
std::string ProcessStartTick(int64_t pid);

// Who holds a lock. Gone: its owner process has stopped, or its id now
// belongs to a process that started later; Abandoned: it has had no owner
// for longer than ownerlessSeconds, which is far more than taking it takes.
enum class TLockHolder { None, Live, Gone, Unknown, Abandoned };
struct TLockLook {
  TLockHolder holder = TLockHolder::None;
  int64_t owner = 0;
};
TLockLook LookAtLock(const std::string& folder, int64_t ownerlessSeconds);
constexpr int64_t kOwnerlessLockSeconds = 10;
// Removes the lock when it is stale (Gone or Abandoned), judged by one breaker
// at a time; true when this call removed it.
bool BreakStaleLock(const std::string& folder, int64_t ownerlessSeconds);
// Tests only: called between writing the owner and putting the lock in place.
void SetBetweenLockStepsHook(std::function<void()> hook);

// ---------------------------------------------------------------------------
// Private files, atomic writes, JSON layout, hashing and path safety
// ---------------------------------------------------------------------------

// An open file descriptor that closes itself.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : fd_(fd) {}
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() { Close(); }

  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Writes every byte or throws EPkgError with the system's error text.
  void WriteAll(std::string_view bytes);
  // Forces the written bytes to the disk; throws EPkgError on failure.
  void Sync();
  // Closes; true when the close succeeded (or nothing was open).
  bool Close();

 private:
  int fd_ = -1;
};

// A fresh random 128-bit name part: 32 lower-case hexadecimal digits.
std::string NewGuidText();
// folder/prefix<guid>.tmp created exclusively (0600 when isPrivate).
TFileHandle NewPrivateFile(const std::string& folder, const std::string& prefix, bool isPrivate,
                           std::string& name);
std::string NewPrivateFolder(const std::string& folder, const std::string& prefix);
bool MoveOver(const std::string& source, const std::string& target);
bool RestrictToOwner(const std::string& path);
bool RestrictedToOwner(const std::string& path);
int64_t FolderSize(const std::string& folder);
// Entry names of a folder except "." and "..", in directory order; empty when
// it cannot be read. Nothing is judged, so whether a link counts is the
// caller's choice (ListFolderNoFollow in the store judges without following).
std::vector<std::string> FolderNames(const std::string& folder);

inline constexpr int64_t kReadTextCap = 536870912;  // 512 MiB
// The whole file; one larger than cap bytes is refused.
std::string ReadText(const std::string& path, int64_t cap = kReadTextCap);
// Replaces the file atomically: a reader sees the old or the whole new file.
// The new bytes reach the disk before the rename.
void WriteText(const std::string& path, std::string_view text, bool isPrivate = false);

// The program's JSON file layout (two-space indent, "name" : value).
std::string FormatJSON(const boost::json::value& value);
// Parses JSON text. Bytes that are not valid UTF-8 inside strings are kept as
// they are (the layout writer writes them unchanged). When refuseRepeated, an
// object that repeats a member name is refused. Errors raise EPkgError.
boost::json::value ParseJSON(std::string_view text, bool refuseRepeated = true);
// ParseJSON with repeated names refused, for a document too large to hold as
// one tree: each element of the top object's array member arrayName goes to
// onElement as soon as it is read, and that member comes back empty. The
// element lives only during the call (copy what is kept with the default
// storage; a plain copy would share the element's). The rest of the tree is
// made in storage.
boost::json::value ParseJSONStreamed(std::string_view text, std::string_view arrayName,
                                     const std::function<void(boost::json::value&)>& onElement,
                                     boost::json::storage_ptr storage = {});
// A value of a streamed array's element, read as a flat record: the element
// becomes a list of records in document order, each container followed by
// its members, instead of a tree. A record answers what a reader asks of a
// boost::json::value under the same names, so that one reader takes either:
// a container's members or elements are its children, each with its member
// name as key(). Texts point into the parsed text or into the parse's own
// buffer and live as long as the element.
class TJsonItem {
 public:
  boost::json::kind kind() const { return kind_; }
  bool is_object() const { return kind_ == boost::json::kind::object; }
  bool is_array() const { return kind_ == boost::json::kind::array; }
  bool is_string() const { return kind_ == boost::json::kind::string; }
  bool is_bool() const { return kind_ == boost::json::kind::bool_; }
  bool is_int64() const { return kind_ == boost::json::kind::int64; }
  bool is_uint64() const { return kind_ == boost::json::kind::uint64; }
  bool is_double() const { return kind_ == boost::json::kind::double_; }
  std::string_view get_string() const { return text_; }
  bool get_bool() const { return scalar_.b; }
  int64_t get_int64() const { return scalar_.i; }
  uint64_t get_uint64() const { return scalar_.u; }
  double get_double() const { return scalar_.d; }
  // As with a tree: a container is its own object or array, and a member
  // its own value.
  const TJsonItem& get_object() const { return *this; }
  const TJsonItem& get_array() const { return *this; }
  const TJsonItem& value() const { return *this; }
  // Its name in the object it is a member of; empty in an array.
  std::string_view key() const { return key_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TJsonItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const TJsonItem*;
    using reference = const TJsonItem&;
    explicit const_iterator(const TJsonItem* at) : at_(at) {}
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    const_iterator& operator++() {
      at_ += at_->size_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const TJsonItem* at_;
  };
  // The children of a container; none for the rest.
  const_iterator begin() const { return const_iterator(this + 1); }
  const_iterator end() const { return const_iterator(this + size_); }
  bool empty() const { return size_ == 1; }

  // A tree of the same value, in the default storage.
  boost::json::value ToValue() const;

 private:
  friend class TJsonItemWriter;
  boost::json::kind kind_ = boost::json::kind::null;
  uint32_t size_ = 1;  // the records of it and all it holds
  std::string_view key_;
  std::string_view text_;
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
  } scalar_{};
};

// ParseJSONStreamed with each element read as flat records: onItem gets the
// element's first record, and no tree of the element is made. Once onItem
// has returned, nothing of the text up to the element's end is read again:
// the handler may write over what it was handed. Each member of
// the top object's object member objectName goes to onMember with its name as
// soon as it is read, and that member comes back as an empty object; names
// repeated in it are refused all the same.
boost::json::value ParseJSONStreamedItems(
    std::string_view text, std::string_view arrayName,
    const std::function<void(const TJsonItem&)>& onItem, std::string_view objectName,
    const std::function<void(std::string_view, boost::json::value&)>& onMember,
    boost::json::storage_ptr storage = {});
// ParseJSON of a document whose top object holds one large string: the text
// of the top object's string member `member` goes to `taken` instead of the
// tree, where the member holds an empty string. `taken` stays empty when the
// top value is no object or the member no string. The input is freed before
// the call returns.
boost::json::value ParseJSONTaking(std::string text, std::string_view member,
                                   std::optional<std::string>& taken);
// The whole pages of [at, at + size), memory the caller holds and no longer
// reads, go back to the system while the block stays the caller's; their
// bytes read as zeros afterwards.
void GiveBackPages(char* at, size_t size);
// A block of several MiB about to be written whole, [at, at + size), is
// backed by large pages where the system has them: one fault for each 2 MiB
// written instead of one for each 4 KiB, which is most of what filling
// fresh memory costs.
void PreferLargePages(char* at, size_t size);
boost::json::value ReadJSON(const std::string& path);

// Members of an object read by type: a member of another type counts as
// absent (texts come back empty, the rest as def).
const boost::json::value* JsonMember(const boost::json::object& obj, std::string_view name);
std::string_view JsonText(const boost::json::object& obj, std::string_view name);
std::string JsonString(const boost::json::object& obj, std::string_view name);  // a copy
bool JsonBool(const boost::json::object& obj, std::string_view name, bool def);
// A number as a whole number: decimals cut toward zero and held at the ends
// of the 64-bit range. False when v is absent or no number.
bool JsonInteger(const boost::json::value* v, int64_t& out);
int64_t JsonInt(const boost::json::object& obj, std::string_view name, int64_t def = 0);
// The same for a member already found (null when absent), of a tree or read
// as records.
std::string_view JsonText(const boost::json::value* v);
bool JsonBool(const boost::json::value* v, bool def);
int64_t JsonInt(const boost::json::value* v, int64_t def = 0);
std::string_view JsonText(const TJsonItem* v);
bool JsonBool(const TJsonItem* v, bool def);
bool JsonInteger(const TJsonItem* v, int64_t& out);
int64_t JsonInt(const TJsonItem* v, int64_t def = 0);

// The members of an object a reader asks for, found in one walk over the
// object rather than one search per name: an entry of a catalog index asks
// for some twenty names, most of them absent.
// Value is boost::json::value for an object of a tree, TJsonItem for one
// read as records.
template <size_t N, class Value = boost::json::value>
class TJsonMembers {
 public:
  template <class Object>
  TJsonMembers(const Object& obj, const std::array<std::string_view, N>& names) {
    for (const auto& member : obj) {
      const std::string_view key = member.key();
      for (size_t i = 0; i < N; ++i) {
        if (names[i].size() == key.size() && !key.empty() && names[i][0] == key[0] &&
            names[i] == key) {
          values_[i] = &member.value();
          break;
        }
      }
    }
  }
  // The member names[i], or null.
  const Value* operator[](size_t i) const { return values_[i]; }

 private:
  std::array<const Value*, N> values_{};
};
// Only hexadecimal digits, least to most of them.
bool IsHexText(std::string_view text, size_t least, size_t most);
// Sets a member so that it stands last, the others keeping their order: the
// files keep their members in insertion order, and a rewritten member moves to
// the end. Every rewrite of a stored object goes through here; a member that
// is only dropped goes with object::stable_erase, never erase, which moves the
// last member into the gap.
void SetMember(boost::json::object& o, std::string_view key, boost::json::value value);
void WriteJSON(const std::string& path, const boost::json::value& value);

std::string HashText(std::string_view text);
std::string HashFile(const std::string& path);

// Textual absolute path ("." and ".." resolved, relative to the working
// folder), without a trailing "/" except for "/" itself.
std::string ExpandPath(std::string_view path);
std::string NativePath(std::string_view path);
std::string AbsoluteFrom(std::string_view path, std::string_view base);
bool PathInsideBy(std::string_view outer, std::string_view inner, bool backslashes, bool foldCase);
bool PathInside(std::string_view outer, std::string_view inner);
bool SamePath(std::string_view a, std::string_view b);
// What SamePath compares: two paths, neither empty, are the same path when
// their keys are equal. For a lookup among many paths.
std::string SamePathKey(std::string_view path);
void SafeRelative(std::string_view path, bool emptyAllowed);
void SafeComponent(std::string_view name);
void CheckNoLinks(const std::string& path);
void DeleteTree(const std::string& folder);

// ---------------------------------------------------------------------------
// Running tools, argument splitting, versions and XML helpers
// ---------------------------------------------------------------------------

// Milliseconds on the steady clock, for time limits and waits.
int64_t SteadyMs();

inline constexpr size_t kToolOutputCap = 33554432;  // 32 MiB, last part kept
inline constexpr size_t kToolLinePiece = 16384;

// Runs program with args, standard error merged into the captured output,
// standard input closed. Returns the exit code, or -1 when timeLimitMs (> 0)
// passed; then the tool's whole process group is ended (SIGTERM, SIGKILL after
// a short grace). A non-empty pathPrefix is put in front of the child's PATH.
// onLine, when set, receives each output line while the tool runs.
int RunCommand(const std::string& program, const std::vector<std::string>& args,
               std::string& output, const std::string& workDir = "", int64_t timeLimitMs = 0,
               const std::string& pathPrefix = "", const TLogEvent& onLine = nullptr);
std::string CommandText(const std::string& program, const std::vector<std::string>& args);
void SplitArguments(std::string_view text, std::vector<std::string>& list);
int CompareVersions(std::string_view a, std::string_view b);

pugi::xml_node Child(pugi::xml_node node, std::string_view path);
std::string Attr(pugi::xml_node node, std::string_view name, std::string_view def);
std::string XmlValue(pugi::xml_node node, std::string_view path, std::string_view def);
std::string ExeSuffix();
