// A small ZIP writer for tests. It writes honest archives by default and can
// be told to lie in every field a reader must not trust: names that differ
// between the local header and the central directory, sizes, CRCs, methods,
// flags, attributes, ZIP64 records and the declared entry count.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ziptest {

// Assembles a ZIP archive in memory from a list of entry descriptions. The add methods append an
// entry and return a reference, so a test can go on to set an override on it. Nothing is encoded
// until Build, which resolves each unset optional to a fallback, writes local headers and data to
// the output while collecting the central directory aside, then appends that directory and the end
// records. Save puts the same bytes in a file.
struct ZipWriterEntry {
  std::string name;                      // central-directory name bytes
  std::optional<std::string> localName;  // local-header name when it differs
  std::string data;                      // uncompressed content
  uint16_t method = 0;                   // 0 stored, 8 deflated, others written raw
  std::optional<std::string> rawData;    // the bytes written as entry data, as given
  uint16_t flags = 0;                    // extra general-purpose flags (0x0001 encrypted)
  std::optional<uint16_t> localFlags;    // local-header flags when they differ
  uint8_t host = 3;
  uint32_t externalAttributes = 0100644u << 16;
  std::optional<uint64_t> centralSize, localSize;
  std::optional<uint64_t> centralCompressed, localCompressed;
  std::optional<uint32_t> centralCrc, localCrc;
  std::optional<uint16_t> localMethod;
  bool dataDescriptor = false;                // flag bit 3, zeros in the local header
  bool zip64 = false;                         // sizes and offset through ZIP64 extra fields
  std::optional<uint64_t> localHeaderOffset;  // central offset when it lies
};

// The inner call with Z_NULL yields zlib's starting value, so empty data gives 0.
inline uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                     reinterpret_cast<const Bytef*>(data.data()),
                                     static_cast<uInt>(data.size())));
}

inline std::string RawDeflate(const std::string& data, int level = 6) {
  z_stream z{};
  // Negative window bits make zlib emit a bare deflate stream without its header and checksum, the
  // form ZIP method 8 stores.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The buffer holds the worst case, so a single Z_FINISH call can complete; any result but
  // Z_STREAM_END is then an error.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // Released before the check below, so the throw does not leak the zlib state.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

class ZipWriter {
 public:
  // Entry count written in the end records; absent: the true count. Above
  // 0xFFFF it goes into a ZIP64 end record.
  std::optional<uint64_t> declaredEntries;
  bool zip64End = false;  // always write the ZIP64 end record and locator
  std::string comment;
  // Recorded offsets count these bytes, since they are measured from the start of the output.
  std::string prefix;  // bytes before the first entry

  // The reference points into the vector, so use it before the next add, which may reallocate and
  // leave it dangling.
  ZipWriterEntry& Add(ZipWriterEntry e) {
    entries.push_back(std::move(e));
    return entries.back();
  }
  ZipWriterEntry& File(const std::string& name, const std::string& data, uint16_t method = 8,
                       uint32_t mode = 0100644) {
    ZipWriterEntry e;
    e.name = name;
    e.data = data;
    e.method = method;
    e.externalAttributes = mode << 16;
    return Add(std::move(e));
  }
  ZipWriterEntry& Folder(const std::string& name) {
    ZipWriterEntry e;
    e.name = name;
    // The Unix directory mode sits in the high half and the MS-DOS directory bit, 0x10, in the low
    // one. The name is written as given, so the caller supplies any trailing slash.
    e.externalAttributes = (040755u << 16) | 0x10;
    return Add(std::move(e));
  }
  ZipWriterEntry& Link(const std::string& name, const std::string& target) {
    ZipWriterEntry e;
    e.name = name;
    e.data = target;
    // The mode marks a symbolic link; its target is the entry's content, stored uncompressed
    // because method stays 0.
    e.externalAttributes = 0120777u << 16;
    return Add(std::move(e));
  }
  // An MS-DOS entry with the given attribute byte(s).
  ZipWriterEntry& DosFile(const std::string& name, const std::string& data, uint32_t attrs) {
    ZipWriterEntry e;
    e.name = name;
    e.data = data;
    // Host 0 means MS-DOS, so the attributes go in unshifted rather than as a Unix mode in the
    // high half.
    e.host = 0;
    e.externalAttributes = attrs;
    return Add(std::move(e));
  }

  std::string Build() const {
    std::string out = prefix;
    std::string central;
    for (const auto& e : entries) {
      // rawData wins over method and is never compressed here, while the CRC and uncompressed size
      // below still come from data.
      const std::string payload =
          e.rawData ? *e.rawData : (e.method == 8 ? RawDeflate(e.data) : e.data);
      const uint32_t crc = Crc32(e.data);
      const uint64_t usize = e.data.size(), csize = payload.size();
      const uint64_t offset = out.size();
      const uint16_t flags = static_cast<uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
      const std::string& lname = e.localName ? *e.localName : e.name;

      // Local header.
      std::string lextra;
      uint64_t lus = e.localSize.value_or(usize), lcs = e.localCompressed.value_or(csize);
      // A centralCrc set alone also changes the local CRC, unlike centralSize, which leaves the
      // local size true.
      uint32_t lcrc = e.localCrc.value_or(e.centralCrc.value_or(crc));
      // Zeroing comes after the overrides, so a data descriptor also discards localSize,
      // localCompressed and localCrc.
      if (e.dataDescriptor) lus = lcs = lcrc = 0;
      uint32_t lus32 = static_cast<uint32_t>(lus), lcs32 = static_cast<uint32_t>(lcs);
      if (e.zip64 && !e.dataDescriptor) {
        // ZIP64 extra field: id 1, then 16 bytes holding the uncompressed size before the
        // compressed one, the reverse of the header's order. The 0xFFFFFFFF markers send a reader
        // here.
        put16(lextra, 1);
        put16(lextra, 16);
        put64(lextra, lus);
        put64(lextra, lcs);
        lus32 = lcs32 = 0xFFFFFFFF;
      }
      put32(out, 0x04034b50);
      put16(out, e.zip64 ? 45 : 20);
      put16(out, e.localFlags.value_or(flags));
      put16(out, e.localMethod.value_or(e.method));
      put16(out, 0);
      // DOS date for 1 January 1980: year 0, month 1 shifted left by 5, plus day 1, gives 0x21. A
      // fixed stamp keeps the output repeatable.
      put16(out, 0x21);
      put32(out, lcrc);
      put32(out, lcs32);
      put32(out, lus32);
      put16(out, static_cast<uint16_t>(lname.size()));
      put16(out, static_cast<uint16_t>(lextra.size()));
      out += lname;
      out += lextra;
      out += payload;
      // The descriptor follows the data and carries the payload's true sizes, though its CRC
      // honours centralCrc. ZIP64 widens both sizes to 8 bytes.
      if (e.dataDescriptor) {
        put32(out, 0x08074b50);
        put32(out, e.centralCrc.value_or(crc));
        if (e.zip64) {
          put64(out, csize);
          put64(out, usize);
        } else {
          put32(out, static_cast<uint32_t>(csize));
          put32(out, static_cast<uint32_t>(usize));
        }
      }

      // Central-directory record.
      const uint64_t cus = e.centralSize.value_or(usize), ccs = e.centralCompressed.value_or(csize);
      const uint64_t lho = e.localHeaderOffset.value_or(offset);
      std::string cextra;
      uint32_t cus32 = static_cast<uint32_t>(cus), ccs32 = static_cast<uint32_t>(ccs),
               lho32 = static_cast<uint32_t>(lho);
      if (e.zip64) {
        put16(cextra, 1);
        // Three 8-byte values, as the header offset moves here along with both sizes.
        put16(cextra, 24);
        put64(cextra, cus);
        put64(cextra, ccs);
        put64(cextra, lho);
        cus32 = ccs32 = lho32 = 0xFFFFFFFF;
      }
      put32(central, 0x02014b50);
      // The host fills the high byte: host 3 gives 0x033F.
      put16(central, static_cast<uint16_t>((e.host << 8) | 63));
      put16(central, e.zip64 ? 45 : 20);
      put16(central, flags);
      put16(central, e.method);
      put16(central, 0);
      put16(central, 0x21);
      put32(central, e.centralCrc.value_or(crc));
      put32(central, ccs32);
      put32(central, cus32);
      put16(central, static_cast<uint16_t>(e.name.size()));
      put16(central, static_cast<uint16_t>(cextra.size()));
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      put32(central, e.externalAttributes);
      put32(central, lho32);
      central += e.name;
      central += cextra;
    }
    const uint64_t cdOffset = out.size();
    // A declared count changes the end records alone; the entries written stay the same.
    const uint64_t count = declaredEntries.value_or(entries.size());
    out += central;
    // Declaring 70000 entries forces the ZIP64 records even for an archive of two.
    const bool big = zip64End || count > 0xFFFF || cdOffset > 0xFFFFFFFFu;
    if (big) {
      const uint64_t recordAt = out.size();
      put32(out, 0x06064b50);
      // The record's size without its first 12 bytes: 2 + 2 + 4 + 4 + 4 * 8 = 44.
      put64(out, 44);
      put16(out, 45);
      put16(out, 45);
      put32(out, 0);
      put32(out, 0);
      put64(out, count);
      put64(out, count);
      put64(out, central.size());
      put64(out, cdOffset);
      put32(out, 0x07064b50);
      put32(out, 0);
      // The locator points back to where the ZIP64 end record began.
      put64(out, recordAt);
      put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Once the ZIP64 record exists, count, size and offset here all become markers deferring to
    // it.
    const uint16_t count16 = big ? 0xFFFF : static_cast<uint16_t>(count);
    put16(out, count16);
    put16(out, count16);
    put32(out, big ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
    put32(out, big ? 0xFFFFFFFFu : static_cast<uint32_t>(cdOffset));
    put16(out, static_cast<uint16_t>(comment.size()));
    out += comment;
    return out;
  }

  void Save(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // The file is already truncated here, so a throw from Build leaves it empty.
    const std::string bytes = Build();
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
  }

  std::vector<ZipWriterEntry> entries;

 private:
  static void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  }
  // Low half first gives little-endian order: 0x04034b50 comes out as 50 4B 03 04.
  static void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  }
  static void put64(std::string& s, uint64_t v) {
    put32(s, static_cast<uint32_t>(v));
    put32(s, static_cast<uint32_t>(v >> 32));
  }
};

}  // namespace ziptest
