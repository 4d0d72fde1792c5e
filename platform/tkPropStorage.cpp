/*
 * Answers reads from file_, the state loaded at construction or left by the last write. Each write
 * ends in WriteStrings, which loads the file afresh, so file_ then also shows what others had
 * changed.
 */
#include "platform/tkPropStorage.h"

namespace tk {

// file_ must open fileName_, since the parameter is already moved from; the members' declaration
// order makes fileName_ ready first.
IniPropStorage::IniPropStorage(std::string fileName, std::string section)
    : fileName_(std::move(fileName)), section_(std::move(section)), file_(fileName_) {}

std::string IniPropStorage::ReadString(std::string_view key, std::string_view def) const {
  return file_.ReadString(section_, key, def);
}

int32_t IniPropStorage::ReadInteger(std::string_view key, int32_t def) const {
  return file_.ReadInteger(section_, key, def);
}

bool IniPropStorage::ValueExists(std::string_view key) const {
  return file_.ValueExists(section_, key);
}

void IniPropStorage::WriteString(std::string_view key, std::string_view value) {
  WriteStrings({{std::string(key), std::string(value)}});
}

void IniPropStorage::WriteInteger(std::string_view key, int64_t value) {
  WriteString(key, std::to_string(value));
}

void IniPropStorage::WriteStrings(const std::vector<std::pair<std::string, std::string>>& values) {
  pas::IniFile fresh(fileName_);
  fresh.SetCacheUpdates(true);
  for (const auto& [key, value] : values) fresh.WriteString(section_, key, value);
  fresh.UpdateFile();
  // Not reached when UpdateFile throws, so reads then still give the earlier values.
  file_ = std::move(fresh);
}

// "Main" and "Width" give "Main_Width".
std::string IniPropStorage::FormKey(std::string_view formName, std::string_view property) {
  std::string key(formName);
  key += '_';
  key += property;
  return key;
}

}  // namespace tk
