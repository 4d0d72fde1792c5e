/*
 * Answers whether a font family is installed, from an injected list or else from a copy of the
 * names in Qt's font database.
 */
#include "platform/tkFontList.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace tk {

namespace {
const FontList* injected = nullptr;
}

QtFontList::QtFontList() {
  for (const QString& f : QFontDatabase::families()) families_.push_back(f.toStdString());
}

bool QtFontList::Has(std::string_view Family) const {
  return std::find(families_.begin(), families_.end(), Family) != families_.end();
}

bool FixedFontList::Has(std::string_view Family) const {
  return std::find(families_.begin(), families_.end(), Family) != families_.end();
}

const FontList& ScreenFonts() {
  // Checked first, so Qt's database is not read while a list is injected.
  if (injected) return *injected;
  static const QtFontList platform;
  return platform;
}

void SetScreenFonts(const FontList* Fonts) {
  injected = Fonts;
}

}  // namespace tk
