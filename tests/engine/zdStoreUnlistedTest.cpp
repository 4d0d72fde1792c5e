// Sources outside the catalogs brought into the store: a local folder, local
// archives with and without a top folder, an archive over HTTP with
// credentials that are never shown, the reuse of content stored before, the
// package files read and left out, and refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/zdStore.h"
#include "support/BuildFixtures.h"
#include "support/CatalogSite.h"
#include "support/ErrorOf.h"
#include "support/ZipWriter.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using tvk_test::ErrorOf;
using Strings = std::vector<std::string>;

// Puts the arguments into the XML without escaping them, so callers must pass text that is valid
// there. version is a whole element, which lets a test supply a broken one.
std::string TypedLpk(const std::string& name, const std::string& type,
                     const std::string& version = "<Version Major=\"1\" Minor=\"2\"/>") {
  return "<?xml version=\"1.0\"?>\n<CONFIG><Package Version=\"5\"><Name Value=\"" + name +
         "\"/><Type Value=\"" + type + "\"/>" + version + "</Package></CONFIG>\n";
}

// Runs FetchUnlisted on sources made in a sandbox. Messages with and without a kind go into one
// list, so their order across both callbacks can be checked.
class UnlistedTest : public ::testing::Test {
 protected:
  UnlistedTest() : store_(sb_.root + "/store", fetcher_) {
    store_.OnLog = [this](const std::string& t) { log_.push_back(t); };
    store_.OnLogAs = [this](TLogKind, const std::string& t) { log_.push_back(t); };
  }

  // The store's top folders (an emptied entry folder must be gone).
  Strings TopFolders() const {
    Strings names;
    // The store may not have created its root yet; without this check the iterator would throw. An
    // absent root counts as an empty store.
    if (!fs::exists(store_.Root)) return names;
    for (const auto& e : fs::directory_iterator(store_.Root))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // sb_ and fetcher_ must stay above store_: members are initialised in this order, and the store
  // is built from both.
  buildfix::Sandbox sb_;
  THTTPFetcher fetcher_;
  TPackageStore store_;
  Strings log_;
};

TEST_F(UnlistedTest, AFolderIsCopiedWithoutVersionControlAndItsPackagesRead) {
  const std::string src = sb_.root + "/work/My Pkg";
  buildfix::WriteFile(src + "/.git/HEAD", "ref: x\n");
  buildfix::WriteFile(src + "/pkg/rt.lpk", TypedLpk("RtPkg", "RunTime"));
  buildfix::WriteFile(src + "/dt.lpk", TypedLpk("DtPkg", "DesignTime"));
  // "a/b" cannot serve as a package name, and the "x" in the version of odd.lpk is not a number.
  // Both are left out with a message, and the rest of the folder is still stored.
  buildfix::WriteFile(src + "/bad/bad.lpk", TypedLpk("a/b", "RunAndDesignTime"));
  buildfix::WriteFile(src + "/odd.lpk",
                      TypedLpk("Odd", "RunTimeOnly", "<Version Major=\"1\" Minor=\"x\"/>"));
  TCatalogEntry entry;
  const std::string folder = store_.FetchUnlisted(src, "", entry);

  EXPECT_EQ(entry.Site, "unlisted");
  EXPECT_EQ(entry.Key, src);
  EXPECT_EQ(entry.Name, "My Pkg");
  EXPECT_EQ(entry.FolderName, "My-Pkg");
  EXPECT_EQ(entry.Zip, src);
  EXPECT_FALSE(entry.Offered);
  // A local folder has no commit, so the digest of its content stands in for it, and its first 12
  // digits name the release folder.
  EXPECT_EQ(entry.Sha256, entry.Commit);
  EXPECT_TRUE(IsHexText(entry.Commit, 64, 64));
  EXPECT_EQ(folder, store_.Root + "/My-Pkg/" + entry.Commit.substr(0, 12));
  EXPECT_FALSE(fs::exists(folder + "/.git"));
  ASSERT_EQ(entry.Packages.size(), 2u);
  // Packages follow the order of their paths, dt.lpk before pkg/rt.lpk, and not the order in which
  // the files were written.
  EXPECT_EQ(entry.Packages[0]->Name, "DtPkg");
  EXPECT_EQ(entry.Packages[0]->Kind, TPackageKind::DesignTime);
  EXPECT_EQ(entry.Packages[0]->Path, "");
  EXPECT_EQ(entry.Packages[1]->Name, "RtPkg");
  EXPECT_EQ(entry.Packages[1]->Kind, TPackageKind::RunTime) << "\"runtime\" is no kind of its own";
  EXPECT_EQ(entry.Packages[1]->Path, "pkg");
  EXPECT_EQ(entry.Packages[1]->File, "rt.lpk");
  EXPECT_EQ(entry.Packages[1]->Version, "1.2.0.0");
  EXPECT_EQ(log_, (Strings{"SHA-256 " + entry.Sha256,
                           "Left out: bad/bad.lpk: the package has no usable name",
                           "Left out: odd.lpk: Invalid numeric version: x"}));

  const json::object m = json::parse(buildfix::ReadFile(folder + "/.tvk.json")).as_object();
  EXPECT_EQ(m.at("tag"), "");
  EXPECT_EQ(m.at("commit").as_string(), entry.Commit);
  EXPECT_EQ(m.at("sha256").as_string(), entry.Sha256);
  EXPECT_EQ(m.at("unlisted"), true);
  EXPECT_EQ(m.at("source").as_string(), src);
  EXPECT_EQ(m.at("users"), json::array());
  Strings tail;
  // The object keeps its members in the order they were read, so the last seven are what the store
  // adds after the description of the entry.
  for (auto it = m.end() - 7; it != m.end(); ++it) tail.emplace_back(it->key());
  EXPECT_EQ(tail, (Strings{"tag", "commit", "sha256", "when", "unlisted", "source", "users"}));
}

TEST_F(UnlistedTest, ArchivesWithAndWithoutATopFolderAndTheSameContentAgain) {
  ziptest::ZipWriter top;
  top.Folder("MyPkg-1.2/");
  top.File("MyPkg-1.2/p.lpk", TypedLpk("P", "RunAndDesignTime"));
  // The extension in capitals must be recognised as an archive and cut off the name all the same.
  top.Save(sb_.root + "/MyPkg-1.2.ZIP");
  ziptest::ZipWriter flat;
  // Files at the top level and no common folder, so nothing may be dropped: src/u.pas keeps its
  // path.
  flat.File("p.lpk", TypedLpk("P", "RunAndDesignTime"));
  flat.File("src/u.pas", "unit u;\n");
  flat.Save(sb_.root + "/flat.zip");

  TCatalogEntry a;
  const std::string fa = store_.FetchUnlisted(sb_.root + "/MyPkg-1.2.ZIP", "", a);
  EXPECT_EQ(a.Name, "MyPkg-1.2");
  EXPECT_TRUE(fs::exists(fa + "/p.lpk")) << "the single top folder is dropped";
  EXPECT_EQ(a.Size, static_cast<int64_t>(fs::file_size(sb_.root + "/MyPkg-1.2.ZIP")));
  EXPECT_EQ(a.Sha256, HashFile(sb_.root + "/MyPkg-1.2.ZIP"));

  TCatalogEntry b;
  // A name passed in takes precedence over the one made from the file name, so the folder is Flat
  // and not flat.
  const std::string fb = store_.FetchUnlisted(sb_.root + "/flat.zip", "Flat", b);
  EXPECT_TRUE(fs::exists(fb + "/src/u.pas"));
  EXPECT_EQ(b.Packages.size(), 1u);

  // The same bytes under another name and path: the release stored first.
  fs::create_directories(sb_.root + "/elsewhere");
  fs::copy_file(sb_.root + "/MyPkg-1.2.ZIP", sb_.root + "/elsewhere/MyPkg-1.2.zip");
  const std::string before = buildfix::ReadFile(fa + "/.tvk.json");
  TCatalogEntry again;
  // Both files give the name MyPkg-1.2 and the same digest, hence the same release folder. The
  // entry is filled from the manifest stored there, so its Key is the first path, and the manifest
  // is not rewritten.
  EXPECT_EQ(store_.FetchUnlisted(sb_.root + "/elsewhere/MyPkg-1.2.zip", "", again), fa);
  EXPECT_EQ(again.Key, sb_.root + "/MyPkg-1.2.ZIP");
  EXPECT_EQ(buildfix::ReadFile(fa + "/.tvk.json"), before);
  EXPECT_EQ(again.Packages.size(), 1u);
  EXPECT_EQ(TopFolders(), (Strings{"Flat", "MyPkg-1.2"})) << "no stage or download left";
  EXPECT_EQ(
      std::distance(fs::directory_iterator(store_.Root + "/MyPkg-1.2"), fs::directory_iterator()),
      1);

  TCatalogEntry nameless;
  // Nothing in "!!!" can be used in a folder name, so a fixed one is taken. The content equals
  // that of Flat, but the folder name differs, so that release is not reused.
  store_.FetchUnlisted(sb_.root + "/flat.zip", "!!!", nameless);
  EXPECT_EQ(nameless.FolderName, "unlisted");
}

TEST_F(UnlistedTest, AnAddressWithCredentialsIsShownMasked) {
  tvk_test::CatalogSite site(sb_.root + "/site");
  ziptest::ZipWriter zip;
  zip.File("p.lpk", TypedLpk("P", "RunAndDesignTime"));
  const std::string bytes = zip.Build();
  // Base64 turns each 3 bytes, or part of them, into 4 characters: 10 bytes need 4 * (12 / 3) =
  // 16. EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string b64(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  site.SetRoutes(json::array{json::object{{"path", "/dl/MyPkg-1.2.zip"}, {"body_b64", b64}}});
  const std::string host = site.Http().substr(std::string("http://").size());
  // The query stays in the address that is shown but plays no part in the name, which comes from
  // the last part of the path.
  const std::string source = "http://user:s3cret@" + host + "/dl/MyPkg-1.2.zip?x=1";
  const std::string shown = "http://***@" + host + "/dl/MyPkg-1.2.zip?x=1";

  TCatalogEntry entry;
  const std::string folder = store_.FetchUnlisted(source, "", entry);
  EXPECT_EQ(entry.Name, "MyPkg-1.2");
  EXPECT_EQ(entry.Key, shown);
  EXPECT_EQ(entry.Size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(log_.at(0), "Fetch " + shown);
  const std::string manifest = buildfix::ReadFile(folder + "/.tvk.json");
  EXPECT_EQ(manifest.find("s3cret"), std::string::npos);
  EXPECT_EQ(json::parse(manifest).at("source").as_string(), shown);
  // The password must not turn up in any message or in the manifest read above, since both outlast
  // the request.
  for (const std::string& line : log_) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests()[0].Header("authorization"), "Basic dXNlcjpzM2NyZXQ=")
      << "the credentials are still used for the request";

  // No route exists for this path, so the site answers 404. The name would be "gone", which makes
  // the folder to look for known.
  const std::string missing = "http://user:s3cret@" + host + "/dl/gone.zip";
  TCatalogEntry none;
  EXPECT_EQ(ErrorOf([&] { store_.FetchUnlisted(missing, "", none); }),
            "Archive request failed: HTTP 404");
  EXPECT_FALSE(fs::exists(store_.Root + "/gone")) << "the emptied entry folder is removed";
}

TEST_F(UnlistedTest, RefusalsLeaveNothingInTheStore) {
  buildfix::WriteFile(sb_.root + "/own/.tvk.json", "{}");
  buildfix::WriteFile(sb_.root + "/notzip.zip", "plain text");
  // An empty error accepts any message, provided there is one; ErrorOf returns "(no error)" when
  // nothing was thrown.
  const struct {
    std::string source, error;
  } cases[] = {
      {"https://h/x\n.zip", "Control character in the source"},
      {sb_.root + "/none", "No such file or folder: " + sb_.root + "/none"},
      {sb_.root + "/own", "The folder holds the reserved manifest name"},
      {sb_.root + "/notzip.zip", ""},
  };
  for (const auto& c : cases) {
    TCatalogEntry entry;
    const std::string error =
        ErrorOf<std::exception>([&] { store_.FetchUnlisted(c.source, "", entry); });
    if (c.error.empty())
      EXPECT_NE(error, "(no error)") << c.source;
    else
      EXPECT_EQ(error, c.error) << c.source;
    // Even the entry folder must be gone, so a refused source leaves no trace in the listing of
    // the store.
    EXPECT_EQ(TopFolders(), Strings{}) << c.source;
  }

  // A release folder of other content under the same digest.
  ziptest::ZipWriter zip;
  zip.File("p.lpk", TypedLpk("P", "RunAndDesignTime"));
  zip.Save(sb_.root + "/p.zip");
  const std::string digest = HashFile(sb_.root + "/p.zip");
  const std::string taken = store_.Root + "/p/" + digest.substr(0, 12);
  // The folder is put where this archive would go and names the same digest but another site. An
  // equal digest alone therefore does not make it the store's own copy of this source.
  buildfix::WriteFile(taken + "/.tvk.json",
                      "{\"site\": \"https://s\", \"sha256\": \"" + digest + "\"}");
  TCatalogEntry entry;
  EXPECT_EQ(ErrorOf([&] { store_.FetchUnlisted(sb_.root + "/p.zip", "", entry); }),
            "Existing folder belongs to a different entry or archive: " + taken);
  EXPECT_EQ(TopFolders(), Strings{"p"});
  // Only the folder made above is left, so the refused attempt removed its download and stage and
  // kept what was there before.
  EXPECT_EQ(std::distance(fs::directory_iterator(store_.Root + "/p"), fs::directory_iterator()), 1);
}

}  // namespace
