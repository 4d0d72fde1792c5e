/*
 * Finds the end records of a ZIP archive, parses the central directory they point to and streams
 * chosen entries to sinks the caller supplies. Entries and Extract run the stages they depend on
 * when first needed and keep the results, so callers need no set order. All reads go through
 * ReadAt, which checks the range against the file size taken at opening. ExtractOne compares the
 * local header with the directory entry, copies or inflates the data in blocks, and calls done
 * only after the size and CRC-32 match.
 */
#include "base/ZipReader.h"
#include "base/Unicode.h"
#include "base/pasStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace zip {

namespace {

// The signatures are written as get32 reads them: the bytes 50 4B 03 04 become 0x04034b50.
constexpr uint32_t kSigLocal = 0x04034b50;
constexpr uint32_t kSigCentral = 0x02014b50;
constexpr uint32_t kSigEnd = 0x06054b50;
constexpr uint32_t kSigZip64End = 0x06064b50;
constexpr uint32_t kSigZip64Locator = 0x07064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kChunk = 65536;
// Reads shorter than this go through the read-ahead block.
constexpr int64_t kReadAhead = 65536;

// Values are built byte by byte, low byte first, so neither alignment nor the machine's byte order
// matters. The caller ensures that enough bytes are there.
uint16_t get16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const unsigned char* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would reach
  // the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

[[noreturn]] void fail(const std::string& text, const std::string& path = {}) {
  throw ZipError(text, path);
}

// Code page 437, the characters 128 to 255, as Unicode code points.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Walks an extra-field block and returns the data of the ZIP64 field (id 1).
std::string_view zip64Extra(std::string_view extra) {
  // Each field is a two-byte id, a two-byte length and its data: id 1 with length 16 at offset 0
  // yields the 16 bytes from offset 4. The result is a view, valid only while the caller's buffer
  // is unchanged.
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    auto p = reinterpret_cast<const unsigned char*>(extra.data() + at);
    uint16_t id = get16(p);
    uint16_t len = get16(p + 2);
    // A field claiming more than the block holds ends the walk; callers then fail only if they
    // need a ZIP64 value.
    if (at + 4 + len > extra.size()) break;
    if (id == 0x0001) return extra.substr(at + 4, len);
    at += 4 + len;
  }
  return {};
}

// Reads the next 64-bit value of a ZIP64 extra field; false when it is short.
bool nextZip64(std::string_view& field, uint64_t& value) {
  // Nothing changes on failure. On success the view moves on, so calls must follow the order in
  // which the values are stored.
  if (field.size() < 8) return false;
  value = get64(reinterpret_cast<const unsigned char*>(field.data()));
  field.remove_prefix(8);
  return true;
}

// Sizes are kept signed, so a value of 2^63 or more is refused before the cast.
int64_t checkedSize(uint64_t value, const std::string& name) {
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    fail("ZIP entry size out of range: " + name);
  return static_cast<int64_t>(value);
}

// Folders and links as the central directory marks them.
void deriveKinds(ZipEntry& e) {
  // Name, host and attributes must already be set, the Unix mode shifted down. Under the mask,
  // 0x41ED gives 0x4000, a folder, and 0xA1FF gives 0xA000, a link.
  bool slash = !e.name.empty() && e.name.back() == '/';
  if (e.attributes == 0) {
    e.isDirectory = slash;
    e.isLink = false;
  } else if (e.host == kHostMsDos) {
    e.isDirectory = (e.attributes & 0x10) != 0;
    e.isLink = (e.attributes & 0x400) != 0;
  } else if (e.host == kHostUnix) {
    e.isDirectory = (e.attributes & kModeTypeMask) == kModeFolder;
    e.isLink = (e.attributes & kModeTypeMask) == kModeLink;
  } else {
    e.isDirectory = slash;
    e.isLink = false;
  }
  // A name ending in "/" can never be written as a file.
  if (slash) e.isDirectory = true;
}

}  // namespace

// Owns the zlib stream. ExtractOne makes it for the first deflated entry and resets it for later
// ones, which saves allocating the state again.
struct ZipReader::Inflater {
  Inflater() {
    // The negative window size asks for raw deflate data, since ZIP entries carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail("Cannot start inflating");
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Ready for the next entry, keeping the state and window already made.
  void Reset() {
    if (inflateReset(&z) != Z_OK) fail("Cannot start inflating");
    // An entry that failed midway may leave unread input behind; dropping it makes the next entry
    // start with its own data.
    z.next_in = nullptr;
    z.avail_in = 0;
  }
  z_stream z{};
};

bool IsValidUtf8(const std::string& text) {
  return pas::isValidUtf8(text);
}

std::string DecodeEntryName(const std::string& raw, bool utf8Flag) {
  if (utf8Flag) {
    if (!IsValidUtf8(raw)) fail("ZIP entry name is not valid UTF-8");
    return raw;
  }
  // Many tools write UTF-8 names without setting the flag; a name that reads
  // as UTF-8 is taken as such, anything else is the old DOS code page.
  if (IsValidUtf8(raw)) return raw;
  std::string out;
  out.reserve(raw.size() * 2);
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    // Byte 0x81 takes index 1 of the table, 0x00FC, and becomes two bytes; bytes below 0x80 are
    // ASCII and pass unchanged.
    uni::AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
  }
  return out;
}

void StringSink::Write(const char* data, size_t count) {
  // A subtraction, so that a huge count cannot overflow a sum. It relies on out_ starting no
  // longer than cap_; bytes already in out_ count towards the cap.
  if (count > cap_ - out_.size()) fail("ZIP entry exceeds the size cap");
  out_.append(data, count);
}

ZipReader::ZipReader(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail("Cannot open ZIP archive " + path + ": " + std::strerror(errno));
  struct stat st {};
  // Only a regular file has a size the range checks can rest on. The descriptor is closed by hand
  // because the destructor does not run when a constructor throws.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    fail("Not a ZIP archive file", path);
  }
  fileSize_ = static_cast<int64_t>(st.st_size);
}

ZipReader::~ZipReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Fills the buffer with exactly count bytes or throws. Small reads are copied from the read-ahead
// block, refilled from the wanted offset when it does not cover the range; reads of 65536 bytes or
// more bypass it.
void ZipReader::ReadAt(int64_t offset, void* buffer, size_t count) const {
  if (offset < 0 || static_cast<uint64_t>(offset) > static_cast<uint64_t>(fileSize_) ||
      count > static_cast<uint64_t>(fileSize_ - offset))
    fail("ZIP archive is truncated or damaged");
  auto* out = static_cast<char*>(buffer);
  if (count < static_cast<size_t>(kReadAhead)) {
    const auto inBlock = [&] {
      // With a block of 65536 bytes at offset 1000, 46 bytes at 66490 just fit; at 66491 they need
      // a new block.
      return readAheadAt_ >= 0 && offset >= readAheadAt_ &&
             static_cast<uint64_t>(offset - readAheadAt_) + count <= readAhead_.size();
    };
    if (!inBlock()) {
      // What a failed or short read leaves out is read again below, where
      // its failure is reported.
      readAhead_.resize(static_cast<size_t>(std::min<int64_t>(kReadAhead, fileSize_ - offset)));
      size_t got = 0;
      while (got < readAhead_.size()) {
        const ssize_t n = ::pread(fd_, readAhead_.data() + got, readAhead_.size() - got,
                                  static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      // The block shrinks to what was read, so inBlock does not accept bytes that were never
      // filled.
      readAhead_.resize(got);
      readAheadAt_ = offset;
    }
    if (inBlock()) {
      std::memcpy(out, readAhead_.data() + (offset - readAheadAt_), count);
      return;
    }
  }
  while (count > 0) {
    ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fail("ZIP archive is truncated or cannot be read");
    out += got;
    offset += got;
    count -= static_cast<size_t>(got);
  }
}

const EndRecords& ZipReader::End() {
  if (!endRead_) {
    // Set before the search, so a search that fails is not repeated.
    endRead_ = true;
    try {
      // FindEnd fills end_ as it goes: if reading the ZIP64 part throws, the plain record found
      // before it is kept.
      FindEnd();
    } catch (const ZipError&) {
      // A file that cannot be read where the end records should be has none.
      if (!end_.found) end_ = EndRecords{};
    }
  }
  return end_;
}

// Searches backwards for the plain end record, then looks just before it for a ZIP64 locator and
// follows that to the ZIP64 record. Where that chain breaks off, zip64Found stays false.
void ZipReader::FindEnd() {
  if (fileSize_ < static_cast<int64_t>(kEndSize)) return;
  const int64_t tailSize = std::min<int64_t>(fileSize_, kEndSize + kMaxComment);
  std::string tail(static_cast<size_t>(tailSize), '\0');
  ReadAt(fileSize_ - tailSize, tail.data(), tail.size());
  auto base = reinterpret_cast<const unsigned char*>(tail.data());
  // The last record whose comment fits in the file is the one.
  for (int64_t at = tailSize - static_cast<int64_t>(kEndSize); at >= 0; --at) {
    const unsigned char* p = base + at;
    if (get32(p) != kSigEnd) continue;
    // The signature bytes may also occur by chance. A record starting 30 bytes before the end can
    // have at most 8 bytes of comment.
    if (at + static_cast<int64_t>(kEndSize) + get16(p + 20) > tailSize) continue;
    end_.found = true;
    end_.offset = fileSize_ - tailSize + at;
    end_.diskNumber = get16(p + 4);
    end_.cdDisk = get16(p + 6);
    end_.entriesOnDisk = get16(p + 8);
    end_.totalEntries = get16(p + 10);
    end_.cdSize = get32(p + 12);
    end_.cdOffset = get32(p + 16);
    break;
  }
  if (!end_.found || end_.offset < static_cast<int64_t>(kZip64LocatorSize)) return;

  unsigned char loc[kZip64LocatorSize];
  ReadAt(end_.offset - static_cast<int64_t>(kZip64LocatorSize), loc, sizeof loc);
  if (get32(loc) != kSigZip64Locator) return;
  uint64_t recordOffset = get64(loc + 8);
  const uint64_t locatorAt = static_cast<uint64_t>(end_.offset) - kZip64LocatorSize;
  // The ZIP64 record must end at or before the locator. Testing the offset first keeps the
  // subtraction from wrapping.
  if (recordOffset > locatorAt || locatorAt - recordOffset < kZip64EndSize) return;
  unsigned char rec[kZip64EndSize];
  ReadAt(static_cast<int64_t>(recordOffset), rec, sizeof rec);
  if (get32(rec) != kSigZip64End) return;
  end_.zip64Found = true;
  end_.zip64Offset = static_cast<int64_t>(recordOffset);
  end_.zip64DiskNumber = get32(rec + 16);
  end_.zip64CdDisk = get32(rec + 20);
  end_.zip64EntriesOnDisk = get64(rec + 24);
  end_.zip64TotalEntries = get64(rec + 32);
  end_.zip64CdSize = get64(rec + 40);
  end_.zip64CdOffset = get64(rec + 48);
}

// The first call that succeeds decides how many entries are kept; later calls, including the one
// in Extract, get that same list. A parse that throws is tried again on the next call.
const std::vector<ZipEntry>& ZipReader::Entries(size_t maxEntries) {
  if (!entriesRead_) {
    ReadCentralDirectory(maxEntries);
    entriesRead_ = true;
  }
  return entries_;
}

// Picks the plain or ZIP64 figures, checks them, parses the records and then works out where each
// entry's data must end. entries_ and dataLimits_ run in parallel, and an entry's index selects
// from both.
void ZipReader::ReadCentralDirectory(size_t maxEntries) {
  const EndRecords& end = End();
  if (!end.found) fail("Not a ZIP archive, or the archive is damaged: no end record");
  uint64_t count = end.totalEntries;
  uint64_t cdSize = end.cdSize;
  uint64_t cdOffset = end.cdOffset;
  uint64_t disk = end.diskNumber, cdDisk = end.cdDisk;
  if (end.zip64Found) {
    count = end.zip64TotalEntries;
    cdSize = end.zip64CdSize;
    cdOffset = end.zip64CdOffset;
    disk = end.zip64DiskNumber;
    cdDisk = end.zip64CdDisk;
  }
  if (disk != 0 || cdDisk != 0) fail("ZIP archives split over several files are not supported");
  // The directory lies before the end records, wholly inside the file.
  const uint64_t endAt = static_cast<uint64_t>(end.zip64Found ? end.zip64Offset : end.offset);
  if (cdOffset > endAt || cdSize > endAt - cdOffset)
    fail("ZIP central directory lies outside the archive");
  // Each record takes at least 46 bytes, so a directory of 460 bytes holds at most 10 entries.
  if (count > cdSize / kCentralSize)
    fail("ZIP archive declares more entries than its directory holds");

  entries_.clear();
  // SIZE_MAX means no limit and must not wrap to 0. With maxEntries 10, an eleventh entry shows
  // the caller that the limit was passed.
  const size_t limit = maxEntries == SIZE_MAX ? SIZE_MAX : maxEntries + 1;
  // Read the directory in blocks; each record is parsed from a small window.
  std::string window;
  uint64_t pos = cdOffset;
  const uint64_t cdEnd = cdOffset + cdSize;
  for (uint64_t i = 0; i < count && entries_.size() < limit; ++i) {
    if (cdEnd - pos < kCentralSize) fail("ZIP central directory is truncated");
    unsigned char h[kCentralSize];
    ReadAt(static_cast<int64_t>(pos), h, sizeof h);
    if (get32(h) != kSigCentral) fail("ZIP central directory is damaged");
    const size_t nameLen = get16(h + 28), extraLen = get16(h + 30), commentLen = get16(h + 32);
    const uint64_t recordLen = kCentralSize + nameLen + extraLen + commentLen;
    if (cdEnd - pos < recordLen) fail("ZIP central directory is truncated");
    window.resize(nameLen + extraLen);
    ReadAt(static_cast<int64_t>(pos + kCentralSize), window.data(), window.size());

    ZipEntry e;
    e.index = entries_.size();
    const uint16_t madeBy = get16(h + 4);
    e.host = static_cast<uint8_t>(madeBy >> 8);
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.crc32 = get32(h + 16);
    uint64_t csize = get32(h + 20);
    uint64_t usize = get32(h + 24);
    uint64_t lho = get32(h + 42);
    uint32_t diskStart = get16(h + 34);
    e.externalAttributes = get32(h + 38);
    // For Unix the mode is the upper half: 0x81A40000 becomes 0x81A4, which deriveKinds tests
    // against the mode constants.
    e.attributes = e.host == kHostUnix ? (e.externalAttributes >> 16) : e.externalAttributes;
    e.name = DecodeEntryName(window.substr(0, nameLen), (e.flags & 0x0800) != 0);

    // A ZIP64 value is present only where the header field is all ones, in the order read below.
    // If only the compressed size is 0xFFFFFFFF, the first eight bytes of the field are that size.
    std::string_view z64 = zip64Extra(std::string_view(window).substr(nameLen, extraLen));
    bool ok = true;
    if (usize == 0xFFFFFFFF) ok = ok && nextZip64(z64, usize);
    if (csize == 0xFFFFFFFF) ok = ok && nextZip64(z64, csize);
    if (lho == 0xFFFFFFFF) ok = ok && nextZip64(z64, lho);
    if (diskStart == 0xFFFF) {
      if (z64.size() < 4)
        ok = false;
      else
        diskStart = get32(reinterpret_cast<const unsigned char*>(z64.data()));
    }
    if (!ok) fail("ZIP64 sizes are missing for " + e.name);
    if (diskStart != 0) fail("ZIP archives split over several files are not supported");
    e.size = checkedSize(usize, e.name);
    e.compressedSize = checkedSize(csize, e.name);
    if (lho >= cdOffset || cdOffset - lho < kLocalSize)
      fail("ZIP entry lies outside the archive: " + e.name);
    e.localHeaderOffset = static_cast<int64_t>(lho);
    deriveKinds(e);
    entries_.push_back(std::move(e));
    pos += recordLen;
  }

  // Each entry's data must end before the next local header (or the central
  // directory): entries that share or overlap their data are refused.
  std::vector<int64_t> starts;
  starts.reserve(entries_.size());
  for (const auto& e : entries_) starts.push_back(e.localHeaderOffset);
  std::sort(starts.begin(), starts.end());
  if (std::adjacent_find(starts.begin(), starts.end()) != starts.end()) fail("ZIP entries overlap");
  dataLimits_.clear();
  dataLimits_.reserve(entries_.size());
  for (const auto& e : entries_) {
    // The next header in the file sets the limit. With headers at 0, 100 and 250 and the directory
    // at 400, the limits are 100, 250 and 400.
    auto next = std::upper_bound(starts.begin(), starts.end(), e.localHeaderOffset);
    dataLimits_.push_back(next == starts.end() ? static_cast<int64_t>(cdOffset) : *next);
  }
}

// Works on a sorted copy without duplicates: indexes 2, 0, 2 extract entry 0, then entry 2. An
// exception stops the run, but entries already passed to done stay delivered.
void ZipReader::Extract(const std::vector<size_t>& indexes, const CreateStream& create,
                        const DoneStream& done, int64_t byteCap) {
  const auto& all = Entries();
  std::vector<size_t> order(indexes);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // Passed by reference to each entry in turn, so the cap applies to their sum; a negative cap
  // means no limit.
  int64_t capLeft = byteCap < 0 ? std::numeric_limits<int64_t>::max() : byteCap;
  for (size_t i : order) {
    if (i >= all.size()) fail("ZIP entry index out of range");
    ExtractOne(all[i], create, done, capLeft);
  }
}

// Checks the headers, lets create choose the sink, feeds it the data and calls done at the end. On
// failure the sink is destroyed without done, so what a sink received counts as unconfirmed until
// done is called.
void ZipReader::ExtractOne(const ZipEntry& central, const CreateStream& create,
                           const DoneStream& done, int64_t& capLeft) {
  const std::string& name = central.name;
  if (central.encrypted() || (central.flags & 0x0040) != 0) fail("ZIP entry is encrypted: " + name);
  if (central.method != 0 && central.method != 8)
    fail("Unsupported ZIP compression method " + std::to_string(central.method) + ": " + name);

  unsigned char h[kLocalSize];
  ReadAt(central.localHeaderOffset, h, sizeof h);
  if (get32(h) != kSigLocal) fail("ZIP local header is damaged: " + name);
  const uint16_t flags = get16(h + 6);
  const uint16_t method = get16(h + 8);
  const uint32_t crc = get32(h + 14);
  uint64_t csize = get32(h + 18);
  uint64_t usize = get32(h + 22);
  const size_t nameLen = get16(h + 26), extraLen = get16(h + 28);
  const int64_t limit = dataLimits_[central.index];
  const int64_t dataStart =
      central.localHeaderOffset + static_cast<int64_t>(kLocalSize + nameLen + extraLen);
  if (dataStart > limit) fail("ZIP local header is damaged: " + name);
  std::string window(nameLen + extraLen, '\0');
  ReadAt(central.localHeaderOffset + static_cast<int64_t>(kLocalSize), window.data(),
         window.size());

  if ((flags & 0x0001) != 0) fail("ZIP entry is encrypted: " + name);
  if (method != central.method)
    fail("ZIP local header differs from the central directory: " + name);

  ZipEntry local = central;
  local.name = DecodeEntryName(window.substr(0, nameLen), (flags & 0x0800) != 0);
  if ((flags & 0x0008) != 0) {
    // Written with a data descriptor: the local header holds zeros, the sizes
    // are those of the central directory.
    local.size = central.size;
    csize = static_cast<uint64_t>(central.compressedSize);
  } else {
    std::string_view z64 = zip64Extra(std::string_view(window).substr(nameLen, extraLen));
    bool ok = true;
    if (usize == 0xFFFFFFFF) ok = ok && nextZip64(z64, usize);
    if (csize == 0xFFFFFFFF) ok = ok && nextZip64(z64, csize);
    if (!ok) fail("ZIP64 sizes are missing for " + name);
    local.size = checkedSize(usize, local.name);
    if (csize != static_cast<uint64_t>(central.compressedSize) || crc != central.crc32)
      fail("ZIP local header differs from the central directory: " + name);
  }
  const int64_t compressed = central.compressedSize;
  if (compressed > limit - dataStart) fail("ZIP entry data lies outside its place: " + name);
  if (central.method == 0 && compressed != central.size)
    fail("ZIP stored entry has two sizes: " + name);

  std::unique_ptr<ZipSink> sink = create(local);
  // If create returns null, the entry is still read and checked in full, and done receives the
  // NullSink.
  if (!sink) sink = std::make_unique<NullSink>();

  const int64_t expected = central.size;
  int64_t produced = 0;
  uLong crcValue = crc32(0L, Z_NULL, 0);
  // The buffers belong to the reader, so a sink must not start another extraction on the same
  // reader from Write.
  if (inBuffer_.size() != kChunk) inBuffer_.assign(kChunk, '\0');
  std::string& in = inBuffer_;
  // Both methods send their output through here, which keeps the counts and the CRC-32 in step.
  // The cap is tested before the sink sees the bytes.
  auto emit = [&](const char* data, size_t count) {
    if (count == 0) return;
    if (static_cast<int64_t>(count) > capLeft) fail("Expanded ZIP exceeds the byte cap");
    sink->Write(data, count);
    capLeft -= static_cast<int64_t>(count);
    produced += static_cast<int64_t>(count);
    crcValue = crc32(crcValue, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(count));
    if (produced > expected) fail("ZIP entry inflates past its declared size: " + name);
  };

  int64_t pos = dataStart;
  int64_t left = compressed;
  if (central.method == 0) {
    while (left > 0) {
      size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
      ReadAt(pos, in.data(), n);
      emit(in.data(), n);
      pos += static_cast<int64_t>(n);
      left -= static_cast<int64_t>(n);
    }
  } else {
    if (inflater_)
      inflater_->Reset();
    else
      inflater_ = std::make_unique<Inflater>();
    z_stream& z = inflater_->z;
    if (outBuffer_.size() != kChunk) outBuffer_.assign(kChunk, '\0');
    std::string& out = outBuffer_;
    bool ended = false;
    while (!ended) {
      if (z.avail_in == 0) {
        if (left == 0) fail("ZIP entry data is truncated or damaged: " + name);
        size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
        ReadAt(pos, in.data(), n);
        pos += static_cast<int64_t>(n);
        left -= static_cast<int64_t>(n);
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR is not fatal in zlib: it says that this call could make no progress.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        fail("ZIP entry data is damaged: " + name);
      const size_t got = out.size() - z.avail_out;
      emit(out.data(), got);
      // With a fresh output buffer and input still waiting, a round without progress would repeat
      // for ever, so it is an error.
      if (rc == Z_STREAM_END)
        ended = true;
      else if (rc == Z_BUF_ERROR && got == 0 && z.avail_in != 0)
        fail("ZIP entry data is damaged: " + name);
    }
  }
  // emit already refuses too many bytes; this catches too few.
  if (produced != expected) fail("ZIP entry is shorter than its declared size: " + name);
  if (static_cast<uint32_t>(crcValue) != central.crc32)
    fail("ZIP entry has a wrong CRC-32: " + name);
  done(local, std::move(sink));
}

// The StringSink appends straight to the local string, so the done callback has nothing to do and
// simply drops the sink.
std::string ZipReader::ReadEntry(size_t index, size_t cap) {
  std::string out;
  Extract(
      {index}, [&](const ZipEntry&) { return std::make_unique<StringSink>(out, cap); },
      [](const ZipEntry&, std::unique_ptr<ZipSink>) {});
  return out;
}

}  // namespace zip
