// Any bytes as an INI text: reading never fails, a value written into the
// parsed text reads back as written after the text is parsed again, and every
// other section keeps its keys and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniFile.h"
#include "base/pasStrings.h"

namespace {

constexpr std::string_view kSection = "Fuzz Section";

struct Snapshot {
  std::vector<std::string> sections;
  std::vector<std::vector<std::string>> values;
};

Snapshot othersOf(const pas::IniFile& ini) {
  Snapshot s;
  for (const std::string& section : ini.ReadSections()) {
    if (pas::sameText(section, kSection)) continue;
    s.sections.push_back(section);
    s.values.push_back(ini.ReadSectionValues(section));
    (void)ini.ReadBool(section, "x", false);
    (void)ini.ReadInteger(section, "x", 0);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  pas::IniFile ini = pas::IniFile::FromText(input);
  const Snapshot before = othersOf(ini);

  // The last line of the input (at most 64 bytes of it) is the value written.
  const size_t cut = input.find_last_of('\n');
  std::string value(cut == std::string_view::npos ? input : input.substr(cut + 1));
  if (value.size() > 64) value.resize(64);
  ini.WriteString(kSection, "FuzzKey", value);

  const pas::IniFile again = pas::IniFile::FromText(ini.Text());
  std::string expected = value;
  for (char& c : expected)
    if (c == '\r' || c == '\n') c = ' ';
  if (again.ReadString("fuzz section", "fuzzkey", "\x01") != expected) std::abort();

  const Snapshot after = othersOf(again);
  if (after.sections != before.sections || after.values != before.values) std::abort();
  return 0;
}
