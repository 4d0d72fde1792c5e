// Window state kept in an INI file the way the component library's property
// storage keeps it: one section per form, text values, the file read when the
// storage opens and rewritten atomically with only the keys that changed, so
// other sections and unknown keys stay where they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/IniFile.h"

namespace tk {

class IniPropStorage {
 public:
  // Reads the file now; a missing file is an empty one.
  IniPropStorage(std::string fileName, std::string section);

  const std::string& FileName() const { return fileName_; }
  const std::string& Section() const { return section_; }

  // Values as last read or written through this storage.
  std::string ReadString(std::string_view key, std::string_view def) const;
  int32_t ReadInteger(std::string_view key, int32_t def) const;
  bool ValueExists(std::string_view key) const;

  // Writes one value: the file is read again, the value set and the file
  // replaced, so what another storage wrote meanwhile is kept. Throws
  // std::runtime_error when the file cannot be written.
  void WriteString(std::string_view key, std::string_view value);
  void WriteInteger(std::string_view key, int64_t value);
  // Several values in one rewrite, in the order given.
  void WriteStrings(const std::vector<std::pair<std::string, std::string>>& values);

  // The key a form's property is kept under: form name, "_", property.
  static std::string FormKey(std::string_view formName, std::string_view property);

 private:
  std::string fileName_;
  std::string section_;
  pas::IniFile file_;
};

}  // namespace tk
