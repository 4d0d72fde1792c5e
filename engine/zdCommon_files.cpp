// Private files, atomic writes, hashing and path safety.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdStrings.h"

namespace {

// A strerror result may share one buffer between calls, so the text is copied into a string at
// once; err is passed by value because later calls may overwrite errno.
std::string errnoText(int err) {
  return std::strerror(err);
}

// The parent of "/" is "/" itself. makeFolders and CheckNoLinks both rely on this to stop their
// climb.
std::string parentOf(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return absolute.substr(0, slash);
}

bool lstatOf(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& absolute) {
  // Recursion ends at the first ancestor that is already a folder. The test follows links, so a
  // link to a folder counts as one here; WriteText does its own link checks around this call.
  if (absolute.empty() || isDirectory(absolute)) return true;
  std::string parent = parentOf(absolute);
  if (parent != absolute && !makeFolders(parent)) return false;
  if (::mkdir(absolute.c_str(), 0777) == 0) return true;
  // Another process may have made the same folder between the test above and mkdir, which is as
  // good as having made it here. A file of that name still fails.
  return errno == EEXIST && isDirectory(absolute);
}

// Builds a comparison key with a slash at both ends and empty or "." parts dropped: "/a//b/./c"
// gives "/a/b/c/". The closing slash keeps "/ab" from looking like something inside "/a". ".." is
// kept as an ordinary part, so paths that may hold it must go through ExpandPath first.
std::string pathKey(std::string_view path, bool backslashes, bool foldCase) {
  std::string s(path);
  if (backslashes)
    for (char& c : s)
      if (c == '\\') c = '/';
  if (foldCase) s = FoldCase(s);
  std::string key = "/";
  size_t start = 0;
  // The bound includes s.size(), so the last part needs no closing slash: for "a/b" start goes 0,
  // 2, 4 and the loop ends as 4 is past the length 3.
  while (start <= s.size()) {
    size_t slash = s.find('/', start);
    if (slash == std::string::npos) slash = s.size();
    std::string_view part(s.data() + start, slash - start);
    if (!part.empty() && part != ".") {
      key.append(part);
      key += '/';
    }
    start = slash + 1;
  }
  return key;
}

// Only the text before the first dot counts, so "NUL.txt" and "COM1.tar.gz" are reserved, while
// "COM0", "COM10" and "CONSOLE" are not.
bool isReservedDeviceName(std::string_view component) {
  const std::string_view stem = component.substr(0, component.find('.'));
  if (stem.size() == 3) {
    return pas::sameText(stem, "CON") || pas::sameText(stem, "PRN") || pas::sameText(stem, "AUX") ||
           pas::sameText(stem, "NUL");
  }
  const std::string_view head = stem.substr(0, 3);
  return stem.size() == 4 && (pas::sameText(head, "COM") || pas::sameText(head, "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string hexOf(const unsigned char* bytes, size_t n) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first, so the byte 0xA7 becomes "a7".
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0xF];
  }
  return out;
}

// SHA-256 fed by a reader that fills up to 65536 bytes at a time.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
      throw EPkgError("SHA-256 is not available");
  }
  void Update(const void* data, size_t n) {
    if (n > 0) EVP_DigestUpdate(ctx_.get(), data, n);
  }
  // Finishes the context, so it may be called once per object and no Update may follow. The 32
  // digest bytes give 64 digits.
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &len);
    return hexOf(digest, len);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

constexpr size_t kHashPiece = 65536;

}  // namespace

// ---------------------------------------------------------------------------
// TFileHandle
// ---------------------------------------------------------------------------

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TFileHandle::WriteAll(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  // One write may take only part of the bytes, so the loop goes on from where it stopped; a call
  // interrupted by a signal before writing anything is repeated.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EPkgError(errnoText(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TFileHandle::Sync() {
  if (::fsync(fd_) != 0) throw EPkgError(errnoText(errno));
}

bool TFileHandle::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  // Forgotten before the close, so that a second Close or the destructor cannot close a number the
  // system has since given to another file. A failed close is not repeated for the same reason.
  fd_ = -1;
  return ::close(fd) == 0;
}

// ---------------------------------------------------------------------------
// Temporary names and permissions
// ---------------------------------------------------------------------------

std::string NewGuidText() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw EPkgError("No random numbers available");
  // Keeps the low half of the byte and sets the high half to 4: 0xA7 becomes 0x47, so the 13th
  // digit is always 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits to 10: 0xFF becomes 0xBF, so the 17th digit is 8, 9, a or b. With the
  // version bits, 6 of the 128 bits are fixed and 122 stay random.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
  return hexOf(bytes, sizeof bytes);
}

TFileHandle NewPrivateFile(const std::string& folder, const std::string& prefix, bool isPrivate,
                           std::string& name) {
  // Each attempt draws a new name. The cause of a failure is not looked at, so a missing or
  // read-only folder also runs through all 20 attempts before the error is raised.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string candidate = folder + "/" + prefix + NewGuidText() + ".tmp";
    // O_EXCL makes the open fail when the name exists, even as a link, so no existing file is ever
    // opened or cut short. The process's umask may take further bits from the mode.
    int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, isPrivate ? 0600 : 0666);
    if (fd >= 0) {
      name = candidate;
      return TFileHandle(fd);
    }
  }
  name.clear();
  throw EPkgError(rsCannotCreateFileIn, {folder});
}

std::string NewPrivateFolder(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string candidate = folder + "/" + prefix + NewGuidText();
    // mkdir fails on a name that exists, so a returned folder was made by this call.
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
  }
  throw EPkgError(rsCannotCreateFolderIn, {folder});
}

bool MoveOver(const std::string& source, const std::string& target) {
  // rename swaps the target in one step, but only within one file system; a move across file
  // systems returns false and leaves both names as they were.
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool RestrictToOwner(const std::string& path) {
  // The mode has no execute bit, so a folder given it could no longer be entered by an ordinary
  // user.
  return ::chmod(path.c_str(), 0600) == 0;
}

bool RestrictedToOwner(const std::string& path) {
  struct stat st;
  // Tests the group and other bits only: 0600 and 0700 pass, 0640 fails. A path that cannot be
  // looked up counts as not restricted.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

// Adds up file lengths, not disk blocks. Links are not followed and count with their own small
// size, so a link back up the tree cannot cause an endless walk. Entries that vanish meanwhile and
// folders that cannot be read add nothing.
int64_t FolderSize(const std::string& folder) {
  int64_t total = 0;
  for (const std::string& name : FolderNames(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (!lstatOf(path, st)) continue;
    if (S_ISDIR(st.st_mode))
      total += FolderSize(path);
    else
      total += static_cast<int64_t>(st.st_size);
  }
  return total;
}

// ---------------------------------------------------------------------------
// Reading and writing whole files
// ---------------------------------------------------------------------------

std::string ReadText(const std::string& path, int64_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EPkgError(rsCannotOpenFile, {path, errnoText(errno)});
  // From here the handle owns the descriptor and closes it on each throw below.
  TFileHandle file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EPkgError(rsCannotReadFile, {path, errnoText(errno)});
  // Refuses a file known to be too big before memory is reserved for it. A file of exactly cap
  // bytes is accepted.
  if (st.st_size > cap) throw EPkgError(rsFileTooBig, {path});
  std::string text;
  // The size is only a hint for the reservation; the loop reads to the real end, so a file that
  // grows or shrinks meanwhile is still read as it is found.
  text.reserve(static_cast<size_t>(st.st_size));
  // Has to come before the first append, while the reserved memory is still unwritten.
  PreferLargePages(text.data(), text.capacity());
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EPkgError(rsCannotReadFile, {path, errnoText(errno)});
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // The file may grow while it is read; the cap holds for what is read.
    if (static_cast<int64_t>(text.size()) > cap) throw EPkgError(rsFileTooBig, {path});
  }
  return text;
}

void WriteText(const std::string& path, std::string_view text, bool isPrivate) {
  // Made absolute once, so that the link checks, the temporary file and the rename all speak of
  // the same place.
  const std::string absolute = ExpandPath(path);
  const std::string folder = parentOf(absolute);
  // Checked before any folder is made, or mkdir could create folders on the far side of a link.
  // Only the folder is checked: a link at the target name itself is replaced by the rename, not
  // followed.
  CheckNoLinks(folder);
  if (!makeFolders(folder)) throw EPkgError(rsCannotCreateFolderFor, {path});
  // A link made while the folders were created counts as well.
  CheckNoLinks(folder);

  std::string temp;
  // The temporary file lies beside the target because rename works only within one file system.
  // The target ends up as this new file, so the mode of a file it replaces is not carried over.
  TFileHandle file = NewPrivateFile(folder, ".write-", isPrivate, temp);
  // Removes the temporary file on each way out that does not reach the rename. It holds a
  // reference to temp, so clearing temp is what disarms it.
  struct TempRemover {
    std::string& name;
    ~TempRemover() {
      if (!name.empty()) ::unlink(name.c_str());
    }
  } remover{temp};

  // The umask may have cut the mode given at creation; this sets exactly 0600 before any byte is
  // written.
  if (isPrivate) ::fchmod(file.Fd(), 0600);
  try {
    file.WriteAll(text);
    // The bytes reach the disk before the rename, so a crash leaves the old
    // or the new file, never an empty one.
    file.Sync();
  } catch (const EPkgError& e) {
    file.Close();
    // Raised anew so that the message names the file the caller asked for together with the
    // system's reason.
    throw EPkgError(rsCannotWriteFile, {path, e.what()});
  }
  // Some file systems report a failed write only at close, so this is checked before the old file
  // is replaced.
  if (!file.Close()) throw EPkgError(rsCannotWriteFile, {path, errnoText(errno)});
  if (!MoveOver(temp, absolute)) throw EPkgError(rsCannotReplace, {path});
  // The temporary name no longer exists after the rename, so the remover must have nothing left to
  // delete.
  temp.clear();
  // Make the rename itself durable; a failure here loses nothing.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

boost::json::value ReadJSON(const std::string& path) {
  // Uses the defaults of both calls: a file over 512 MiB or an object that repeats a member name
  // is refused with an EPkgError.
  return ParseJSON(ReadText(path));
}

void WriteJSON(const std::string& path, const boost::json::value& value) {
  // Written with the ordinary mode; content that only the owner may read has to go through
  // WriteText with isPrivate set.
  WriteText(path, FormatJSON(value), false);
}

// ---------------------------------------------------------------------------
// Hashing
// ---------------------------------------------------------------------------

std::string HashText(std::string_view text) {
  Sha256 sha;
  // The split into pieces does not affect the digest, so equal bytes give the same result here and
  // in HashFile. A text of 150000 bytes is fed as 65536, 65536 and 18928.
  for (size_t at = 0; at < text.size(); at += kHashPiece)
    sha.Update(text.data() + at, std::min(kHashPiece, text.size() - at));
  return sha.HexDigest();
}

std::string HashFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EPkgError(rsCannotOpenFile, {path, errnoText(errno)});
  TFileHandle file(fd);
  Sha256 sha;
  std::vector<char> buf(kHashPiece);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EPkgError(rsCannotReadFile, {path, errnoText(errno)});
    }
    if (n == 0) break;
    sha.Update(buf.data(), static_cast<size_t>(n));
  }
  return sha.HexDigest();
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

std::string ExpandPath(std::string_view path) {
  // Works on the text alone and never asks the disk about the parts: ".." drops the name before it
  // even if that name is a link. "/a/./b/../c/" gives "/a/c", and an empty path gives the working
  // folder.
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    char cwd[4096];
    full = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    full += '/';
    full += path;
  }
  // The parts are views into full, which must stay unchanged until out is built.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    std::string_view part(full.data() + start, slash - start);
    if (part == "..") {
      // A ".." at the root is dropped, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

std::string NativePath(std::string_view path) {
  // A backslash is an ordinary name character on Linux, so a name that holds one is split into two
  // parts by this.
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// With the home folder "/home/me/", "~/x" becomes "/home/me/x"; an empty path gives base itself.
// Only "~" alone or before a slash is replaced, so "~bob" is taken as a name under base. A
// relative base is completed from the working folder by ExpandPath.
std::string AbsoluteFrom(std::string_view path, std::string_view base) {
  std::string p = NativePath(path);
  if (p == "~")
    p = UserHome();
  else if (p.rfind("~/", 0) == 0)
    p = UserHome() + p.substr(2);
  if (p.empty() || p[0] != '/') {
    std::string b(base);
    if (b.empty() || b.back() != '/') b += '/';
    p = b + p;
  }
  return ExpandPath(p);
}

bool PathInsideBy(std::string_view outer, std::string_view inner, bool backslashes, bool foldCase) {
  // An empty outer would get the key "/", which is the start of every key, and so would contain
  // everything.
  if (outer.empty()) return false;
  std::string outerKey = pathKey(outer, backslashes, foldCase);
  std::string innerKey = pathKey(inner, backslashes, foldCase);
  // A path counts as inside itself. "/a/b/" starts the key "/a/b/c/" but not "/a/bc/". Neither
  // path is expanded here, so a ".." in inner is compared as a name and not resolved.
  return innerKey.compare(0, outerKey.size(), outerKey) == 0;
}

bool PathInside(std::string_view outer, std::string_view inner) {
  if (outer.empty()) return false;
  // Letter case is ignored, so "/Data" and "/data" count as one folder even where the file system
  // tells them apart. An empty inner stands for the working folder.
  return PathInsideBy(ExpandPath(outer), ExpandPath(inner), false, true);
}

std::string SamePathKey(std::string_view path) {
  // An empty path would give the key of the working folder, which is why SamePath rules out empty
  // paths before comparing keys.
  return pathKey(ExpandPath(path), false, true);
}

bool SamePath(std::string_view a, std::string_view b) {
  // Each inside the other: the same key.
  return !a.empty() && !b.empty() && SamePathKey(a) == SamePathKey(b);
}

void SafeRelative(std::string_view path, bool emptyAllowed) {
  // Checked for every package of every catalog entry: the path is copied only
  // into a refusal.
  const auto refuse = [&](const pas::ResString& message) {
    // Always throws, so the code after a refuse call can rely on the condition having been false.
    throw EPkgError(message, {std::string(path)});
  };
  if (path.empty()) {
    if (emptyAllowed) return;
    refuse(rsUnsafeRelative);
  }
  // Refusing every colon and backslash covers drive forms such as "C:x" and Windows separators, so
  // "/" is the only separator left for the split below.
  if (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string_view::npos ||
      path.find('\\') != std::string_view::npos)
    refuse(rsUnsafeRelative);
  for (char c : path)
    if (static_cast<unsigned char>(c) < 32) throw EPkgError(rsControlInPath);
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part == "." || part == "..") refuse(rsUnsafeComponent);
    // Empty parts, as in "a//b" or "a/", are allowed. The skip must come before the next test, as
    // back() needs at least one character.
    if (part.empty()) continue;
    // Windows drops a closing dot or space, so "a." and "a" would be the same file there. The
    // length is counted in bytes, not characters.
    if (part.back() == ' ' || part.back() == '.' || part.size() > 255) refuse(rsUnsafeComponent);
    if (isReservedDeviceName(part)) refuse(rsReservedName);
  }
}

void SafeComponent(std::string_view name) {
  // Goes first for its more exact messages on "..", reserved names and the like. It accepts "a/b",
  // which the character list below then refuses, so exactly one component can pass.
  SafeRelative(name, false);
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) throw EPkgError(rsUnsafeFolderName, {std::string(name)});
  }
}

void CheckNoLinks(const std::string& path) {
  // Expanding is textual, so links stay in the path to be found. For "/a/b" the loop looks at
  // "/a/b", "/a" and "/". Parts that do not exist pass, which lets WriteText check a folder before
  // it is made.
  std::string current = ExpandPath(path);
  while (true) {
    struct stat st;
    if (lstatOf(current, st) && S_ISLNK(st.st_mode)) throw EPkgError(rsLinkInPath, {current});
    if (current == "/") break;
    current = parentOf(current);
  }
}

namespace {

// One folder on the way down through a tree being deleted. Only the folder
// being worked on is open: a tree may be deeper than the process may hold
// descriptors, so the way back up goes through "..", checked against the
// folder that was left.
struct DeletionLevel {
  std::string name;  // in the folder above; empty for the top
  // With the inode this identifies the folder whatever its name, and DeleteTree compares both when
  // it comes back up through "..".
  dev_t device = 0;
  ino_t inode = 0;
  // Taken from the back, so the sub-folder noted last is deleted first.
  std::vector<std::string> folders;  // sub-folders still to delete
};

// Builds a path for messages only; the deletion itself works on descriptors and single names.
// Level 0 is top and has no name, so the loop starts at 1: top "/t" with levels "a" and "b" and
// the name "x" gives "/t/a/b/x".
std::string levelPath(const std::string& top, const std::vector<DeletionLevel>& levels,
                      std::string_view name = {}) {
  std::string path = top;
  for (size_t i = 1; i < levels.size(); ++i) path += "/" + levels[i].name;
  if (!name.empty()) path += "/" + std::string(name);
  return path;
}

bool identify(int fd, DeletionLevel& level) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  level.device = st.st_dev;
  level.inode = st.st_ino;
  return true;
}

// The entries of the open folder with their types, read whole before any is
// deleted: a listing that is changed while it is read may skip entries.
std::vector<std::pair<std::string, unsigned char>> listEntries(
    int fd, const std::string& top, const std::vector<DeletionLevel>& levels) {
  // closedir closes the descriptor it reads from, so the listing gets a duplicate and fd stays
  // usable for the deletions. Both share one read position, so a second listing through the same
  // fd would start at the end.
  const int listFd = ::dup(fd);
  DIR* raw = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (!raw) {
    // fdopendir takes over the descriptor only when it succeeds.
    if (listFd >= 0) ::close(listFd);
    throw EPkgError(rsCannotRemove, {levelPath(top, levels)});
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(raw, ::closedir);
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems do not report the type in the listing, so it is looked up without
    // following a link.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone already
      // Sockets, pipes and the rest are marked as plain files, since unlink removes them in the
      // same way.
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    entries.emplace_back(std::string(name), type);
  }
  return entries;
}

// Deletes the files of the open folder, the last level, and notes its
// sub-folders; a link stops the deletion where it is met.
void clearFiles(int fd, const std::string& top, std::vector<DeletionLevel>& levels) {
  for (auto& [name, type] : listEntries(fd, top, levels)) {
    // Entries are handled in directory order, so files listed before the link are already deleted
    // when this is raised.
    if (type == DT_LNK) throw EPkgError(rsLinkInPath, {levelPath(top, levels, name)});
    if (type == DT_DIR) {
      levels.back().folders.push_back(std::move(name));
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      throw EPkgError(rsCannotDelete, {levelPath(top, levels, name)});
    }
  }
}

}  // namespace

// Each folder is opened from the one above it and each entry is named by its
// own name, so the work grows with the entries and not with their depth.
void DeleteTree(const std::string& folder) {
  CheckNoLinks(folder);
  struct stat st;
  // A missing folder is no error, so deleting the same tree twice is fine.
  if (!lstatOf(folder, st)) return;
  std::vector<DeletionLevel> levels(1);
  // O_NOFOLLOW refuses a link put in the folder's place after the check above, and O_DIRECTORY
  // refuses anything that is not a folder.
  TFileHandle current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!current.IsOpen() || !identify(current.Fd(), levels[0]))
    throw EPkgError(rsCannotRemove, {folder});
  clearFiles(current.Fd(), folder, levels);
  // Each turn goes one folder down or one up. For a top holding "a", which holds "b": enter a,
  // enter b, go up and remove b, go up and remove a, then leave the loop with only the top to
  // remove.
  while (true) {
    if (!levels.back().folders.empty()) {
      DeletionLevel next;
      next.name = std::move(levels.back().folders.back());
      // Taken off the list before the open, so that a sub-folder that has vanished is skipped for
      // good by the continue below.
      levels.back().folders.pop_back();
      TFileHandle child(::openat(current.Fd(), next.name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.IsOpen()) {
        const int err = errno;
        if (err == ENOENT) continue;
        // A link put in the folder's place since it was listed.
        if (err == ELOOP) throw EPkgError(rsLinkInPath, {levelPath(folder, levels, next.name)});
        throw EPkgError(rsCannotRemove, {levelPath(folder, levels, next.name)});
      }
      if (!identify(child.Fd(), next))
        throw EPkgError(rsCannotRemove, {levelPath(folder, levels, next.name)});
      // Must precede clearFiles, which notes the sub-folders it finds in the last level.
      levels.push_back(std::move(next));
      // The assignment closes the folder above, so the number of open descriptors does not grow
      // with the depth.
      current = std::move(child);
      clearFiles(current.Fd(), folder, levels);
      continue;
    }
    if (levels.size() == 1) break;
    // Back up to the folder above; a tree moved meanwhile is not followed.
    const DeletionLevel& above = levels[levels.size() - 2];
    TFileHandle parent(::openat(current.Fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat pst;
    // If the folder was moved during the work, ".." leads somewhere else; the comparison stops the
    // deletion before it touches anything there.
    if (!parent.IsOpen() || ::fstat(parent.Fd(), &pst) != 0 || pst.st_dev != above.device ||
        pst.st_ino != above.inode)
      throw EPkgError(rsCannotRemove, {levelPath(folder, levels)});
    current = std::move(parent);
    // The name is valid only relative to the parent, so current must already be the folder above.
    // Only an empty folder can be removed this way: an entry added meanwhile raises the error
    // instead of being deleted unseen.
    if (::unlinkat(current.Fd(), levels.back().name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      throw EPkgError(rsCannotRemove, {levelPath(folder, levels)});
    // Popped only after the removal, as the name and the path in the message come from this level.
    levels.pop_back();
  }
  current.Close();
  // The top has no level above it to be removed from, so it goes by its path.
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) throw EPkgError(rsCannotRemove, {folder});
}
