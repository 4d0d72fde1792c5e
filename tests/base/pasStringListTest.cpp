/*
 * Describes pas::StringList, a list of lines that also works as a name=value store, a parser and
 * writer of delimited text, and an optionally sorted set. Settings such as case sensitivity,
 * delimiter, sorting and the duplicates rule change how later calls behave, so the tests set them
 * before the calls they influence. Most tests compare the complete contents after an operation,
 * while the last one counts how often the change handler runs.
 */
#include "base/pasStringList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> itemsOf(const pas::StringList& list) {
  return list.items();
}

TEST(PasStringList, LookupsIgnoreCaseUnlessAsked) {
  pas::StringList list({"Alpha", "beta", "ALPHA"});
  EXPECT_EQ(list.indexOf("alpha"), 0);
  EXPECT_EQ(list.indexOf("BETA"), 1);
  EXPECT_EQ(list.indexOf("gamma"), -1);
  EXPECT_EQ(list.indexOf("alph"), -1);  // whole lines only
  // The switch takes effect on the lines already there: the exact spelling is now found at 2,
  // where the earlier lookup stopped at 0.
  list.setCaseSensitive(true);
  EXPECT_EQ(list.indexOf("ALPHA"), 2);
  EXPECT_EQ(list.indexOf("alpha"), -1);
}

TEST(PasStringList, NamesAndValues) {
  pas::StringList list({"Name=Value=x", "plain", "empty=", "=anon", "name=second"});
  EXPECT_EQ(list.name(0), "Name");
  EXPECT_EQ(list.valueFromIndex(0), "Value=x");  // only the first '=' separates
  EXPECT_EQ(list.name(1), "");
  EXPECT_EQ(list.valueFromIndex(1), "");
  EXPECT_EQ(list.indexOfName("NAME"), 0);  // the first of that name
  EXPECT_EQ(list.value("name"), "Value=x");
  // A line without '=' has no name at all, whereas "=anon" has an empty one. That is why the
  // search for "" passes over "plain" and stops at 3.
  EXPECT_EQ(list.indexOfName("plain"), -1);
  EXPECT_EQ(list.indexOfName(""), 3);
  EXPECT_EQ(list.value("missing"), "");

  list.setValue("empty", "now");
  EXPECT_EQ(list[2], "empty=now");
  list.setValue("EMPTY", "");  // keeps the line, with the new spelling
  EXPECT_EQ(list[2], "EMPTY=");
  list.setValue("new", "v");
  EXPECT_EQ(list[5], "new=v");
  EXPECT_EQ(list.count(), 6u);
}

TEST(PasStringList, DelimitedTextReading) {
  struct Case {
    const char* text;
    bool strict;
    std::vector<std::string> items;
  };
  // Without strict mode, blanks and control characters such as tab and line break separate items
  // as well, and blanks around a comma vanish: "e ,f" gives "e" and "f". In strict mode only the
  // delimiter separates, so " e " keeps its blanks. In both modes a quoted part may contain the
  // delimiter, and a doubled quote stands for one. A trailing delimiter adds an empty item, but
  // empty text gives none.
  const Case cases[] = {
      {"a b,\"c,d\", e ,f", false, {"a", "b", "c,d", "e", "f"}},
      {"a b,\"c,d\", e ,f", true, {"a b", "c,d", " e ", "f"}},
      {"b,i,em strong", false, {"b", "i", "em", "strong"}},
      {"", false, {}},
      {"   ", false, {}},
      {"a,,b", false, {"a", "", "b"}},
      {"a,", false, {"a", ""}},
      {",", false, {"", ""}},
      {"\"x \"\"q\"\" y\"", false, {"x \"q\" y"}},
      {"\"unclosed", false, {"unclosed"}},
      {"\"a\"b,c", false, {"a", "b", "c"}},
      {"\"\"", false, {""}},
      {"/opt/a,\"/opt/with blank\"", false, {"/opt/a", "/opt/with blank"}},
      {"one\ttwo\nthree", false, {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    pas::StringList list;
    list.setStrictDelimiter(c.strict);
    list.setDelimitedText(c.text);
    EXPECT_EQ(itemsOf(list), c.items) << "'" << c.text << "' strict=" << c.strict;
  }
}

TEST(PasStringList, CommaTextRoundTrips) {
  pas::StringList list({"plain", "with blank", "with,comma", "with\"quote", ""});
  // Items are quoted when they hold a blank, a comma or a quote, and also when they are empty. An
  // unquoted empty item at the end of a list, or alone in it, would be hard to tell from nothing.
  EXPECT_EQ(list.commaText(), "plain,\"with blank\",\"with,comma\",\"with\"\"quote\",\"\"");
  pas::StringList back;
  back.setCommaText(list.commaText());
  EXPECT_EQ(itemsOf(back), itemsOf(list));

  pas::StringList semi;
  semi.setDelimiter(';');
  semi.setDelimitedText("a;b c");
  EXPECT_EQ(itemsOf(semi), (std::vector<std::string>{"a", "b", "c"}));
  // Reading comma text must neither use the ';' set above nor overwrite it, as the delimiter check
  // below confirms.
  semi.setCommaText("x,y;z");  // comma text always uses ','
  EXPECT_EQ(itemsOf(semi), (std::vector<std::string>{"x", "y;z"}));
  EXPECT_EQ(semi.delimiter(), ';');
}

TEST(PasStringList, TextSplitsAtEveryBreakKind) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  // CR LF counts as one break, so "a\r\r\nb" has two breaks and one empty line between them. A
  // break at the end closes the last line and does not open another.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    pas::StringList list;
    list.setText(c.text);
    EXPECT_EQ(itemsOf(list), c.items) << "'" << c.text << "'";
  }
  // Writing puts a line feed after each line, including the last.
  EXPECT_EQ(pas::StringList({"a", "", "b"}).text(), "a\n\nb\n");
}

TEST(PasStringList, SortedListsKeepOrderAndApplyTheDuplicatesRule) {
  pas::StringList list;
  list.setSorted(true);
  for (const char* s : {"b", "_x", "A", "a", "C"}) list.add(s);
  // Case-insensitive order folds to lower case, so '_' sorts before letters;
  // "a" is a duplicate of "A" and is ignored.
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"_x", "A", "b", "C"}));
  // With the default rule a duplicate is skipped without an error, and the caller gets the
  // position of the existing "b".
  EXPECT_EQ(list.add("B"), 2u);  // the index of the line already there
  EXPECT_EQ(list.indexOf("c"), 3);
  // Starts at a wrong position to prove that find fills it in even when it returns false. "bb"
  // belongs after "b" at 2 and before "C", so the insertion point is 3.
  size_t at = 99;
  EXPECT_FALSE(list.find("bb", at));
  EXPECT_EQ(at, 3u);
  // Placing a line at a chosen position could break the order, so a sorted list refuses both
  // insert and set.
  EXPECT_THROW(list.insert(0, "z"), std::logic_error);
  EXPECT_THROW(list.set(0, "z"), std::logic_error);

  list.setDuplicates(pas::Duplicates::error);
  EXPECT_THROW(list.add("b"), std::runtime_error);
  // The rule can change on a filled list and governs the adds that follow: "B" was skipped before
  // and now goes in after its equal "b".
  list.setDuplicates(pas::Duplicates::accept);
  list.add("B");
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"_x", "A", "b", "B", "C"}));

  pas::StringList exact;
  exact.setCaseSensitive(true);
  exact.setSorted(true);
  for (const char* s : {"b", "a", "B", "_"}) exact.add(s);
  EXPECT_EQ(itemsOf(exact), (std::vector<std::string>{"B", "_", "a", "b"}));  // byte order
  EXPECT_EQ(exact.indexOf("A"), -1);
}

TEST(PasStringList, UnsortedDuplicatesAreKeptAndEditsWork) {
  pas::StringList list;
  list.add("x");
  list.add("X");
  EXPECT_EQ(list.count(), 2u);
  list.insert(1, "mid");
  list.remove(0);
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"mid", "X"}));
  EXPECT_THROW(list.remove(2), std::out_of_range);
  EXPECT_THROW(list.insert(3, "x"), std::out_of_range);
  list.setText("a\nb\nc\nd\n");
  list.removeRange(1, 3);
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"a", "d"}));
  EXPECT_THROW(list.removeRange(1, 3), std::out_of_range);
  EXPECT_THROW(list.removeRange(2, 1), std::out_of_range);
  list.add("X");
  list.insert(1, "mid");
  // The list is a, mid, d, X at this point. Dropping 0 to 1 removes "a", and dropping 1 to 2 then
  // removes "d".
  list.removeRange(0, 1);
  list.removeRange(1, 2);
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"mid", "X"}));
  // The dropped items handed over, in order, after what the caller holds;
  // a refused range hands nothing.
  std::vector<std::string> taken{"held"};
  list.setText("a\nb\nc\nd\n");
  list.removeRange(1, 3, taken);
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(taken, (std::vector<std::string>{"held", "b", "c"}));
  EXPECT_THROW(list.removeRange(1, 3, taken), std::out_of_range);
  EXPECT_EQ(taken.size(), 3u);
  list.setText("mid\nX\n");
  // Sorting lines already present ignores case too; by byte value "X" would come before "mid".
  list.setSorted(true);
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"mid", "X"}));
}

}  // namespace

TEST(PasStringList, OnChangeFollowsEveryChangeOfTheLines) {
  pas::StringList l;
  int calls = 0;
  l.setOnChange([&] { ++calls; });
  l.add("a");
  l.insert(0, "b");
  l.set(1, "c");
  l.remove(0);
  EXPECT_EQ(calls, 4);

  l.setText("x\ny\nz\n");  // many lines, one notification
  EXPECT_EQ(calls, 5);
  // Between beginUpdate and endUpdate changes are only noted, and the two adds are reported as one
  // at the end.
  l.beginUpdate();
  l.add("p");
  l.add("q");
  EXPECT_EQ(calls, 5);
  l.endUpdate();
  EXPECT_EQ(calls, 6);
  pas::StringList other;
  other.setText("one\ntwo");
  l.assign(other);
  EXPECT_EQ(calls, 7);
  EXPECT_EQ(l.text(), "one\ntwo\n");
  l.clear();
  EXPECT_EQ(calls, 8);
  // A refused change tells nothing; a copy does not call the first list's handler.
  EXPECT_THROW(l.remove(3), std::out_of_range);
  pas::StringList copy = other;
  // This is the ninth call; adding to the copy afterwards must not raise the count.
  l.assign(copy);
  copy.add("three");
  EXPECT_EQ(calls, 9);
  // A sorted list that skips a duplicate has not changed.
  l.setSorted(true);
  // Taken after sorting was switched on, so the test does not depend on whether that step itself
  // notifies.
  const int before = calls;
  l.add("one");
  EXPECT_EQ(calls, before);
  l.setSorted(false);
  l.add("three");
  l.removeRange(0, 2);  // two lines, one notification
  l.removeRange(0, 0);  // nothing dropped, nothing told
  // The two notifications are the add and the first removal. Switching sorting off and the empty
  // range must contribute none.
  EXPECT_EQ(calls, before + 2);
  EXPECT_EQ(l.text(), "three\n");
}
