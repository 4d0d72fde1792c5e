// The screen's font list: which font families are installed. The program
// asks the platform's font database; tests put a list of their own in place.
//
// Threads: the platform's list is made once for the whole process through
// Qt's font database, and the list in force is an unguarded pointer, so only
// the GUI thread calls ScreenFonts and SetScreenFonts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

class FontList {
 public:
  virtual ~FontList() = default;
  // The family is installed under exactly this name.
  virtual bool Has(std::string_view Family) const = 0;
};

// The families Qt's font database knows, read once.
class QtFontList : public FontList {
 public:
  QtFontList();
  bool Has(std::string_view Family) const override;

 private:
  std::vector<std::string> families_;
};

// A fixed list, for tests.
class FixedFontList : public FontList {
 public:
  explicit FixedFontList(std::vector<std::string> Families) : families_(std::move(Families)) {}
  bool Has(std::string_view Family) const override;

 private:
  std::vector<std::string> families_;
};

// The list in force: the injected one, else the platform's (made on first
// use; needs a QGuiApplication).
const FontList& ScreenFonts();
// Puts a list in place (null: the platform's again); the caller keeps it alive.
void SetScreenFonts(const FontList* Fonts);

}  // namespace tk
