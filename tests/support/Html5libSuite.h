// The html5lib conformance suite as the parser tests read it: its folder
// from TVK_HTML5LIB_DIR, the case files of one of its parts, the cases of a
// tree-construction file, and the list of known differences, each of which
// must still be a case and must still differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tvk_test {

struct Html5libKnown {
  const char* Case;    // the case's id as the test names it
  const char* Reason;  // the parser's rule that makes it differ
};

// The suite's folder, or null when TVK_HTML5LIB_DIR is not set.
inline const char* Html5libDir() {
  return std::getenv("TVK_HTML5LIB_DIR");
}

// The files of one part of the suite ("tokenizer", "tree-construction") with
// the given extension (".test", ".dat"), sorted by name.
inline std::vector<std::filesystem::path> Html5libFiles(const char* part, const char* extension) {
  std::vector<std::filesystem::path> files;
  const char* dir = Html5libDir();
  if (!dir) return files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir) / part))
    if (e.path().extension() == extension) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string ReadSuiteFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One case of a tree-construction file. Fragment cases and cases for
// scripting enabled are marked out of scope.
struct Html5libTreeCase {
  std::string Id;  // "file.dat:N", N counting the file's cases from 1
  std::string Data;
  std::string Expected;
  bool InScope = true;
};

inline std::vector<Html5libTreeCase> LoadTreeCases(const std::filesystem::path& file) {
  std::vector<Html5libTreeCase> cases;
  const std::string text = ReadSuiteFile(file);
  std::vector<size_t> starts;
  if (text.compare(0, 6, "#data\n") == 0) starts.push_back(0);
  for (size_t p = text.find("\n#data\n"); p != std::string::npos; p = text.find("\n#data\n", p + 1))
    starts.push_back(p + 1);
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    std::string block = text.substr(starts[k], end - starts[k]);
    Html5libTreeCase c;
    c.Id = file.filename().string() + ":" + std::to_string(k + 1);
    size_t dataStart = 6;
    size_t errors = block.find("\n#errors\n", dataStart - 1);
    if (errors == std::string::npos) continue;
    c.Data = errors >= dataStart ? block.substr(dataStart, errors - dataStart) : std::string();
    if (block.find("\n#document-fragment\n") != std::string::npos ||
        block.find("\n#script-on\n") != std::string::npos)
      c.InScope = false;
    size_t doc = block.find("\n#document\n");
    if (doc == std::string::npos) continue;
    c.Expected = block.substr(doc + 11);
    while (!c.Expected.empty() && c.Expected.back() == '\n') c.Expected.pop_back();
    cases.push_back(std::move(c));
  }
  return cases;
}

// The known differences of one run: a listed case must still differ, and
// every listed case must be met.
class Html5libKnownList {
 public:
  template <size_t N>
  explicit Html5libKnownList(const Html5libKnown (&list)[N]) {
    for (const Html5libKnown& k : list)
      if (*k.Case) Known[k.Case] = false;
  }

  // True when the case is listed; then `ok` (the case matched) is a failure.
  bool Check(const std::string& id, bool ok) {
    auto k = Known.find(id);
    if (k == Known.end()) return false;
    k->second = true;
    EXPECT_FALSE(ok) << id << " is listed as a known difference but now passes";
    return true;
  }

  void ExpectAllMet() const {
    for (const auto& [id, met] : Known) EXPECT_TRUE(met) << id << " is listed but is no case";
  }

 private:
  std::map<std::string, bool> Known;
};

}  // namespace tvk_test
