/*
 * Runs ZipReader over archives that ZipWriter builds in memory, plus two made by the Info-ZIP
 * tool. A test describes its entries, sets fields that differ from an ordinary archive, and saves
 * the built bytes in the fixture's folder. The reader then finds the end record, lists the central
 * directory with Entries() and unpacks through Extract() or ReadEntry(). Damaged input has to
 * surface as ZipError at one of these stages.
 */
#include "base/ZipReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "support/ZipWriter.h"

namespace fs = std::filesystem;
using zip::ZipEntry;
using zip::ZipError;
using zip::ZipReader;
using ziptest::ZipWriter;
using ziptest::ZipWriterEntry;

namespace {

// Gives each test a folder of its own, made before the body and removed after it.
class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvk-zipreader-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The default name is overwritten by each call, so pass separate names when two archives are
  // needed side by side.
  std::string Save(const std::string& bytes, const std::string& name = "a.zip") {
    std::string path = dir_ + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Extracts every entry into memory: name -> content.
  std::map<std::string, std::string> ReadAll(const std::string& path,
                                             std::vector<ZipEntry>* locals = nullptr) {
    ZipReader reader(path);
    std::vector<size_t> all;
    for (size_t i = 0; i < reader.Entries().size(); ++i) all.push_back(i);
    std::map<std::string, std::string> out;
    // Extract asks the first callback for a sink when it reaches an entry and hands that sink to
    // the second one afterwards. The content is already in the map by then, so the second has
    // nothing to do.
    reader.Extract(
        all,
        [&](const ZipEntry& e) {
          if (locals) locals->push_back(e);
          // The sink fills the map's own string. Adding further names does not move existing
          // values of a std::map, so that string stays in place.
          return std::make_unique<zip::StringSink>(out[e.name]);
        },
        [](const ZipEntry&, std::unique_ptr<zip::ZipSink>) {});
    return out;
  }

  std::string dir_;
};

TEST_F(ZipReaderTest, ListsAndExtractsStoredAndDeflatedEntriesInOrder) {
  ZipWriter w;
  w.Folder("pkg/");
  // The last argument is the ZIP method: 8 is deflate, 0 is stored. The 100000 equal bytes shrink
  // strongly, while the empty file checks a deflate stream that yields nothing.
  w.File("pkg/b.pas", std::string(100000, 'b'), 8);
  w.File("pkg/a.txt", "stored text", 0);
  w.File("pkg/empty", "", 8);
  std::string path = Save(w.Build());

  ZipReader reader(path);
  const auto& entries = reader.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "pkg/");
  EXPECT_TRUE(entries[0].isDirectory);
  // The top four bits of a Unix mode give the file type; 0x4000 is a folder.
  EXPECT_EQ(entries[0].attributes & 0xF000, 0x4000u);
  EXPECT_EQ(entries[1].name, "pkg/b.pas");
  EXPECT_EQ(entries[1].size, 100000);
  EXPECT_EQ(entries[1].host, zip::kHostUnix);
  // Octal 0100644 is a regular file with rw-r--r--.
  EXPECT_EQ(entries[1].attributes, 0100644u);
  EXPECT_FALSE(entries[1].isDirectory);
  EXPECT_FALSE(entries[1].isLink);
  EXPECT_EQ(entries[2].method, 0);

  auto files = ReadAll(path);
  EXPECT_EQ(files["pkg/b.pas"], std::string(100000, 'b'));
  EXPECT_EQ(files["pkg/a.txt"], "stored text");
  EXPECT_EQ(files["pkg/empty"], "");
  EXPECT_EQ(reader.End().totalEntries, 4);
}

TEST_F(ZipReaderTest, DerivesFolderAndLinkFlagsPerHostSystem) {
  // The host decides where the attributes sit: MS-DOS uses the low bits, while Unix keeps its mode
  // in the upper 16, hence the shifts in the rows.
  struct Case {
    uint8_t host;
    uint32_t external;
    std::string name;
    bool dir, link;
  } cases[] = {
      {0, 0x10, "d", true, false},   // MS-DOS folder bit
      {0, 0x20, "f", false, false},  // MS-DOS archive bit: regular file
      {0, 0x400, "l", false, true},  // MS-DOS reparse point
      {3, 0120777u << 16, "l", false, true},
      {3, 0040755u << 16, "d", true, false},
      {3, 0020644u << 16, "c", false, false},  // character device: neither
      {3, 0, "x/", true, false},               // no attributes: the name decides
      {3, 0, "x", false, false},
      {11, 0x10, "x/", true, false},  // other host: the name decides
      {11, 0x400, "y", false, false},
  };
  ZipWriter w;
  for (const auto& c : cases) {
    ZipWriterEntry e;
    // The index makes repeated names distinct, such as "l2" and "l3".
    e.name = c.name + std::to_string(w.entries.size());
    // A trailing slash has to stay last because it can decide the folder flag: "x/" becomes
    // "x/6/", not "x/6".
    if (c.name.back() == '/') e.name = c.name + std::to_string(w.entries.size()) + "/";
    e.host = c.host;
    e.externalAttributes = c.external;
    w.Add(e);
  }
  ZipReader reader(Save(w.Build()));
  const auto& entries = reader.Entries();
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].isDirectory, cases[i].dir);
    EXPECT_EQ(entries[i].isLink, cases[i].link);
    // For Unix entries the mode is moved down to the low bits; for the other hosts the field is
    // passed on unchanged.
    EXPECT_EQ(entries[i].attributes,
              cases[i].host == 3 ? cases[i].external >> 16 : cases[i].external);
  }
}

TEST_F(ZipReaderTest, DataDescriptorEntriesTakeTheirSizesFromTheCentralDirectory) {
  ZipWriter w;
  w.File("pkg/a.pas", "unit a; interface implementation end.", 8).dataDescriptor = true;
  w.File("pkg/b.txt", "stored with descriptor", 0).dataDescriptor = true;
  std::vector<ZipEntry> locals;
  auto files = ReadAll(Save(w.Build()), &locals);
  EXPECT_EQ(files["pkg/a.pas"], "unit a; interface implementation end.");
  EXPECT_EQ(files["pkg/b.txt"], "stored with descriptor");
  ASSERT_EQ(locals.size(), 2u);
  // 37 and 22 are the lengths of the two texts. The entry already carries them when its sink is
  // requested, before the descriptor behind the data is reached.
  EXPECT_EQ(locals[0].size, 37);
  EXPECT_EQ(locals[1].size, 22);
}

TEST_F(ZipReaderTest, ReadsZip64RecordsAndExtras) {
  ZipWriter w;
  w.zip64End = true;
  w.File("pkg/a", "zip64 data", 8).zip64 = true;
  w.File("pkg/b", "descriptor too", 8);
  w.entries.back().zip64 = true;
  w.entries.back().dataDescriptor = true;
  std::string path = Save(w.Build());
  ZipReader reader(path);
  EXPECT_TRUE(reader.End().zip64Found);
  EXPECT_EQ(reader.End().zip64TotalEntries, 2u);
  // 0xFFFF in the 16-bit count is the ZIP64 marker for "see the larger record", which holds the
  // real count of 2.
  EXPECT_EQ(reader.End().entriesOnDisk, 0xFFFF);
  auto files = ReadAll(path);
  EXPECT_EQ(files["pkg/a"], "zip64 data");
  EXPECT_EQ(files["pkg/b"], "descriptor too");
}

// Archives from the real Info-ZIP tool: forced ZIP64 and streamed entries
// with data descriptors.
TEST_F(ZipReaderTest, ReadsArchivesOfTheInfoZipTool) {
  if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no zip tool";
  fs::create_directories(dir_ + "/src/pkg/sub");
  // The unnamed stream closes at the end of the statement, so the content is on disk before the
  // tool runs.
  std::ofstream(dir_ + "/src/pkg/sub/u.pas") << std::string(5000, 'u');
  std::ofstream(dir_ + "/src/pkg/a.lpk") << "<x/>";
  // -fz forces ZIP64 records even for small files. The second archive goes through cat, so the
  // tool writes to a pipe instead of a file.
  std::string cmd = "cd '" + dir_ + "/src' && /usr/bin/zip -q -r -fz ../z64.zip pkg && " +
                    "/usr/bin/zip -q -r - pkg | cat > ../dd.zip";
  // A shell pipeline reports the status of its last command, here cat. If the second zip run
  // fails, that shows up when dd.zip is read, not here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  {
    ZipReader reader(dir_ + "/z64.zip");
    auto files = ReadAll(dir_ + "/z64.zip");
    EXPECT_EQ(files["pkg/sub/u.pas"], std::string(5000, 'u'));
    EXPECT_EQ(files["pkg/a.lpk"], "<x/>");
    bool folderSeen = false;
    for (const auto& e : reader.Entries()) folderSeen |= (e.name == "pkg/sub/" && e.isDirectory);
    EXPECT_TRUE(folderSeen);
  }
  // Written to a pipe, the tool cannot seek back: data descriptors follow.
  std::vector<ZipEntry> locals;
  auto streamed = ReadAll(dir_ + "/dd.zip", &locals);
  EXPECT_EQ(streamed["pkg/sub/u.pas"], std::string(5000, 'u'));
  EXPECT_EQ(streamed["pkg/a.lpk"], "<x/>");
  bool descriptor = false;
  for (const auto& e : locals) descriptor |= e.hasDataDescriptor();
  EXPECT_TRUE(descriptor);
}

TEST_F(ZipReaderTest, EndRecordsOfNonArchivesAreNotFound) {
  // Opening a file that is no archive succeeds, and End().found tells the outcome; Entries() is
  // what throws. A missing file fails in the constructor already.
  ZipReader empty(Save("", "empty"));
  EXPECT_FALSE(empty.End().found);
  EXPECT_THROW(empty.Entries(), ZipError);
  // An end record is 22 bytes plus a comment of at most 65535, so 70000 bytes make the file longer
  // than the stretch that can hold one. The signature takes up the last four bytes.
  ZipReader text(Save(std::string(70000, 'x') + "PK\x05\x06", "text"));
  EXPECT_FALSE(text.End().found);  // a signature without room for its record
  EXPECT_THROW(ZipReader(dir_ + "/missing.zip"), ZipError);
}

// A failure that names the archive file tells its reason apart from the
// path, for callers that name the archive in words of their own.
TEST_F(ZipReaderTest, AFolderIsNoArchiveAndItsReasonLeavesThePathOut) {
  try {
    ZipReader folder(dir_);
    FAIL() << "a folder was opened as an archive";
  } catch (const ZipError& e) {
    EXPECT_EQ(std::string(e.what()), "Not a ZIP archive file: " + dir_);
    EXPECT_EQ(e.Reason(), "Not a ZIP archive file");
  }
}

TEST_F(ZipReaderTest, EndRecordWithCommentAndPrefixIsFound) {
  ZipWriter w;
  w.prefix = "#!/bin/sh\nexit 0\n";
  // The fake signature lies behind the real record, so a search from the end of the file meets it
  // first and must go on past it.
  w.comment = "a comment PK\x05\x06 with a fake signature";
  w.File("pkg/a", "x", 0);
  // The stored offset counts from the start of the file, so it has to include the script in front.
  w.entries.back().localHeaderOffset = w.prefix.size();
  ZipReader reader(Save(w.Build()));
  EXPECT_TRUE(reader.End().found);
  ASSERT_EQ(reader.Entries().size(), 1u);
  EXPECT_EQ(reader.ReadEntry(0, 100), "x");
}

TEST_F(ZipReaderTest, LimitOnTheListingStopsEarly) {
  ZipWriter w;
  for (int i = 0; i < 20; ++i) w.File("pkg/f" + std::to_string(i), "", 0);
  ZipReader reader(Save(w.Build()));
  // One entry beyond the limit is returned, so a caller can tell "more than 5" from "exactly 5".
  EXPECT_EQ(reader.Entries(5).size(), 6u);
}

TEST_F(ZipReaderTest, DecodesNames) {
  // 0x8E followed by "r" is not valid UTF-8, so an unflagged name falls back to CP437, where that
  // byte is "Ä".
  EXPECT_EQ(zip::DecodeEntryName("\x8e"
                                 "rger",
                                 false),
            "\xc3\x84rger");                                               // CP437 Ä
  EXPECT_EQ(zip::DecodeEntryName("\xc3\x84rger", false), "\xc3\x84rger");  // unflagged UTF-8
  EXPECT_EQ(zip::DecodeEntryName("\xc3\x84rger", true), "\xc3\x84rger");
  // With the UTF-8 flag set there is no fallback; the same bytes are an error.
  EXPECT_THROW(zip::DecodeEntryName("\x8erger", true), ZipError);
  // C0 80 would spell U+0000 in two bytes, and ED A0 80 would be the surrogate U+D800; UTF-8
  // allows neither.
  EXPECT_FALSE(zip::IsValidUtf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(zip::IsValidUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_TRUE(zip::IsValidUtf8("\xf0\x9f\x98\x80"));
}

TEST_F(ZipReaderTest, ByteCapStopsTheExtraction) {
  ZipWriter w;
  w.File("pkg/a", std::string(1000, 'a'), 8);
  w.File("pkg/b", std::string(1000, 'b'), 8);
  ZipReader reader(Save(w.Build()));
  std::string sink;
  // Each entry of 1000 bytes fits the cap of 1500 by itself. Only a cap on the sum of both, 2000
  // bytes, makes this throw.
  EXPECT_THROW(reader.Extract(
                   {0, 1}, [&](const ZipEntry&) { return std::make_unique<zip::StringSink>(sink); },
                   [](const ZipEntry&, std::unique_ptr<zip::ZipSink>) {}, 1500),
               ZipError);
  EXPECT_LE(sink.size(), 1500u);
}

// Every lie a hostile archive may tell ends in ZipError, never in a crash, a
// huge allocation or bytes handed out unchecked.
TEST_F(ZipReaderTest, RefusesLyingArchives) {
  struct Case {
    const char* what;
    // A function instead of ready bytes, so each archive is built when the loop reaches its row.
    std::function<std::string()> make;
    const char* message;  // part of the error text
  };
  // Returns a maker for an archive with one entry of 3004 bytes. The lie runs after the entry is
  // added and before Build(), so it can alter what is written to the headers as well as the data.
  auto one = [](std::function<void(ZipWriterEntry&)> lie, uint16_t method = 8) {
    return [lie, method] {
      ZipWriter w;
      lie(w.File("pkg/a.pas", std::string(3000, 'q') + "tail", method));
      return w.Build();
    };
  };
  auto honest = one([](ZipWriterEntry&) {})();
  // Writes v in little-endian order, as ZIP stores its numbers. The text is passed by value, so
  // honest stays intact for the other rows.
  auto patch32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // Without a comment the end record is the last 22 bytes. The rows below patch its fields: disk
  // number at +4, total count at +10, directory size at +12 and directory offset at +16.
  const size_t eocd = honest.size() - 22;
  // Rows that set the central and the local field alike get past the comparison of the two headers
  // and test the later check on the data; rows that set one of them test the comparison. The
  // message part tells which check answered, so a row cannot pass through an unrelated error.
  const Case cases[] = {
      {"bad crc", one([](ZipWriterEntry& e) { e.centralCrc = e.localCrc = 1234; }), "CRC-32"},
      {"bad stored crc", one([](ZipWriterEntry& e) { e.centralCrc = e.localCrc = 1; }, 0),
       "CRC-32"},
      {"local crc differs", one([](ZipWriterEntry& e) { e.localCrc = 77; }), "differs"},
      {"unsupported method", one([](ZipWriterEntry& e) { e.method = 12; }), "method 12"},
      {"local method differs", one([](ZipWriterEntry& e) { e.localMethod = 0; }), "differs"},
      {"encrypted", one([](ZipWriterEntry& e) { e.flags = 1; }), "encrypted"},
      {"locally encrypted", one([](ZipWriterEntry& e) { e.localFlags = 1; }), "encrypted"},
      {"inflates past size", one([](ZipWriterEntry& e) { e.centralSize = e.localSize = 10; }),
       "past its declared size"},
      {"shorter than size", one([](ZipWriterEntry& e) { e.centralSize = e.localSize = 5000; }),
       "shorter"},
      {"stored sizes differ", one([](ZipWriterEntry& e) { e.centralSize = 5; }, 0), "two sizes"},
      {"compressed size past the directory",
       one([](ZipWriterEntry& e) { e.centralCompressed = e.localCompressed = 100000; }), "outside"},
      {"local compressed size differs", one([](ZipWriterEntry& e) { e.localCompressed = 3; }),
       "differs"},
      {"garbage deflate data", one([](ZipWriterEntry& e) { e.rawData = std::string(50, '\xff'); }),
       "damaged"},
      {"deflate stream cut short",
       one([](ZipWriterEntry& e) { e.rawData = ziptest::RawDeflate(e.data).substr(0, 10); }),
       "truncated"},
      {"local header offset past directory",
       one([](ZipWriterEntry& e) { e.localHeaderOffset = 0x7FFFFFF0; }), "outside"},
      {"local header offset inside itself", one([](ZipWriterEntry& e) { e.localHeaderOffset = 5; }),
       "damaged"},
      {"size above 2^63", one([](ZipWriterEntry& e) {
         // A 32-bit field cannot hold this size, so the entry needs the ZIP64 extra. 2^63 is one
         // more than a signed 64-bit number can hold.
         e.zip64 = true;
         e.centralSize = 0x8000000000000000ull;
       }),
       "out of range"},
      {"name flagged utf-8 that is not", one([](ZipWriterEntry& e) {
         // 0xFF occurs nowhere in UTF-8, while flag 0x0800 claims that the name is UTF-8.
         e.name = "pkg/\xff";
         e.flags = 0x0800;
       }),
       "UTF-8"},
      {"directory offset out of range", [&] { return patch32(honest, eocd + 16, 0xFFFFFF00); },
       "outside"},
      {"directory size out of range", [&] { return patch32(honest, eocd + 12, 0x7FFFFFFF); },
       "outside"},
      {"huge declared count",
       [&] {
         std::string s = honest;
         // Both count bytes become 0xFF, which declares 65535 entries where the directory holds
         // one.
         s[eocd + 10] = s[eocd + 11] = '\xff';
         return s;
       },
       "more entries"},
      {"split archive",
       [&] {
         std::string s = honest;
         // A nonzero disk number says that the archive continues from other volumes.
         s[eocd + 4] = 1;
         return s;
       },
       "several"},
      {"cut in the data", [&] { return honest.substr(0, 100); }, "no end record"},
      {"zip64 count too large",
       [] {
         ZipWriter w;
         w.declaredEntries = 0x7FFFFFFFFFFFFFFFull;
         w.File("pkg/a", "x");
         return w.Build();
       },
       "more entries"},
      {"two entries share their data",
       [] {
         ZipWriter w;
         w.File("pkg/a", "x");
         // Offset 0 is the header of "pkg/a", so both directory entries claim the same bytes.
         w.File("pkg/b", "x").localHeaderOffset = 0;
         return w.Build();
       },
       "overlap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Save(c.make());
    try {
      // Opens, lists and extracts in one go, because the rows fail at different stages. Another
      // exception type is not caught below and fails the test.
      ReadAll(path);
      ADD_FAILURE() << "no error";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(ZipReaderTest, EveryTruncationFailsCleanly) {
  ZipWriter w;
  w.File("pkg/a", std::string(2000, 'a'), 8);
  w.File("pkg/b", "bbb", 0);
  const std::string bytes = w.Build();
  // Stops one byte short of the full length, because the whole archive is valid. Each shorter
  // piece lacks at least the last byte of the end record. The 2000 equal bytes deflate to very
  // few, which keeps the number of rounds small.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::string path = Save(bytes.substr(0, cut));
    EXPECT_THROW(ReadAll(path), ZipError) << "cut at " << cut;
  }
}

}  // namespace
