// Where tests keep the pictures they draw for people to look at:
// $TVK_ARTEFACTS_DIR, else the build folder's artefacts/.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string ArtefactsDir() {
  const char* env = std::getenv("TVK_ARTEFACTS_DIR");
  const std::string dir = env && *env ? env : std::string(TVK_BINARY_DIR) + "/artefacts";
  std::filesystem::create_directories(dir);
  return dir;
}
