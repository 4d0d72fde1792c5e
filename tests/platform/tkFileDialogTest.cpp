// The file dialogs' filters as Qt writes them, and the runner that answers
// the dialogs in tests and steps aside again.
#include <gtest/gtest.h>

#include "platform/tkFileDialog.h"

TEST(tkFileDialog, FiltersInQtForm) {
  // Names and patterns alternate between the bars. Each pair becomes "name (pattern)", pairs are
  // joined by ";;", and a semicolon inside a pattern turns into a space. A last name without a
  // pattern, as "left over", is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"fpcupdeluxe.ini|fpcupdeluxe.ini|Settings files|*.ini|All files|*",
       "fpcupdeluxe.ini (fpcupdeluxe.ini);;Settings files (*.ini);;All files (*)"},
      {"Pictures|*.png;*.gif", "Pictures (*.png *.gif)"},
      {"Odd|*.x|left over", "Odd (*.x)"},
  };
  for (const auto& [filter, qt] : cases) EXPECT_EQ(tk::QtFileFilter(filter), qt) << filter;
}

TEST(tkFileDialog, TheRunnerAnswersAndTheOuterComesBack) {
  std::vector<std::string> seen;
  tk::ScopedFileDialogRunner outer([&](const tk::FileDialogRequest& r, std::string& chosen) {
    seen.push_back("outer " + r.title);
    chosen = "/outer";
    return true;
  });
  std::string chosen;
  {
    // While it lives, the inner runner alone gets the request. Its false is what RunFileDialog
    // returns, and chosen stays empty because nothing wrote to it.
    tk::ScopedFileDialogRunner inner([&](const tk::FileDialogRequest& r, std::string&) {
      seen.push_back("inner " + r.title);
      return false;
    });
    tk::FileDialogRequest request;
    request.title = "a";
    EXPECT_FALSE(tk::RunFileDialog(nullptr, request, chosen));
    EXPECT_EQ(chosen, "");
  }
  // The inner runner's scope has ended, so this request reaches the outer one.
  tk::FileDialogRequest request;
  request.title = "b";
  EXPECT_TRUE(tk::RunFileDialog(nullptr, request, chosen));
  EXPECT_EQ(chosen, "/outer");
  EXPECT_EQ(seen, (std::vector<std::string>{"inner a", "outer b"}));
}
