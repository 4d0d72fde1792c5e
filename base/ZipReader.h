// A reader of ZIP archives over zlib: end records (ZIP64 too), the central
// directory in its order, local headers, stored and deflated data with the
// CRC-32 check. Every offset, size and count read from the archive is checked
// against the file before it is used, and nothing is allocated by a size the
// archive declares: archives come from the network and may lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zip {

// Every failure of the reader itself: unreadable file, damaged or lying
// archive, unsupported method, encryption, wrong checksum. A failure that
// names the archive file ends its message in ": " and the path; Reason is
// the message without it, for callers whose archive has a name of its own.
class ZipError : public std::runtime_error {
 public:
  explicit ZipError(const std::string& reason, const std::string& path = {})
      : std::runtime_error(path.empty() ? reason : reason + ": " + path), reason_(reason) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// Host systems of the "version made by" field that change how the external
// attributes read.
inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 3;

inline constexpr uint32_t kModeTypeMask = 0xF000;
inline constexpr uint32_t kModeFolder = 0x4000;
inline constexpr uint32_t kModeRegular = 0x8000;
inline constexpr uint32_t kModeLink = 0xA000;

// What the end records say. The ZIP64 fields are meaningful only when
// zip64Found is set.
struct EndRecords {
  bool found = false;
  int64_t offset = -1;  // of the end-of-central-directory record
  uint16_t diskNumber = 0;
  uint16_t cdDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t cdSize = 0;
  uint32_t cdOffset = 0;

  bool zip64Found = false;
  int64_t zip64Offset = -1;
  uint32_t zip64DiskNumber = 0;
  uint32_t zip64CdDisk = 0;
  uint64_t zip64EntriesOnDisk = 0;
  uint64_t zip64TotalEntries = 0;
  uint64_t zip64CdSize = 0;
  uint64_t zip64CdOffset = 0;
};

struct ZipEntry {
  size_t index = 0;  // position in the central directory
  std::string name;  // decoded to UTF-8
  int64_t size = 0;  // uncompressed
  int64_t compressedSize = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;
  uint16_t flags = 0;  // general-purpose bit flags
  uint8_t host = 0;    // upper byte of "version made by"
  uint32_t externalAttributes = 0;
  // The Unix mode (upper 16 bits of the external attributes) for host Unix,
  // the external attributes as stored otherwise.
  uint32_t attributes = 0;
  bool isDirectory = false;
  bool isLink = false;
  int64_t localHeaderOffset = 0;

  bool encrypted() const { return (flags & 0x0001) != 0; }
  bool hasDataDescriptor() const { return (flags & 0x0008) != 0; }
};

// The output of one entry. Write may throw to stop the extraction.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual void Write(const char* data, size_t count) = 0;
};

// A sink that throws its bytes away (folder entries, listing checks).
class NullSink final : public ZipSink {
 public:
  void Write(const char*, size_t) override {}
};

// A sink that keeps the bytes in memory, up to a cap.
class StringSink final : public ZipSink {
 public:
  explicit StringSink(std::string& out, size_t cap = SIZE_MAX) : out_(out), cap_(cap) {}
  void Write(const char* data, size_t count) override;

 private:
  std::string& out_;
  size_t cap_;
};

class ZipReader {
 public:
  // Called for each entry to extract, with the entry as its local header
  // describes it: name and uncompressed size from the local header (from the
  // central directory for entries written with a data descriptor, whose local
  // sizes are zeros), index, attributes and flags from the central directory.
  using CreateStream = std::function<std::unique_ptr<ZipSink>(const ZipEntry& local)>;
  using DoneStream = std::function<void(const ZipEntry& local, std::unique_ptr<ZipSink> sink)>;

  // Opens the file for reading; ZipError when it cannot be opened.
  explicit ZipReader(const std::string& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  int64_t FileSize() const { return fileSize_; }

  // The end records; found is false when there is no end-of-central-directory
  // record. Never throws for a damaged archive.
  const EndRecords& End();

  // The central directory in its order. Reads at most maxEntries + 1 entries,
  // so a caller with a limit sees that it was passed without the reader
  // walking a huge directory. ZipError for a damaged archive.
  const std::vector<ZipEntry>& Entries(size_t maxEntries = SIZE_MAX);

  // Extracts the entries of the given central-directory indexes, in
  // central-directory order. A byteCap >= 0 limits the bytes handed to all
  // sinks together. Exceptions of the callbacks and sinks pass through.
  void Extract(const std::vector<size_t>& indexes, const CreateStream& create,
               const DoneStream& done, int64_t byteCap = -1);

  // Reads one entry into memory, at most cap bytes (ZipError beyond).
  std::string ReadEntry(size_t index, size_t cap);

 private:
  void ReadAt(int64_t offset, void* buffer, size_t count) const;
  void FindEnd();
  void ReadCentralDirectory(size_t maxEntries);
  void ExtractOne(const ZipEntry& central, const CreateStream& create, const DoneStream& done,
                  int64_t& capLeft);

  int fd_ = -1;
  int64_t fileSize_ = 0;
  bool endRead_ = false;
  EndRecords end_;
  bool entriesRead_ = false;
  std::vector<ZipEntry> entries_;
  std::vector<int64_t> dataLimits_;  // per entry: where its data must end

  // Small reads (directory records, local headers, tiny entries) are served
  // from one block of the file read ahead, so an archive of many small files
  // costs a read per block rather than several per entry.
  mutable std::string readAhead_;
  mutable int64_t readAheadAt_ = -1;
  // The buffers and the inflate state, made once and reused for every entry.
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
  std::string inBuffer_, outBuffer_;
};

// Decodes an entry name as stored: UTF-8 when flagged (or when the bytes are
// valid UTF-8), code page 437 otherwise. ZipError for a name flagged as UTF-8
// that is not.
std::string DecodeEntryName(const std::string& raw, bool utf8Flag);

bool IsValidUtf8(const std::string& text);

}  // namespace zip
