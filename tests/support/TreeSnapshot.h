// What a folder holds, to compare before and after an operation that must
// leave it alone: every file's bytes, every folder and every link's target,
// by path relative to the folder.
//
//   const auto before = tvk_test::TreeSnapshot(build.ConfigDir);
//   ... a refused install ...
//   EXPECT_EQ(tvk_test::TreeSnapshot(build.ConfigDir), before);
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tvk_test {

// A missing folder is an empty map; `except`, a folder inside it, is left out.
inline std::map<std::string, std::string> TreeSnapshot(const std::string& folder,
                                                       const std::string& except = "") {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code other;
    if (!except.empty() && fs::equivalent(it->path(), except, other)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string relative = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      out[relative] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[relative + "/"] = "";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      out[relative] = text.str();
    }
  }
  return out;
}

}  // namespace tvk_test
