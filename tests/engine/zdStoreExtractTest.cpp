/*
 * Checks that unpacking an archive or copying a folder into the store either yields the complete
 * tree or throws and leaves no destination of its own behind. Most tests build an archive with
 * ZipWriter, bend a header field or a name, save it below the TestEnv folder and pass its path to
 * ExtractSafe, often through ExpectRefused, which pins the exact message. The copy tests extend
 * the same fixture with a source folder and compare HashTree with digests built by hand. A few
 * tests drive TCappedFile, TSafeExtractor and TZipCounter directly. Dest() is one fixed path that
 * must not exist beforehand, so a test that unpacks twice removes it or uses another folder.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "support/TestEnv.h"
#include "support/ZipWriter.h"

namespace fs = std::filesystem;
using ziptest::ZipWriter;
using ziptest::ZipWriterEntry;

namespace {

class StoreExtractTest : public ::testing::Test {
 protected:
  // Calls with the default name share one path, so a test that needs two archives at the same time
  // has to give them different names.
  std::string Archive(const ZipWriter& w, const std::string& name = "a.zip") {
    std::string path = env_.Path(name);
    w.Save(path);
    return path;
  }
  std::string Dest() const { return env_.Path("store/pkg-1.0"); }
  // Uses lstat so that a dangling link counts as existing. A call that follows links would miss
  // one left in the destination's place.
  bool Exists(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  // A file that cannot be opened reads as an empty string. Comparing with non-empty content
  // therefore also proves that the file is there.
  std::string Read(const std::string& path) const {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // Extraction must fail with exactly this message and leave no destination.
  void ExpectRefused(const ZipWriter& w, const std::string& message, bool optional = false) {
    std::string archive = Archive(w);
    try {
      ExtractSafe(archive, Dest(), optional);
      // Records the failure without leaving the method, so the checks on the destination and the
      // archive below still run. The handler takes std::exception because errors of the ZIP reader
      // arrive here as well as EPkgError.
      ADD_FAILURE() << "extracted, expected: " << message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_FALSE(Exists(Dest())) << message;
    EXPECT_TRUE(Exists(archive));  // the archive itself is never deleted here
  }

  tvk_test::TestEnv env_;
};

// Begins with two good entries, pkg/ and pkg/a.lpk, and lets the caller append more. Tests rely on
// both: the counter expects 2 entries, and a bad entry added here comes after good ones.
ZipWriter withTop(std::function<void(ZipWriter&)> more) {
  ZipWriter w;
  w.Folder("pkg/");
  w.File("pkg/a.lpk", "<CONFIG/>");
  more(w);
  return w;
}

TEST_F(StoreExtractTest, StripsTheSingleTopFolder) {
  ZipWriter w = withTop([](ZipWriter& zip) {
    zip.Folder("pkg/empty/");
    // The last argument is the ZIP compression method: 0 stores the bytes as they are, 8 deflates
    // them. Both ways are used in these tests.
    zip.File("pkg/src/u.pas", "unit u; interface implementation end.", 0);
    zip.File("pkg/sub/.tvk.json", "{}");  // only the top level is reserved
  });
  ExtractSafe(Archive(w), Dest(), false);
  EXPECT_EQ(Read(Dest() + "/a.lpk"), "<CONFIG/>");
  EXPECT_EQ(Read(Dest() + "/src/u.pas"), "unit u; interface implementation end.");
  EXPECT_TRUE(fs::is_directory(Dest() + "/empty"));
  EXPECT_EQ(Read(Dest() + "/sub/.tvk.json"), "{}");
  EXPECT_FALSE(Exists(Dest() + "/pkg"));
}

TEST_F(StoreExtractTest, OptionalTopFolderUnpacksAsItIs) {
  ZipWriter w = withTop([](ZipWriter& zip) { zip.File("other/x", "x"); });
  // pkg/ and other/ are two top folders, so stripping one is impossible. With the optional flag
  // nothing is stripped and both appear below the destination under their full names.
  ExpectRefused(w, "ZIP must have a single top folder");
  ExtractSafe(Archive(w), Dest(), true);
  EXPECT_EQ(Read(Dest() + "/pkg/a.lpk"), "<CONFIG/>");
  EXPECT_EQ(Read(Dest() + "/other/x"), "x");

  ZipWriter flat;
  flat.File("readme.txt", "hi");
  flat.File("pkg/a.lpk", "<x/>");
  fs::remove_all(Dest());
  // The first entry, readme.txt, lies in no folder at all, which gives a different message from
  // having two top folders.
  ExpectRefused(flat, "ZIP has no top folder");
  ExtractSafe(Archive(flat), env_.Path("flat"), true);
  EXPECT_EQ(Read(env_.Path("flat/readme.txt")), "hi");
  EXPECT_EQ(Read(env_.Path("flat/pkg/a.lpk")), "<x/>");
}

TEST_F(StoreExtractTest, ExistingDestinationIsRefusedAndLeftAlone) {
  fs::create_directories(Dest());
  std::ofstream(Dest() + "/mine") << "keep";
  try {
    ExtractSafe(Archive(withTop([](ZipWriter&) {})), Dest(), false);
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Extraction folder already exists");
  }
  EXPECT_EQ(Read(Dest() + "/mine"), "keep");
  // A dangling link in the destination's place counts as existing.
  fs::remove_all(Dest());
  // Unpacking through this link would create the folder "nowhere". The check below that it is
  // still missing shows the link was not followed.
  fs::create_symlink(env_.Path("nowhere"), Dest());
  EXPECT_THROW(ExtractSafe(Archive(withTop([](ZipWriter&) {})), Dest(), false), EPkgError);
  EXPECT_FALSE(Exists(env_.Path("nowhere")));
}

TEST_F(StoreExtractTest, DestinationBelowALinkIsRefused) {
  fs::create_directories(env_.Path("real"));
  fs::create_symlink(env_.Path("real"), env_.Path("linked"));
  // Here the link is a parent of the destination and not the destination itself. Following it
  // would put the files into "real", which has to stay empty.
  EXPECT_THROW(ExtractSafe(Archive(withTop([](ZipWriter&) {})), env_.Path("linked/pkg"), false),
               EPkgError);
  EXPECT_TRUE(fs::is_empty(env_.Path("real")));
}

// Each row: the archive and the exact refusal, in the order the checks run.
TEST_F(StoreExtractTest, RefusesHostileNames) {
  // One character more than the 255 that common file systems allow for a single name.
  const std::string longName(256, 'n');
  // Device names are refused in any letter case and with an extension, and the manifest name also
  // as a folder. Messages about control characters leave the path out, so they do not print what
  // they refuse. The literal with \x01 is split before its b because \x01b would be read as a
  // single escape.
  struct Row {
    std::string name;
    std::string message;
  } rows[] = {
      {"pkg/../x", "Unsafe path component: pkg/../x"},
      {"pkg/a/../../x", "Unsafe path component: pkg/a/../../x"},
      {"pkg/./x", "Unsafe path component: pkg/./x"},
      {"pkg\\..\\x", "Unsafe relative path: pkg\\..\\x"},
      {"pkg/C:x", "Unsafe relative path: pkg/C:x"},
      {"pkg/sub/aux.txt", "Reserved device name in path: pkg/sub/aux.txt"},
      {"pkg/COM3", "Reserved device name in path: pkg/COM3"},
      {"pkg/lpt9.log", "Reserved device name in path: pkg/lpt9.log"},
      {"pkg/a\x01"
       "b",
       "Control character in path"},
      {"pkg/new\nline", "Control character in path"},
      {"pkg/" + longName, "Unsafe path component: pkg/" + longName},
      {"pkg/dir./f", "Unsafe path component: pkg/dir./f"},
      {"pkg/f ", "Unsafe path component: pkg/f "},
      {"pkg/.tvk.json", "ZIP contains reserved manifest name"},
      {"pkg/.TVK.JSON", "ZIP contains reserved manifest name"},
      {"pkg/.tvk.json/", "ZIP contains reserved manifest name"},
      {"elsewhere/x", "ZIP must have a single top folder"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The bad name is the third entry, so the top folder pkg is already settled when it is
    // checked.
    ExpectRefused(withTop([&](ZipWriter& w) { w.File(row.name, "x"); }), row.message);
  }
  // The first entry decides the top folder and is checked on its own.
  for (const auto& [first, message] : std::vector<std::pair<std::string, std::string>>{
           {"/abs/x", "Unsafe relative path: /abs/x"},
           {"C:/x", "Unsafe relative path: C:/x"},
           {"../x", "Unsafe path component: ../x"},
       }) {
    ZipWriter w;
    w.File(first, "x");
    ExpectRefused(w, message);
    // The optional top folder relaxes only the folder rule. The checks on names apply in the same
    // way.
    ExpectRefused(w, message, true);
  }
}

TEST_F(StoreExtractTest, RefusesSpecialFilesAndLinks) {
  // The last argument of File is a Unix mode: its upper bits give the file type, 0644 the
  // permissions. Links are refused wherever they point, so "inside" fails although its target is
  // in the archive. The DOS attribute 0x400 marks a Windows reparse point and is treated as a
  // link.
  struct Row {
    std::function<void(ZipWriter&)> add;
    std::string message;
  } rows[] = {
      {[](ZipWriter& w) { w.File("pkg/tty", "", 0, 0020644); },
       "ZIP contains a special file: pkg/tty"},
      {[](ZipWriter& w) { w.File("pkg/disk", "", 0, 0060644); },
       "ZIP contains a special file: pkg/disk"},
      {[](ZipWriter& w) { w.File("pkg/fifo", "", 0, 0010644); },
       "ZIP contains a special file: pkg/fifo"},
      {[](ZipWriter& w) { w.File("pkg/sock", "", 0, 0140644); },
       "ZIP contains a special file: pkg/sock"},
      {[](ZipWriter& w) { w.Link("pkg/inside", "a.lpk"); },
       "The archive holds a link, which is not unpacked: pkg/inside. Nothing was installed."},
      {[](ZipWriter& w) { w.Link("pkg/outside", "../../../../etc/passwd"); },
       "The archive holds a link, which is not unpacked: pkg/outside. Nothing was installed."},
      {[](ZipWriter& w) { w.DosFile("pkg/junction", "", 0x400); },
       "The archive holds a link, which is not unpacked: pkg/junction. Nothing was installed."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    ExpectRefused(withTop(row.add), row.message);
  }
  // An MS-DOS entry's attribute bits are not Unix file types.
  ExtractSafe(Archive(withTop([](ZipWriter& w) {
                w.DosFile("pkg/dos.txt", "d", 0x20);
                // 0x2020 contains 0x2000, which is 0020000 in octal, the device type of the tty
                // row above. The entry unpacks only because its bits are read as DOS attributes.
                w.DosFile("pkg/indexed.txt", "i", 0x2020);
              })),
              Dest(), false);
  EXPECT_EQ(Read(Dest() + "/dos.txt"), "d");
  EXPECT_EQ(Read(Dest() + "/indexed.txt"), "i");
}

TEST_F(StoreExtractTest, RefusesNamesThatCollideOnDisk) {
  // Names are compared without regard to letter case, beyond ASCII too, with accents composed and
  // without repeated or trailing slashes. A folder and a file collide as well. The message names
  // the later entry by its path below the top folder, which is empty when pkg/ itself comes twice.
  struct Row {
    std::string a, b, message;
  } rows[] = {
      {"pkg/Unit1.pas", "pkg/unit1.PAS", "Duplicate ZIP path: unit1.PAS"},
      {"pkg/\xc3\x84rger.txt", "pkg/\xc3\xa4rger.txt", "Duplicate ZIP path: \xc3\xa4rger.txt"},
      // One name precomposed, the other decomposed: a normalising file
      // system stores both as one file.
      {"pkg/caf\xc3\xa9.pas", "pkg/cafe\xcc\x81.pas", "Duplicate ZIP path: cafe\xcc\x81.pas"},
      {"pkg/CAF\xc3\x89.pas", "pkg/cafe\xcc\x81.pas", "Duplicate ZIP path: cafe\xcc\x81.pas"},
      {"pkg/lib/", "pkg/LIB", "Duplicate ZIP path: LIB"},
      {"pkg/a//b", "pkg/a/b", "Duplicate ZIP path: a/b"},
      {"pkg/", "pkg/", "Duplicate ZIP path: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.b);
    ZipWriter w;
    w.Folder("pkg/");
    (row.a.back() == '/' ? w.Folder(row.a) : w.File(row.a, "1"));
    (row.b.back() == '/' ? w.Folder(row.b) : w.File(row.b, "2"));
    // This row supplies both pkg/ entries itself, so the one added above is dropped and exactly
    // the pair from the row remains.
    if (row.a == "pkg/") w.entries.erase(w.entries.begin());
    ExpectRefused(w, row.message);
  }
  // The key that extraction compares drops the trailing slash and folds letter case, so a folder
  // and a file of one name get the same key.
  EXPECT_EQ(DuplicateKey("Src/A.pas/"), DuplicateKey("src/a.pas"));
}

TEST_F(StoreExtractTest, DeclaredSizesAreCappedBeforeAnythingIsWritten) {
  auto declared = [](std::vector<uint64_t> sizes) {
    ZipWriter w;
    w.Folder("pkg/");
    int i = 0;
    for (uint64_t size : sizes) {
      ZipWriterEntry& e = w.File("pkg/big" + std::to_string(i++), "small", 8);
      // The ordinary size fields have 32 bits and cannot hold the largest value used below, so the
      // sizes go into the ZIP64 fields.
      e.zip64 = true;
      // Both headers tell the same lie. If only one did, the comparison of local and central
      // header could refuse the archive for another reason.
      e.centralSize = e.localSize = size;
    }
    return w;
  };
  // 2147483649 is 2 GiB plus one byte. The next case reaches the same total with two entries that
  // are each far below the cap, so the sum is what counts.
  ExpectRefused(declared({2147483649ull}), "Expanded ZIP exceeds size cap");
  ExpectRefused(declared({1073741824ull, 1073741825ull}), "Expanded ZIP exceeds size cap");
  // This is 2 to the power of 63, one more than a signed 64-bit integer holds. Converted
  // carelessly it would turn negative and pass a check against an upper cap.
  ExpectRefused(declared({0x8000000000000000ull}), "ZIP entry size out of range: pkg/big0");
  // Exactly 2 GiB passes the cap; the entry then fails on its short data and
  // the destination made for it is gone again.
  ExpectRefused(declared({1073741824ull, 1073741824ull}),
                "ZIP entry is shorter than its declared size: pkg/big0");
}

TEST_F(StoreExtractTest, EntryInflatingPastItsDeclaredSizeStopsAtTheFirstExtraByte) {
  ZipWriter w;
  w.Folder("pkg/");
  ZipWriterEntry& e = w.File("pkg/bomb", std::string(11, 'b'), 8);
  // Eleven bytes are packed and ten declared, in both headers, so the lie shows only while the
  // data is being inflated.
  e.centralSize = e.localSize = 10;
  ExpectRefused(w, "Expanded ZIP size exceeds declared size");

  ZipWriter big;
  big.Folder("pkg/");
  // 4194304 equal bytes shrink to very little, and 1000 are declared. The limit has to hold when
  // the overrun is far larger than one byte, too.
  ZipWriterEntry& b = big.File("pkg/bomb", std::string(4 << 20, '\0'), 8);
  b.centralSize = b.localSize = 1000;
  ExpectRefused(big, "Expanded ZIP size exceeds declared size");
}

TEST_F(StoreExtractTest, LocalHeadersMustMatchTheCentralDirectory) {
  ExpectRefused(withTop([](ZipWriter& w) { w.File("pkg/b", "data").localName = "pkg/c"; }),
                "ZIP entry differs from the central directory");
  // The name in the central directory is harmless and only the local one climbs out. The refusal
  // names the difference, so the local name is not used as a path.
  ExpectRefused(
      withTop([](ZipWriter& w) { w.File("pkg/evil", "data").localName = "pkg/../../evil"; }),
      "ZIP entry differs from the central directory");
  // The central directory says 4 bytes, the length of "data", and the local header says 3.
  ExpectRefused(withTop([](ZipWriter& w) { w.File("pkg/b", "data").localSize = 3; }),
                "ZIP entry differs from the central directory");
}

TEST_F(StoreExtractTest, ReaderFailuresPassThroughAndLeaveNothing) {
  struct Row {
    std::function<void(ZipWriterEntry&)> lie;
    std::string message;
  } rows[] = {
      {[](ZipWriterEntry& e) { e.centralCrc = e.localCrc = 42; },
       "ZIP entry has a wrong CRC-32: pkg/b"},
      {[](ZipWriterEntry& e) { e.method = 14; }, "Unsupported ZIP compression method 14: pkg/b"},
      {[](ZipWriterEntry& e) { e.flags = 1; }, "ZIP entry is encrypted: pkg/b"},
      {[](ZipWriterEntry& e) { e.rawData = std::string(20, '\xfe'); },
       "ZIP entry data is damaged: pkg/b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // The bad entry comes after a good one, so something was written first.
    ExpectRefused(withTop([&](ZipWriter& w) { row.lie(w.File("pkg/b", std::string(500, 'b'))); }),
                  row.message);
  }
  // A truncated archive: its end record is gone.
  std::string bytes = withTop([](ZipWriter&) {}).Build();
  // The end record of a ZIP without a comment has 22 bytes, so cutting 30 removes it together with
  // the last bytes of the directory.
  std::ofstream(env_.Path("cut.zip"), std::ios::binary) << bytes.substr(0, bytes.size() - 30);
  // The error comes from the ZIP reader with its own type and is not wrapped in EPkgError, so
  // callers have to be ready for both.
  EXPECT_THROW(ExtractSafe(env_.Path("cut.zip"), Dest(), false), zip::ZipError);
  EXPECT_FALSE(Exists(Dest()));
}

TEST_F(StoreExtractTest, EntryCountsAreCheckedFirst) {
  ZipWriter w = withTop([](ZipWriter&) {});
  // The archive still holds two entries. The declared number alone triggers the refusal, before
  // the directory is listed.
  w.declaredEntries = 100001;
  ExpectRefused(w, "The ZIP declares 100001 entries, more than 100000");
  // 100000 passes that check; the listing then finds the lie.
  w.declaredEntries = 100000;
  ExpectRefused(w, "ZIP archive declares more entries than its directory holds");

  ZipWriter none;
  // An archive without entries gives the count -1, as the counter test below shows, and is refused
  // as invalid; it does not become an empty folder.
  ExpectRefused(none, "Invalid ZIP entry count");
}

TEST_F(StoreExtractTest, UnpacksZip64AndDataDescriptorArchives) {
  ZipWriter w;
  w.zip64End = true;
  w.Folder("pkg/").zip64 = true;
  w.File("pkg/a.pas", "unit a;", 8).zip64 = true;
  ZipWriterEntry& d = w.File("pkg/b.pas", "unit b;", 8);
  // With a data descriptor the sizes and the CRC-32 follow the data and the local header need not
  // hold them, so the comparison of the headers has to allow for such entries.
  d.dataDescriptor = true;
  ExtractSafe(Archive(w), Dest(), false);
  EXPECT_EQ(Read(Dest() + "/a.pas"), "unit a;");
  EXPECT_EQ(Read(Dest() + "/b.pas"), "unit b;");

  // The skip ends the test here and reports it as skipped, although the checks above have already
  // run.
  if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no zip tool";
  fs::create_directories(env_.Path("src/pkg/sub"));
  std::ofstream(env_.Path("src/pkg/sub/u.pas")) << std::string(70000, 'u');
  std::ofstream(env_.Path("src/pkg/p.lpk")) << "<CONFIG/>";
  // Forced ZIP64 records, and a stream to a pipe, which has data descriptors.
  const std::string cd = "cd '" + env_.Path("src") + "' && ";
  ASSERT_EQ(std::system((cd + "/usr/bin/zip -q -r -fz ../z64.zip pkg").c_str()), 0);
  // zip cannot seek back in a pipe to complete the headers, hence the descriptors. The shell
  // returns the status of cat, so a failure of zip itself would show only when the archive is
  // unpacked below.
  ASSERT_EQ(std::system((cd + "/usr/bin/zip -q -r - pkg | cat > ../dd.zip").c_str()), 0);
  for (const char* name : {"z64", "dd"}) {
    SCOPED_TRACE(name);
    const std::string out = env_.Path(std::string("real-") + name);
    ExtractSafe(env_.Path(std::string(name) + ".zip"), out, false);
    EXPECT_EQ(Read(out + "/sub/u.pas"), std::string(70000, 'u'));
    EXPECT_EQ(Read(out + "/p.lpk"), "<CONFIG/>");
  }
}

TEST_F(StoreExtractTest, ZipCounterReadsTheEndRecords) {
  {
    ZipWriter none;  // an end record at offset 0
    TZipCounter counter(Archive(none));
    // An empty archive and a text that is no archive both give -1, so a caller cannot tell them
    // apart by this value.
    EXPECT_EQ(counter.Declared(), -1);
  }
  {
    std::ofstream(env_.Path("text.zip")) << "not an archive";
    TZipCounter counter(env_.Path("text.zip"));
    EXPECT_EQ(counter.Declared(), -1);
  }
  {
    ZipWriter w = withTop([](ZipWriter&) {});
    TZipCounter counter(Archive(w));
    EXPECT_EQ(counter.Declared(), 2);
  }
  {
    ZipWriter w = withTop([](ZipWriter&) {});
    // Read as a signed number this would be -16 and look smaller than any limit. The counter
    // clamps it to the largest int64_t, so a comparison with the entry limit still refuses it.
    w.declaredEntries = 0xFFFFFFFFFFFFFFF0ull;
    TZipCounter counter(Archive(w));
    EXPECT_EQ(counter.Declared(), std::numeric_limits<int64_t>::max());
  }
}

TEST_F(StoreExtractTest, CappedFileNeverOpensAnExistingFileOrLink) {
  TSafeExtractor extractor;
  std::ofstream(env_.Path("there")) << "old";
  // The file must be created by this object. Opening one that exists would overwrite it, and
  // opening through the dangling link below would create its target.
  EXPECT_THROW(TCappedFile(env_.Path("there"), 10, extractor), EPkgError);
  EXPECT_EQ(Read(env_.Path("there")), "old");
  fs::create_symlink(env_.Path("target"), env_.Path("link"));
  EXPECT_THROW(TCappedFile(env_.Path("link"), 10, extractor), EPkgError);
  EXPECT_FALSE(Exists(env_.Path("target")));

  TCappedFile file(env_.Path("new"), 4, extractor);
  file.Write("abcd", 4);
  // Each write raises two counters: the file's own, held against its declared size, and the
  // extractor's total, held against the cap for the whole archive.
  EXPECT_EQ(file.Written, 4);
  EXPECT_EQ(extractor.Total, 4);
  try {
    file.Write("e", 1);
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Expanded ZIP size exceeds declared size");
  }
  // One byte is left in the total while the file itself may take ten. Two bytes fit the file but
  // bring the total to the cap plus one, so the second message is the one expected.
  extractor.Total = kStoreExpandedLimit - 1;
  TCappedFile other(env_.Path("other"), 10, extractor);
  try {
    other.Write("ab", 2);
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Expanded ZIP exceeds size cap");
  }
}

TEST_F(StoreExtractTest, CheckWrittenCatchesFilesTakenAwayOrChanged) {
  TSafeExtractor ex;
  ex.Dest = env_.MakeDir("dest");
  std::ofstream(ex.Dest + "/ok") << "1234";
  // Sets by hand what extraction records: each path below Dest with the size it should have. The
  // tab in the missing name has to appear as the visible \t in the message.
  ex.Written = {{"ok", 4}, {"gone\tfile", 3}};
  try {
    ex.CheckWritten();
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(),
                 "A file was gone right after it was unpacked: gone\\tfile. An antivirus may have "
                 "removed it.");
    EXPECT_EQ(e.AntivirusHit, ahGone);
  }
  // The file on disk has 4 bytes. A wrong size may have many causes, so it is reported without the
  // antivirus mark that a missing file gets.
  ex.Written = {{"ok", 5}};
  try {
    ex.CheckWritten();
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(),
                 "An unpacked file has 4 bytes where the archive says 5: ok. The archive may be "
                 "damaged, or another program changed the file.");
    EXPECT_EQ(e.AntivirusHit, ahNone);
  }
  // A link put in a file's place is not followed.
  fs::create_symlink(ex.Dest + "/ok", ex.Dest + "/swapped");
  ex.Written = {{"swapped", 4}};
  try {
    ex.CheckWritten();
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    // Only the beginning is compared, because the system's own reason for the failed open comes
    // after it.
    EXPECT_EQ(std::string(e.what()).rfind("A file cannot be opened right after it was unpacked: "
                                          "swapped: ",
                                          0),
              0u)
        << e.what();
  }
}

// Another program (as a malware scanner does) removes a file the moment it
// has been written and closed; the check after writing catches it.
TEST_F(StoreExtractTest, FileTakenAwayRightAfterWritingIsReportedAndNothingStays) {
  ZipWriter w;
  w.Folder("pkg/");
  // The large files around the victim give the watcher time to act.
  w.File("pkg/first.bin", std::string(32 << 20, '\0'), 8);
  w.File("pkg/victim.pas", "unit victim;", 8);
  w.File("pkg/last.bin", std::string(64 << 20, '\0'), 8);
  const std::string archive = Archive(w);
  // The parent has to exist before extraction starts, since the watch below is placed on it in
  // order to see the destination being created.
  const std::string parent = env_.MakeDir("store");

  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The watch is in place before the thread and the extraction start, so the creation of pkg-1.0
  // cannot be missed.
  ASSERT_GE(inotify_add_watch(fd, parent.c_str(), IN_CREATE), 0);
  bool removed = false;
  std::thread scanner([&] {
    int destWatch = -1;
    // inotify events are read straight out of this buffer through a cast, so it needs their
    // alignment.
    alignas(inotify_event) char buffer[8192];
    // Each idle round waits 10 ms, so 3000 rounds end the thread after about 30 seconds if the
    // file never appears. Otherwise join below would hang.
    for (int rounds = 0; rounds < 3000 && !removed; ++rounds) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      ssize_t n = read(fd, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buffer + at);
        std::string name = ev->len ? ev->name : "";
        // The destination can be watched only once it exists, so its creation is awaited first.
        // Unpacking first.bin keeps the extraction busy until the second watch is set, and
        // last.bin leaves time for the removal before the final check.
        if (destWatch < 0 && (ev->mask & IN_CREATE) && name == "pkg-1.0")
          destWatch = inotify_add_watch(fd, Dest().c_str(), IN_CLOSE_WRITE);
        else if (ev->wd == destWatch && (ev->mask & IN_CLOSE_WRITE) && name == "victim.pas")
          removed = ::unlink((Dest() + "/victim.pas").c_str()) == 0;
        // Events vary in length: the name, with its padding, follows the fixed part, and len
        // counts both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  });
  try {
    ExtractSafe(archive, Dest(), false);
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(),
                 "A file was gone right after it was unpacked: victim.pas. An antivirus may have "
                 "removed it.");
    EXPECT_EQ(e.AntivirusHit, ahGone);
  }
  // The thread uses fd and writes removed without a lock. Only after the join may fd be closed and
  // removed be read.
  scanner.join();
  close(fd);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(Exists(Dest()));
}

TEST_F(StoreExtractTest, VanishedNamesTheFile) {
  try {
    TSafeExtractor::Vanished("src/u.pas");
  } catch (const EVanished& e) {
    EXPECT_STREQ(e.what(), "A file was taken away while it was written: src/u.pas");
    // The name is also kept in FileName, so a handler need not take it out of the message. When no
    // name is known, the message has a wording of its own.
    EXPECT_EQ(e.FileName, "src/u.pas");
  }
  try {
    TSafeExtractor::Vanished("");
  } catch (const EVanished& e) {
    EXPECT_STREQ(e.what(), "A file of the archive was taken away while it was written.");
    EXPECT_EQ(e.FileName, "");
  }
}

TEST_F(StoreExtractTest, UnpackCheckedVerifiesTheArchive) {
  ZipWriter w = withTop([](ZipWriter&) {});
  const std::string archive = Archive(w);
  const std::string digest = HashFile(archive);

  try {
    // The expected digest has the right length but is not the archive's. The label "demo 1.0" is
    // used only for the message.
    UnpackChecked(archive, Dest(), false, "demo 1.0", std::string(64, '0'));
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "SHA-256 mismatch for demo 1.0");
  }
  EXPECT_FALSE(Exists(Dest()));

  std::string upper = digest;
  // std::toupper is undefined for negative values other than EOF, and char may be signed, hence
  // the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Letter case does not matter in the expected digest. The result is the digest computed from the
  // archive and not the text passed in.
  EXPECT_EQ(UnpackChecked(archive, Dest(), false, "demo 1.0", upper), digest);
  EXPECT_EQ(Read(Dest() + "/a.lpk"), "<CONFIG/>");
  EXPECT_EQ(UnpackChecked(archive, env_.Path("again"), false, "demo", ""), digest);
}

TEST_F(StoreExtractTest, UnpackCheckedReportsAGoneArchive) {
  try {
    UnpackChecked(env_.Path("missing.zip"), Dest(), false, "demo", "");
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(),
                 "The archive of demo was gone right after it was downloaded. An antivirus may "
                 "have removed it. Nothing was installed.");
    EXPECT_EQ(e.AntivirusHit, ahGone);
  }
  EXPECT_FALSE(Exists(Dest()));
  // A destination that was there before is not ours to delete.
  fs::create_directories(Dest());
  std::ofstream(Dest() + "/mine") << "keep";
  // Two things are wrong here, the archive is missing and the destination exists. Whichever is
  // found first, cleaning up must not remove a folder this call did not make.
  EXPECT_THROW(UnpackChecked(env_.Path("missing.zip"), Dest(), false, "demo", ""), EPkgError);
  EXPECT_EQ(Read(Dest() + "/mine"), "keep");
}

// ---------------------------------------------------------------------------
// CopyTreeSafe and HashTree
// ---------------------------------------------------------------------------

class StoreCopyTest : public StoreExtractTest {
 protected:
  std::string Source() const { return env_.Path("src"); }
  void Put(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(Source() + "/" + relative).parent_path());
    std::ofstream(Source() + "/" + relative, std::ios::binary) << content;
  }
  // Unlike ExpectRefused it catches only EPkgError; another exception type ends the test as a
  // failure.
  void ExpectCopyRefused(const std::string& message) {
    try {
      CopyTreeSafe(Source(), Dest());
      ADD_FAILURE() << "copied, expected: " << message;
    } catch (const EPkgError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_FALSE(Exists(Dest()));
  }
};

TEST_F(StoreCopyTest, CopiesFilesButNotLinksOrVersionControl) {
  Put("a.lpk", "<CONFIG/>");
  Put("src/u.pas", "unit u;");
  Put(".git/config", "[core]");
  Put(".svn/entries", "x");
  // Version-control names are left out only when they are folders, so a plain file called .hg is
  // copied.
  Put("sub/.hg", "a file of that name is copied");
  Put("sub/.tvk.json", "{}");
  fs::create_symlink(env_.Home(), Source() + "/home");
  fs::create_symlink(Source() + "/a.lpk", Source() + "/alias.lpk");
  fs::create_symlink(env_.Path("nowhere"), Source() + "/dangling");
  // Opening a pipe for reading blocks until somebody writes to it, so the copy has to recognise it
  // by its type before it opens anything.
  ASSERT_EQ(::mkfifo((Source() + "/pipe").c_str(), 0600), 0);
  std::ofstream(env_.Home() + "/secret") << "private";

  CopyTreeSafe(Source(), Dest());
  EXPECT_EQ(Read(Dest() + "/a.lpk"), "<CONFIG/>");
  EXPECT_EQ(Read(Dest() + "/src/u.pas"), "unit u;");
  EXPECT_EQ(Read(Dest() + "/sub/.hg"), "a file of that name is copied");
  EXPECT_EQ(Read(Dest() + "/sub/.tvk.json"), "{}");
  for (const char* absent : {".git", ".svn", "home", "alias.lpk", "dangling", "pipe"})
    EXPECT_FALSE(Exists(Dest() + "/" + absent)) << absent;
  // Without its version-control folders the source holds what the copy holds.
  fs::remove_all(Source() + "/.git");
  fs::remove_all(Source() + "/.svn");
  // The links and the pipe are still in the source, so the equal digests show that HashTree skips
  // them just as the copy does.
  EXPECT_EQ(HashTree(Source()), HashTree(Dest()));
}

TEST_F(StoreCopyTest, RefusesWhatBreaksTheStoreLimits) {
  fs::create_directories(Source());
  fs::create_directories(Dest());
  try {
    CopyTreeSafe(Source(), Dest());
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Extraction folder already exists");
  }
  EXPECT_TRUE(Exists(Dest()));
  fs::remove_all(Dest());

  // The manifest name is reserved in any letter case, but only at the top; sub/.tvk.json was
  // copied in the test above.
  Put(".TVK.json", "{}");
  ExpectCopyRefused("The folder holds the reserved manifest name");
  fs::remove_all(Source());

  Put("aux.pas", "x");
  ExpectCopyRefused("Reserved device name in path: aux.pas");
  fs::remove_all(Source());

  // 40 levels below the top pass, 41 do not.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "d/";
  Put(deep + "f", "x");
  CopyTreeSafe(Source(), Dest());
  EXPECT_EQ(Read(Dest() + "/" + deep + "f"), "x");
  fs::remove_all(Dest());
  // One more folder below the 40 makes 41 levels. The first copy was removed before, so the depth
  // is what gets refused.
  Put(deep + "d/f", "x");
  ExpectCopyRefused("Folders nested too deeply in " + Source());
  fs::remove_all(Source());

  // A sparse file that takes the total one byte past the cap is refused
  // before a byte of it is copied.
  Put("a-small", "x");
  {
    // The temporary stream closes at the end of the statement and leaves an empty file, which the
    // next line extends to the full cap. The one byte of a-small takes the total past it.
    std::ofstream(Source() + "/huge");
    fs::resize_file(Source() + "/huge", static_cast<uintmax_t>(kStoreExpandedLimit));
  }
  ExpectCopyRefused("The folder exceeds the size cap");
}

TEST_F(StoreCopyTest, RefusesMoreThanTheEntryLimit) {
  EXPECT_EQ(StoreEntryLimit(), 100000);
  // A lowered limit, so reaching it takes a few dozen files.
  struct Lowered {
    Lowered() { SetStoreEntryLimit(30); }
    ~Lowered() { SetStoreEntryLimit(kStoreEntryLimit); }
  } lowered;
  // Folders and files count alike: 30 entries pass, 31 are too many.
  fs::create_directories(Source());
  // Three folders with nine files each make 3 + 27 = 30 entries, and the file "last" is the 31st.
  for (int d = 0; d < 3; ++d) {
    const std::string folder = Source() + "/d" + std::to_string(d);
    fs::create_directory(folder);
    for (int f = 0; f < 9; ++f) std::ofstream(folder + "/f" + std::to_string(f));
  }
  std::ofstream(Source() + "/last");
  ASSERT_EQ(
      std::distance(fs::recursive_directory_iterator(Source()), fs::recursive_directory_iterator()),
      31);
  ExpectCopyRefused("Too many files in " + Source());
  fs::remove(Source() + "/last");
  CopyTreeSafe(Source(), Dest());
  EXPECT_TRUE(fs::exists(Dest() + "/d2/f8"));
}

TEST_F(StoreCopyTest, HashTreeIsStableAndNamesMatter) {
  fs::create_directories(Source());
  EXPECT_EQ(HashTree(Source()), HashText(""));
  Put("a.pas", "A");
  Put("B.pas", "B");
  Put("sub/c.pas", "C");
  Put(".tvk.json", "{\"ignored\" : true}");
  Put("sub/.tvk.json", "counted");
  // Byte order puts "B.pas" before "a.pas" whatever the locale.
  const std::string expected = HashText(
      "B.pas\t" + HashText("B") + "\n" + "a.pas\t" + HashText("A") + "\n" + "sub/.tvk.json\t" +
      HashText("counted") + "\n" + "sub/c.pas\t" + HashText("C") + "\n");
  EXPECT_EQ(HashTree(Source()), expected);

  fs::create_symlink(Source() + "/a.pas", Source() + "/link.pas");
  EXPECT_EQ(HashTree(Source()), expected);

  Put(".tvk.json", "changed");
  EXPECT_EQ(HashTree(Source()), expected);
  // The content stays the same and so does the place in the order, so only the changed path in its
  // line can alter the digest.
  fs::rename(Source() + "/a.pas", Source() + "/a2.pas");
  EXPECT_NE(HashTree(Source()), expected);
}

}  // namespace
