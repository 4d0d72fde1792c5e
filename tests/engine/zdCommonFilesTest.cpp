#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <vector>

#include "engine/zdCommon.h"
#include "support/ErrorOf.h"
#include "support/Growth.h"
#include "support/TestEnv.h"

namespace json = boost::json;

namespace {

using tvk_test::ErrorOf;

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------
// JSON layout
// ---------------------------------------------------------------------------

TEST(JsonLayout, GoldenBytes) {
  json::object inner;
  inner["x"] = 1;
  json::object root;
  root["name"] = "tvk";
  root["count"] = -5;
  root["big"] = json::value(std::uint64_t{18446744073709551615ull});
  root["on"] = true;
  root["off"] = false;
  root["none"] = nullptr;
  root["empty_obj"] = json::object();
  root["empty_arr"] = json::array();
  root["list"] = json::array{1, "two", json::object(), json::array{3}};
  root["inner"] = inner;
  const std::string want =
      "{\n"
      "  \"name\" : \"tvk\",\n"
      "  \"count\" : -5,\n"
      "  \"big\" : 18446744073709551615,\n"
      "  \"on\" : true,\n"
      "  \"off\" : false,\n"
      "  \"none\" : null,\n"
      "  \"empty_obj\" : {},\n"
      "  \"empty_arr\" : [\n"
      "  ],\n"
      "  \"list\" : [\n"
      "    1,\n"
      "    \"two\",\n"
      "    {},\n"
      "    [\n"
      "      3\n"
      "    ]\n"
      "  ],\n"
      "  \"inner\" : {\n"
      "    \"x\" : 1\n"
      "  }\n"
      "}";
  EXPECT_EQ(FormatJSON(root), want);
  EXPECT_EQ(FormatJSON(json::array()), "[\n]");
  EXPECT_EQ(FormatJSON(json::object()), "{}");
  EXPECT_EQ(ParseJSON(want), json::value(root));
}

TEST(JsonLayout, StringEscapes) {
  const std::string raw = "q\" b\\ / \b\t\n\f\r \x01\x1F \x7F \xC3\xA4 \xE2\x80\xAE";
  EXPECT_EQ(FormatJSON(json::string(raw)),
            "\"q\\\" b\\\\ / \\b\\t\\n\\f\\r \\u0001\\u001F \x7F \xC3\xA4 \xE2\x80\xAE\"");
  EXPECT_EQ(FormatJSON(json::string(std::string("a\0b", 3))), "\"a\\u0000b\"");
  // Keys are escaped the same way.
  json::object o;
  o["k\"\n"] = "v";
  EXPECT_EQ(FormatJSON(o), "{\n  \"k\\\"\\n\" : \"v\"\n}");
}

TEST(JsonLayout, RewrittenMemberMovesToTheEnd) {
  json::object o;
  o["a"] = 1;
  o["b"] = 2;
  o.erase("a");
  o["a"] = 3;
  EXPECT_EQ(FormatJSON(o), "{\n  \"b\" : 2,\n  \"a\" : 3\n}");
}

TEST(JsonLayout, InvalidUtf8RoundTrips) {
  // Bytes that are not UTF-8 are written as they are and must read back.
  const std::string odd[] = {"\xFF\xFE", "lone \xC3", "\xED\xA0\x80 surrogate", "\xC0\xAF",
                             "ok \xE2\x82\xAC then \x80"};
  for (const std::string& s : odd) {
    json::object o;
    o[s] = s;
    json::value back = ParseJSON(FormatJSON(o));
    ASSERT_TRUE(back.is_object());
    ASSERT_TRUE(back.get_object().contains(s));
    EXPECT_EQ(std::string(back.get_object().at(s).as_string()), s);
  }
}

TEST(JsonLayout, DoublesReadBackAsDoubles) {
  json::value v = ParseJSON(FormatJSON(json::array{1.0, 0.25, -3e100}));
  ASSERT_TRUE(v.is_array());
  EXPECT_TRUE(v.get_array()[0].is_double());
  EXPECT_EQ(v.get_array()[0].as_double(), 1.0);
  EXPECT_EQ(v.get_array()[1].as_double(), 0.25);
  EXPECT_EQ(v.get_array()[2].as_double(), -3e100);
}

TEST(JsonReader, RepeatedMembersAndBadText) {
  EXPECT_EQ(ErrorOf([] { ParseJSON("{\"a\":1,\"a\":2}"); }), "Duplicate object member: \"a\"");
  EXPECT_EQ(ErrorOf([] { ParseJSON("{\"o\":{\"k\":1,\"j\":2,\"k\":3}}"); }),
            "Duplicate object member: \"k\"");
  // The same name in different objects is no repetition.
  EXPECT_NO_THROW(ParseJSON("[{\"a\":1},{\"a\":2}]"));
  EXPECT_EQ(ParseJSON(" {}\n\t "), json::value(json::object()));
  json::value lenient = ParseJSON("{\"a\":1,\"a\":2}", false);
  EXPECT_EQ(lenient.as_object().at("a").as_int64(), 2);
  for (const char* bad :
       {"", "{", "{\"a\" 1}", "[1,]", "{} x", "nul", "\"\\ud800\"", "1e400", "[-1e999]"}) {
    std::string msg = ErrorOf([&] { ParseJSON(bad); });
    EXPECT_EQ(msg.rfind("Invalid JSON at byte ", 0), 0u) << bad << " -> " << msg;
  }
  // Deep nesting is refused, not a crash.
  EXPECT_NE(ErrorOf([] { ParseJSON(std::string(100000, '[')); }), "(no error)");
}

TEST(JsonReader, RepeatedNamesWrittenDifferently) {
  // Names with escapes are compared by what they spell, also against names
  // written plainly, in small objects and in large ones, after nested objects.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  struct Case {
    std::string text;
    std::string repeated;  // empty: read without complaint
  };
  const Case cases[] = {
      {"{\"a\\u0062\":1,\"ab\":2}", "ab"},
      {"{\"ab\":1,\"\\u0061b\":2}", "ab"},
      {"{\"x\\u0031\":{\"q\\u0032\":1,\"r\":2},\"x1\":3}", "x1"},
      {"{\"x\\u0031\":{\"q\\u0032\":1,\"q2\":2},\"x2\":3}", "q2"},
      {"{\"o\":{\"k\\n\":1},\"p\":{\"k\\n\":2},\"k\\n\":3}", ""},
      {many + "\"m39\":0}", "m39"},
      {many + "\"m\\u0033\":0,\"m3\":1}", "m3"},
      {many + "\"z\":0}", ""},
  };
  for (const Case& c : cases) {
    const std::string msg = ErrorOf([&] { ParseJSON(c.text); });
    if (c.repeated.empty()) {
      EXPECT_EQ(msg, "(no error)") << c.text;
    } else {
      EXPECT_EQ(msg, "Duplicate object member: \"" + c.repeated + "\"") << c.text;
    }
    // Allowed, the last value wins and the text reads as Boost reads it.
    EXPECT_EQ(ParseJSON(c.text, false), json::parse(c.text)) << c.text;
  }
}

TEST(JsonReader, TypedMembers) {
  const json::object o = ParseJSON(
                             "{\"i\":-7,\"u\":18446744073709551615,\"d\":2.9,\"nd\":-2.9,"
                             "\"big\":1e300,\"nbig\":-1e300,\"t\":\"x\",\"b\":true,\"n\":null}")
                             .as_object();
  const struct {
    const char* name;
    int64_t want;
  } ints[] = {{"i", -7},           {"u", INT64_MAX}, {"d", 2},  {"nd", -2}, {"big", INT64_MAX},
              {"nbig", INT64_MIN}, {"t", 42},        {"b", 42}, {"n", 42},  {"absent", 42}};
  for (const auto& c : ints) EXPECT_EQ(JsonInt(o, c.name, 42), c.want) << c.name;
  EXPECT_EQ(JsonText(o, "t"), "x");
  EXPECT_EQ(JsonText(o, "i"), "");
  EXPECT_TRUE(JsonBool(o, "b", false));
  EXPECT_TRUE(JsonBool(o, "t", true));
  EXPECT_FALSE(JsonBool(o, "absent", false));
  EXPECT_EQ(JsonMember(o, "absent"), nullptr);
  EXPECT_TRUE(IsHexText("0aF9", 4, 4));
  EXPECT_FALSE(IsHexText("0aF9", 5, 8));
  EXPECT_FALSE(IsHexText("0ag9", 1, 8));
}

TEST(JsonReader, StreamedMemberHandsOverEachElement) {
  const std::string big(100000, 'x');  // larger than an element's reused buffer
  std::string many = "{";
  for (int i = 0; i < 5000; ++i) many += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[1]";
  many += "}";
  const std::string text =
      "{\"a\":1,\"entries\":[{\"k\":[1,{\"z\":null}]},2,\"s\",[3],{\"long\":\"" + big + "\"}," +
      many + "],\"b\":{\"entries\":[9]}}";
  std::vector<std::string> seen;
  const json::value doc = ParseJSONStreamed(
      text, "entries", [&](json::value& element) { seen.push_back(json::serialize(element)); });
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "{\"k\":[1,{\"z\":null}]}");
  EXPECT_EQ(seen[1], "2");
  EXPECT_EQ(seen[2], "\"s\"");
  EXPECT_EQ(seen[3], "[3]");
  EXPECT_EQ(seen[4], "{\"long\":\"" + big + "\"}");
  EXPECT_EQ(json::parse(seen[5]).as_object().size(), 5000u);
  // Only the top object's member streams; the rest stays in the tree.
  EXPECT_EQ(doc, json::parse("{\"a\":1,\"entries\":[],\"b\":{\"entries\":[9]}}"));

  // A root that is no object, or a member of another name, streams nothing.
  seen.clear();
  const auto keep = [&](json::value& element) { seen.push_back(json::serialize(element)); };
  EXPECT_EQ(ParseJSONStreamed("[{\"entries\":[1]}]", "entries", keep),
            json::parse("[{\"entries\":[1]}]"));
  EXPECT_EQ(ParseJSONStreamed("{\"other\":[1],\"entries\":{\"x\":[2]}}", "entries", keep),
            json::parse("{\"other\":[1],\"entries\":{\"x\":[2]}}"));
  EXPECT_TRUE(seen.empty());
}

TEST(JsonReader, StreamedMemberErrors) {
  const auto ignore = [](json::value&) {};
  struct Case {
    const char* text;
    const char* error;  // its start
  };
  const Case cases[] = {
      {"{\"entries\":[{\"a\":1,\"a\":2}]}", "Duplicate object member: \"a\""},
      {"{\"entries\":[],\"entries\":[1]}", "Duplicate object member: \"entries\""},
      {"{\"entries\":[{\"a\":1},{\"a\":}]}", "Invalid JSON at byte "},
      {"{\"entries\":[1,2]", "Invalid JSON at byte "},
      {"{\"entries\":[1]} []", "Invalid JSON at byte "},
  };
  for (const Case& c : cases) {
    const std::string msg = ErrorOf([&] { ParseJSONStreamed(c.text, "entries", ignore); });
    EXPECT_EQ(msg.rfind(c.error, 0), 0u) << c.text << " -> " << msg;
  }
  // An error raised while an element is handed over leaves the parse cleanly.
  EXPECT_EQ(ErrorOf([&] {
              ParseJSONStreamed("{\"entries\":[{\"a\":[\"" + std::string(40, 'y') + "\"]},2]}",
                                "entries",
                                [](json::value&) { throw EPkgError(std::string("stop")); });
            }),
            "stop");
}

TEST(JsonReader, StreamedObjectHandsOverEachMember) {
  std::vector<std::string> elements;
  std::vector<std::string> members;
  const auto element = [&](const TJsonItem& v) {
    elements.push_back(json::serialize(v.ToValue()));
  };
  const auto member = [&](std::string_view name, json::value& v) {
    members.push_back(std::string(name) + "=" + json::serialize(v));
  };
  const std::string big(100000, 'h');
  const std::string text =
      "{\"homes\":{\"a\":\"x\",\"b\\u00e9\":{\"k\":[1,{\"z\":2}]},\"c\":[3],\"d\":\"" + big +
      "\",\"entries\":[4]},\"entries\":[5],\"o\":{\"homes\":{\"q\":1}}}";
  const json::value doc = ParseJSONStreamedItems(text, "entries", element, "homes", member);
  EXPECT_EQ(elements, std::vector<std::string>{"5"});
  EXPECT_EQ(members, (std::vector<std::string>{"a=\"x\"", "b\xC3\xA9={\"k\":[1,{\"z\":2}]}",
                                               "c=[3]", "d=\"" + big + "\"", "entries=[4]"}));
  // The member stays as an empty object; a "homes" deeper down stays whole.
  EXPECT_EQ(doc, json::parse("{\"homes\":{},\"entries\":[],\"o\":{\"homes\":{\"q\":1}}}"));

  // A "homes" of another kind is kept as it is.
  members.clear();
  EXPECT_EQ(ParseJSONStreamedItems("{\"homes\":[{\"a\":1}]}", "entries", element, "homes", member),
            json::parse("{\"homes\":[{\"a\":1}]}"));
  EXPECT_TRUE(members.empty());

  // Names are checked as in the tree: a repeat among the streamed members,
  // the same name written with an escape, or a second "homes".
  for (const char* bad : {"{\"homes\":{\"a\":1,\"b\":2,\"a\":3}}",
                          "{\"homes\":{\"a\":1,\"\\u0061\":2}}", "{\"homes\":{},\"homes\":{}}"}) {
    EXPECT_EQ(ErrorOf([&] {
                ParseJSONStreamedItems(bad, "entries", element, "homes", member);
              }).rfind("Duplicate object member: ", 0),
              0u)
        << bad;
  }
}

// Elements read as flat records must hold what the tree of each holds, with
// every kind of value, names and texts with escapes or longer than the
// parser's buffer, and nesting; the rest of the document and the errors are
// those of the streamed tree.
TEST(JsonReader, ElementsReadAsRecordsAgreeWithTheirTrees) {
  const std::string longText = std::string(9000, 'l') + "\\n" + std::string(9000, 'm');
  const std::string texts[] = {
      "{\"entries\":[{\"a\":1,\"b\":-2,\"c\":18446744073709551615,\"d\":0.1,\"e\":true,"
      "\"f\":false,\"g\":null,\"h\":\"x\"},7,\"s\",[],{},[[1,[2,{\"z\":[3]}]]]],"
      "\"homes\":{\"p\":\"k\"},\"after\":[1]}",
      "{\"entries\":[{\"n\\u00e9\":\"caf\\u00e9\",\"q\\\"\":\"\\\"\",\"long\":\"" + longText +
          "\",\"" + std::string(5000, 'k') + "\":{\"in\":\"" + longText + "\"}}]}",
      "{\"entries\":[]}",
      // Elements that are texts themselves, with escapes and in parts.
      "{\"entries\":[\"a\\nb\",\"" + longText + "\",\"plain\",{\"k\\u00e9\":\"v\"}]}",
      "{\"other\":[{\"a\":1}],\"entries\":[{\"x\":{\"entries\":[5]}}]}",
      // Errors.
      "{\"entries\":[{\"a\":1,\"a\":2}]}",
      "{\"entries\":[{\"a\":1},{\"a\":}]}",
      "{\"entries\":[1,2]",
  };
  const auto ignore = [](std::string_view, json::value&) {};
  for (const std::string& text : texts) {
    json::array trees, fromRecords;
    json::value treeRest, recordRest;
    const std::string treeError = ErrorOf([&] {
      treeRest = ParseJSONStreamed(text, "entries", [&](json::value& e) { trees.emplace_back(e); });
    });
    std::vector<std::string> keysOfFirst;
    const std::string recordError = ErrorOf([&] {
      recordRest = ParseJSONStreamedItems(
          text, "entries",
          [&](const TJsonItem& e) {
            if (fromRecords.empty() && e.is_object()) {
              for (const TJsonItem& member : e) keysOfFirst.emplace_back(member.key());
            }
            fromRecords.push_back(e.ToValue());
          },
          "no such member", ignore);
    });
    EXPECT_EQ(recordError, treeError) << text;
    EXPECT_EQ(fromRecords, trees) << text;
    if (treeError != "(no error)") continue;
    EXPECT_EQ(recordRest, treeRest) << text;
    // Members come in the order they were written.
    if (!trees.empty() && trees[0].is_object()) {
      std::vector<std::string> treeKeys;
      for (const auto& member : trees[0].as_object()) treeKeys.emplace_back(member.key());
      EXPECT_EQ(keysOfFirst, treeKeys) << text;
    }
  }
}

// Taking the large member out must read every text as ParseJSON does: the
// same tree but for the taken member, which holds an empty string there, and
// the same error where ParseJSON has one.
TEST(JsonReader, TakenMemberAgreesWithTheWholeTree) {
  const std::string big = std::string(70000, 'b') + "\\\"" + std::string(9000, 'c');
  std::vector<std::string> texts = {
      // Escapes of every kind, bytes that are not UTF-8, and a text longer
      // than the parser's buffer for the parts of one string.
      "{\"etag\":\"\\\"e\\\"\",\"body\":\"caf\\u00e9 \\\"q\\\" \\\\ \\/ \\n\\t\\b\\f\\r "
      "\\ud83d\\ude00 \xFF\xC3 end\",\"signature\":\"s\"}",
      "{\"body\":\"" + big + "\"}",
      "{\"body\":\"plain\",\"x\":{\"body\":\"deep\"}}",
      "{\"bo\\u0064y\":\"escaped name\"}",
      "{\"body\":\"\"}",
      // No string to take: a body of another type, none, a root of another kind.
      "{\"body\":5,\"signature\":\"s\"}",
      "{\"body\":{\"a\":\"b\"}}",
      "{\"etag\":\"e\"}",
      "[\"body\",{\"body\":\"x\"}]",
      "\"body\"",
      // Errors: repeated names (the taken one too), bad text after the body.
      "{\"body\":\"a\",\"body\":\"b\"}",
      "{\"etag\":1,\"body\":\"a\",\"etag\":2}",
      "{\"body\":\"a\",\"x\":{\"k\":1,\"k\":2}}",
      "{\"body\":\"a\\q\"}",
      "{\"body\":\"a\"",
      "{\"body\":\"a\"} x",
      "",
      // Space around every token, escaped quotes and backslashes in a string
      // before the body and at the body's end, a name written with escapes
      // (the same name twice), a number before the body.
      " {\n\t\"etag\" : \"\\\"e\\\\\" ,\r\n \"body\" :\"x\\u00E9\\\\\" , \"signature\":\"s\" } ",
      "{\"b\\u006fdy\":\"x\",\"body\":\"y\"}",
      "{\"n\":1,\"body\":\"x\"}",
      // Bodies the parser refuses: a control character, unknown or short
      // escapes, lone or unpaired surrogates, no end.
      "{\"body\":\"a\x01b\"}",
      "{\"body\":\"a\\x\"}",
      "{\"body\":\"\\u12G4\"}",
      "{\"body\":\"\\u12\"}",
      "{\"body\":\"\\ud83d\"}",
      "{\"body\":\"\\ud83d\\u0041\"}",
      "{\"body\":\"\\ude00\"}",
      "{\"body\":\"abc",
      "{\"body\":\"abc\\",
      // An error after a long body names its place in the whole text.
      "{\"body\":\"" + std::string(3000, 'a') + "\\\"\",}",
  };
  // Each byte that ends a run of a string's text, and bytes beside them that
  // do not, at every place of a word of eight: runs are read a word at a time.
  for (const std::string mark : {"\"", "\\n", "\\\"", "\x1F", "\x7F", "\xE9", " ", "!#", "[]"})
    for (size_t at = 0; at < 18; ++at)
      texts.push_back("{\"body\":\"" + std::string(at, 'a') + mark + std::string(20, 'z') +
                      "\",\"n\":1}");
  for (const std::string& text : texts) {
    const std::string wholeError = ErrorOf([&] { ParseJSON(text); });
    std::optional<std::string> taken;
    json::value doc;
    const std::string takenError = ErrorOf([&] { doc = ParseJSONTaking(text, "body", taken); });
    EXPECT_EQ(takenError, wholeError) << text;
    if (wholeError != "(no error)") continue;
    json::value whole = ParseJSON(text);
    const json::value* body = whole.is_object() ? JsonMember(whole.get_object(), "body") : nullptr;
    if (body && body->is_string()) {
      ASSERT_TRUE(taken) << text;
      EXPECT_EQ(*taken, std::string_view(body->get_string())) << text;
      whole.get_object()["body"] = "";
    } else {
      EXPECT_FALSE(taken) << text;
    }
    EXPECT_EQ(doc, whole) << text;
  }
}

// ---------------------------------------------------------------------------
// Atomic writes
// ---------------------------------------------------------------------------

TEST(WriteText, CreatesFoldersAndReplacesAtomically) {
  tvk_test::TestEnv env;
  const std::string file = env.Path("a/b/c/file.txt");
  WriteText(file, "one");
  EXPECT_EQ(ReadText(file), "one");
  WriteText(file, "");
  EXPECT_EQ(ReadText(file), "");
  WriteText(file, "two");
  EXPECT_EQ(ReadText(file), "two");
  EXPECT_EQ(env.List("a/b/c"), std::vector<std::string>{"file.txt"});
}

TEST(WriteText, PrivateEndsAt0600EvenOverA0644File) {
  tvk_test::TestEnv env;
  const std::string file = env.WriteFile("s/settings.json", "old", 0644);
  WriteText(file, "new", true);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_TRUE(RestrictedToOwner(file));
  EXPECT_EQ(ReadText(file), "new");
  const mode_t old = ::umask(022);
  WriteText(env.Path("s/public.json"), "x", false);
  ::umask(old);
  EXPECT_EQ(modeOf(env.Path("s/public.json")), 0644u);
  EXPECT_FALSE(RestrictedToOwner(env.Path("s/public.json")));
}

TEST(WriteText, FolderThroughSymbolicLinkIsRefused) {
  tvk_test::TestEnv env;
  env.MakeDir("real");
  const std::string link = env.Symlink(env.Path("real"), "link");
  EXPECT_EQ(ErrorOf([&] { WriteText(link + "/sub/f.txt", "x"); }),
            "Symbolic link in storage path: " + link);
  EXPECT_EQ(ErrorOf([&] { WriteText(link + "/f.txt", "x"); }),
            "Symbolic link in storage path: " + link);
  EXPECT_TRUE(env.List("real").empty());
  EXPECT_FALSE(env.Exists("real/sub"));
}

TEST(WriteText, FailuresLeaveTargetUnchangedAndNoTemporaryFile) {
  tvk_test::TestEnv env;
  // The target is a folder that is not empty: the rename fails.
  env.WriteFile("w/target/keep", "k");
  EXPECT_EQ(ErrorOf([&] { WriteText(env.Path("w/target"), "x"); }),
            "Cannot replace " + env.Path("w/target"));
  EXPECT_EQ(env.List("w"), std::vector<std::string>{"target"});
  // The folder above is a file: it cannot be created.
  env.WriteFile("plain", "p");
  EXPECT_EQ(ErrorOf([&] { WriteText(env.Path("plain/f"), "x"); }),
            "Cannot create folder for " + env.Path("plain/f"));
  // A folder we may not write into (skipped when running as root).
  env.WriteFile("ro/f", "old");
  ::chmod(env.Path("ro").c_str(), 0500);
  if (::geteuid() != 0) {
    EXPECT_EQ(ErrorOf([&] { WriteText(env.Path("ro/f"), "new"); }),
              "Cannot create a file in " + env.Path("ro"));
    EXPECT_EQ(env.ReadFile("ro/f"), "old");
  }
  ::chmod(env.Path("ro").c_str(), 0700);
}

TEST(WriteText, WriteErrorLeavesNoTemporaryFile) {
  tvk_test::TestEnv env;
  env.WriteFile("d/f", "old");
  // In a child: a file size limit makes the write itself fail.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
      1024, 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
    int code = 0;
    try {
      WriteText(env.Path("d/f"), std::string(100000, 'x'));
      code = 2;
    } catch (const EPkgError& e) {
      code = std::string(e.what()).rfind("Cannot write " + env.Path("d/f"), 0) == 0 ? 0 : 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(env.List("d"), std::vector<std::string>{"f"});
  EXPECT_EQ(env.ReadFile("d/f"), "old");
}

TEST(PrivateFiles, NewPrivateFileAndFolderNames) {
  tvk_test::TestEnv env;
  std::string name;
  TFileHandle h = NewPrivateFile(env.Root(), "pre-", true, name);
  ASSERT_TRUE(h.IsOpen());
  const std::string base = name.substr(env.Root().size() + 1);
  ASSERT_EQ(base.size(), 4 + 32 + 4) << base;
  EXPECT_EQ(base.substr(0, 4), "pre-");
  EXPECT_EQ(base.substr(36), ".tmp");
  EXPECT_EQ(base.substr(4, 32).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(modeOf(name), 0600u);
  h.WriteAll("abc");
  EXPECT_TRUE(h.Close());
  EXPECT_EQ(env.ReadFile(name), "abc");

  const std::string folder = NewPrivateFolder(env.Root(), "f-");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_NE(folder, NewPrivateFolder(env.Root(), "f-"));
  EXPECT_EQ(ErrorOf([&] { NewPrivateFolder(env.Path("missing"), "x"); }),
            "Cannot create a folder in " + env.Path("missing"));
  EXPECT_EQ(ErrorOf([&] { NewPrivateFile(env.Path("missing"), "x", false, name); }),
            "Cannot create a file in " + env.Path("missing"));
  EXPECT_EQ(name, "");
}

TEST(ReadText, SizeCapAndMissingFile) {
  tvk_test::TestEnv env;
  const std::string file = env.Path("big");
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kReadTextCap + 1), 0);
    ::close(fd);
  }
  // The size is refused before a byte is read.
  EXPECT_EQ(kReadTextCap, 536870912);
  EXPECT_EQ(ErrorOf([&] { ReadText(file); }), "File exceeds size cap: " + file);
  // A cap of its own shows the edge without reading half a gigabyte.
  constexpr int64_t cap = 4096;
  ASSERT_EQ(::truncate(file.c_str(), cap + 1), 0);
  EXPECT_EQ(ErrorOf([&] { ReadText(file, cap); }), "File exceeds size cap: " + file);
  ASSERT_EQ(::truncate(file.c_str(), cap), 0);
  EXPECT_EQ(ReadText(file, cap).size(), static_cast<size_t>(cap));
  ::unlink(file.c_str());
  EXPECT_EQ(ErrorOf([&] { ReadText(env.Path("nope")); }).rfind("Unable to open file", 0), 0u);
  EXPECT_EQ(ErrorOf([&] { ReadJSON(env.Path("nope")); }).rfind("Unable to open file", 0), 0u);
}

// A file of many MiB is read into a block backed by large pages where the
// system has them: read into pages of 4 KiB, most of the time goes to a
// fault for each page. The block's mapping says whether it asked.
TEST(ReadText, ALargeFileIsReadIntoLargePages) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(thp, modes) || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "no large pages here";
  tvk_test::TestEnv env;
  const std::string file = env.Path("large");
  const std::string written(size_t(9) << 20, 'x');
  WriteText(file, written);
  const std::string text = ReadText(file);
  ASSERT_EQ(text, written);
  // The mapping that holds the middle of the text, and its flags.
  const auto middle = reinterpret_cast<uintptr_t>(text.data()) + text.size() / 2;
  std::ifstream maps("/proc/self/smaps");
  std::string line, flags;
  bool inside = false;
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
      inside = from <= middle && middle < to;
    else if (inside && line.rfind("VmFlags:", 0) == 0)
      flags = line;
  }
  ASSERT_FALSE(flags.empty()) << "no mapping holds the text";
  EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << flags;
}

TEST(Hashing, KnownDigests) {
  EXPECT_EQ(HashText(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HashText("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  tvk_test::TestEnv env;
  // Larger than one 65536-byte piece, so the pieces must join up.
  std::string text(200000, 'a');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(i % 251);
  const std::string file = env.WriteFile("h", text);
  EXPECT_EQ(HashFile(file), HashText(text));
  EXPECT_EQ(HashText(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

TEST(Paths, SafeRelativeTable) {
  struct Case {
    const char* path;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"src/unit.pas", ""},
      {"a//b/", ""},
      {".hidden", ""},
      {"COM0", ""},
      {"LPT10", ""},
      {"x/COMA", ""},
      {"../x", "Unsafe path component: ../x"},
      {"a/./b", "Unsafe path component: a/./b"},
      {"a/..", "Unsafe path component: a/.."},
      {"/x", "Unsafe relative path: /x"},
      {"\\x", "Unsafe relative path: \\x"},
      {"C:x", "Unsafe relative path: C:x"},
      {"a\\b", "Unsafe relative path: a\\b"},
      {"a\tb", "Control character in path"},
      {"dir./f", "Unsafe path component: dir./f"},
      {"f ", "Unsafe path component: f "},
      {"aux.txt", "Reserved device name in path: aux.txt"},
      {"d/Con", "Reserved device name in path: d/Con"},
      {"COM3", "Reserved device name in path: COM3"},
      {"lpt9.log", "Reserved device name in path: lpt9.log"},
      {"nul.tar.gz", "Reserved device name in path: nul.tar.gz"},
      {"", "Unsafe relative path: "},
  };
  for (const Case& c : cases) {
    std::string got = ErrorOf([&] { SafeRelative(c.path, false); });
    EXPECT_EQ(got, *c.error ? c.error : "(no error)") << c.path;
  }
  const std::string longName(256, 'a');
  EXPECT_EQ(ErrorOf([&] { SafeRelative(longName, false); }), "Unsafe path component: " + longName);
  EXPECT_NO_THROW(SafeRelative(std::string(255, 'a'), false));
  EXPECT_NO_THROW(SafeRelative("", true));
}

TEST(Paths, SafeComponentTable) {
  EXPECT_NO_THROW(SafeComponent("my-pkg_2.0"));
  EXPECT_EQ(ErrorOf([] { SafeComponent("a b"); }), "Unsafe folder name: a b");
  EXPECT_EQ(ErrorOf([] { SafeComponent("a/b"); }), "Unsafe folder name: a/b");
  EXPECT_EQ(ErrorOf([] { SafeComponent("\xC3\xA4rger"); }), "Unsafe folder name: \xC3\xA4rger");
  EXPECT_EQ(ErrorOf([] { SafeComponent(".."); }), "Unsafe path component: ..");
  EXPECT_EQ(ErrorOf([] { SafeComponent(""); }), "Unsafe relative path: ");
}

TEST(Paths, InsideSameAbsoluteNative) {
  EXPECT_TRUE(PathInside("/x/Store", "/x/store/"));
  EXPECT_TRUE(PathInside("/x/store", "/x/store/a/b"));
  EXPECT_FALSE(PathInside("/a/b", "/a/bc"));
  EXPECT_FALSE(PathInside("/a/b", "/a/b/../c"));
  EXPECT_FALSE(PathInside("", "/a"));
  EXPECT_TRUE(SamePath("/x/A", "/x/a"));
  EXPECT_TRUE(SamePath("/x/\xC3\x84", "/x/\xC3\xA4"));
  EXPECT_FALSE(SamePath("/x/a", "/x/a/b"));
  EXPECT_TRUE(SamePath("/x/a/", "/x/./A"));
  EXPECT_TRUE(SamePath("/x/b/../a", "/x/a"));
  EXPECT_FALSE(SamePath("", ""));
  EXPECT_FALSE(SamePath("", "/"));
  EXPECT_EQ(SamePathKey("/x/b/../A/"), SamePathKey("/x/a"));
  EXPECT_NE(SamePathKey("/x/a"), SamePathKey("/x/ab"));
  EXPECT_TRUE(PathInsideBy("C:\\Laz", "c:/laz/x", true, true));
  EXPECT_FALSE(PathInsideBy("C:\\Laz", "c:/laz/x", false, true));
  EXPECT_FALSE(PathInsideBy("/A", "/a", false, false));
  EXPECT_TRUE(PathInsideBy("a//b/./c", "/a/b/c/d", false, false));
  EXPECT_EQ(NativePath("a\\b\\c"), "a/b/c");

  tvk_test::TestEnv env;
  const std::string home = UserHome();
  EXPECT_EQ(home, env.Home() + "/");
  EXPECT_EQ(AbsoluteFrom("~", "/base"), env.Home());
  EXPECT_EQ(AbsoluteFrom("~/x/", "/base"), env.Home() + "/x");
  EXPECT_EQ(AbsoluteFrom("rel/../f", "/base"), "/base/f");
  EXPECT_EQ(AbsoluteFrom("rel", "/base/"), "/base/rel");
  EXPECT_EQ(AbsoluteFrom("", "/base"), "/base");
  EXPECT_EQ(AbsoluteFrom("/abs/./y/", "/base"), "/abs/y");
  EXPECT_EQ(AbsoluteFrom("sub\\f", "/b"), "/b/sub/f");
  EXPECT_EQ(AbsoluteFrom("~x", "/b"), "/b/~x");
  EXPECT_EQ(ExpandPath("/../.."), "/");
  EXPECT_EQ(ExpandPath("/a/b/../../.."), "/");
}

TEST(Paths, CheckNoLinksNamesTheLink) {
  tvk_test::TestEnv env;
  env.MakeDir("real/deep");
  const std::string link = env.Symlink("real", "lnk");
  EXPECT_EQ(ErrorOf([&] { CheckNoLinks(link + "/deep/missing"); }),
            "Symbolic link in storage path: " + link);
  EXPECT_NO_THROW(CheckNoLinks(env.Path("real/deep/missing/more")));
}

TEST(Trees, FolderSizeAndDeleteTree) {
  tvk_test::TestEnv env;
  env.WriteFile("t/a", std::string(10, 'a'));
  env.WriteFile("t/sub/b", std::string(20, 'b'));
  env.WriteFile("outside", std::string(1000, 'o'));
  env.Symlink(env.Path("outside"), "t/sub/link");
  const int64_t linkSize = static_cast<int64_t>(env.Path("outside").size());
  EXPECT_EQ(FolderSize(env.Path("t")), 30 + linkSize);
  EXPECT_EQ(FolderSize(env.Path("missing")), 0);

  // The link stops the deletion; what was handled before stays deleted.
  EXPECT_EQ(ErrorOf([&] { DeleteTree(env.Path("t")); }),
            "Symbolic link in storage path: " + env.Path("t/sub/link"));
  EXPECT_TRUE(env.Exists("outside"));
  EXPECT_TRUE(env.Exists("t/sub/link"));
  ::unlink(env.Path("t/sub/link").c_str());
  DeleteTree(env.Path("t"));
  EXPECT_FALSE(env.Exists("t"));
  EXPECT_NO_THROW(DeleteTree(env.Path("t")));
  // A tree below a link is refused before anything is deleted.
  env.WriteFile("r/x", "x");
  env.Symlink(env.Path("r"), "rl");
  EXPECT_EQ(ErrorOf([&] { DeleteTree(env.Path("rl")); }),
            "Symbolic link in storage path: " + env.Path("rl"));
  EXPECT_TRUE(env.Exists("r/x"));
}

// A tree `depth` folders deep below top, each folder named `name` and holding
// a file, made from the level above so that its depth costs the test
// nothing. With a link level, that level holds a link to target instead.
void MakeDeepTree(const std::string& top, int depth, const std::string& name, int linkLevel = -1,
                  const std::string& target = {}) {
  ASSERT_EQ(::mkdir(top.c_str(), 0700), 0) << top;
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0) << level;
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0) << level;
    ::close(fd);
    fd = next;
    if (level == linkLevel) {
      ASSERT_EQ(::symlinkat(target.c_str(), fd, "link"), 0);
    } else {
      const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(file, 0) << level;
      ::close(file);
    }
  }
  ::close(fd);
}

// Deleting opens each folder from the one above: no path grows with the
// depth, so a tree deeper than any path the system takes goes, with work that
// grows with its entries, and a link deep inside still stops it. The work is
// this thread's processor time, which waiting for the disk does not count:
// checking every ancestor of every entry, as deletion once did, took minutes.
TEST(Trees, DeepTreesAreDeletedWithoutFollowingLinks) {
  tvk_test::TestEnv env;
  const std::string deep = env.Path("deep");
  MakeDeepTree(deep, 1000, "level");  // paths of 6000 bytes: beyond PATH_MAX
  const double started = tvk_test::ThreadSeconds();
  DeleteTree(deep);
  EXPECT_LT(tvk_test::ThreadSeconds() - started, 5.0);
  EXPECT_FALSE(env.Exists("deep"));

  env.WriteFile("outside/keep", "k");
  MakeDeepTree(env.Path("linked"), 120, "d", 100, env.Path("outside"));
  std::string link = env.Path("linked");
  for (int i = 0; i < 100; ++i) link += "/d";
  EXPECT_EQ(ErrorOf([&] { DeleteTree(env.Path("linked")); }),
            "Symbolic link in storage path: " + link + "/link");
  EXPECT_EQ(env.ReadFile("outside/keep"), "k");
  EXPECT_TRUE(env.Exists(link.substr(env.Root().size() + 1) + "/link"));
}

TEST(Trees, MoveOverAndRestrict) {
  tvk_test::TestEnv env;
  const std::string a = env.WriteFile("a", "A", 0644);
  const std::string b = env.WriteFile("b", "B");
  EXPECT_TRUE(MoveOver(a, b));
  EXPECT_EQ(env.ReadFile("b"), "A");
  EXPECT_FALSE(MoveOver(a, b));
  EXPECT_TRUE(RestrictToOwner(b));
  EXPECT_EQ(modeOf(b), 0600u);
  EXPECT_FALSE(RestrictToOwner(env.Path("missing")));
  EXPECT_FALSE(RestrictedToOwner(env.Path("missing")));
}

}  // namespace
