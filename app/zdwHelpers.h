// Small routines the main window's parts share: reading the selection out of
// the window's state, the text forms of an installation, the plural rule of
// messages, the catalog's sort orders, size and error texts and two address
// rewrites. They keep no state; the window passes what they read.
#pragma once

#include <boost/json.hpp>

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdIndex.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkScale.h"

namespace zdw {

// A length of the forms' 96-dpi design in the window's own pixels.
inline int32_t S(int32_t n) {
  return tk::Scale96ToFont(n);
}

// One of the window's texts, filled in with args when there are any.
std::string Rs(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args = {});
// A text for a widget as it stands.
inline QString QText(const std::string& text) {
  return QString::fromStdString(text);
}

// The tints of a status that is good (works, installed), of one that is not
// (fails, withdrawn) and of one that wants a look (outdated, a warning).
inline constexpr tk::Color kStatusGreen = tk::rgb(46, 160, 67);
inline constexpr tk::Color kStatusRed = tk::rgb(218, 54, 51);
inline constexpr tk::Color kStatusAmber = tk::rgb(210, 140, 20);

// A row of the engine's answers: the text or flag under name; empty or
// false when it is missing or of another type.
std::string RowText(const boost::json::object& row, std::string_view name);
bool RowFlag(const boost::json::object& row, std::string_view name);
// The whole number under name (a fraction cut off, one beyond 64 bits held at
// the limit); 0 when it is missing or not a number.
int64_t RowNumber(const boost::json::object& row, std::string_view name);

// Raises a flag of the window for a scope (a job being delivered, the filter
// controls being set by the window itself), lowered again also when the
// scope is left by an exception.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

// ---- accessors of the window's state --------------------------------------

inline bool Busy(int32_t busyCount) {
  return busyCount > 0;
}
// The installation at index, or null when the index is outside the list.
TBuild* SelectedBuild(const TBuildList& builds, int32_t buildIndex);
// The managed row at the installed list's item index, or null.
const boost::json::object* SelectedRow(const boost::json::array* managed, int32_t itemIndex);
// The first outdated row of the managed row's manifest; a row without a
// manifest never matches.
const boost::json::object* OutdatedRow(const boost::json::array* outdated,
                                       const boost::json::object* row);
// "Lazarus 3.4 (FPC 3.2.2)", "FPC 3.2.2", or the installation's name where
// the versions are unknown or another installation of the list shares them.
std::string TargetText(const TBuild* build, const TBuildList& builds);

// ---- installations, entries and messages ------------------------------------

std::string ProviderKeyFor(const TBuild* build);
// The one-form when count is exactly 1, else the many-form, filled with args.
std::string PluralFormat(int64_t count, std::string_view one, std::string_view many,
                         std::initializer_list<pas::FormatArg> args);
std::string BuildHint(const TBuild& build);

struct TTestedCounts {
  int32_t built = 0;
  int32_t failed = 0;
};
TTestedCounts TestedCounts(const TCatalogEntry& entry);
std::string VersionText(const TCatalogEntry& entry);
std::string RatingLine(const TCatalogEntry& entry);
// The rating read as a number with "." as the decimal separator whatever the
// locale says; 0 when it is not one.
double RatingValue(const TCatalogEntry& entry);

// Sort orders of the catalog list: negative when a goes first.
int CompareByName(const TCatalogEntry& a, const TCatalogEntry& b);
int CompareByRating(const TCatalogEntry& a, const TCatalogEntry& b);
int CompareByStars(const TCatalogEntry& a, const TCatalogEntry& b);
int CompareByNewest(const TCatalogEntry& a, const TCatalogEntry& b);

// What to do about packages a removal had to keep (name=ide|link lines).
std::string RetainedAdvice(const pas::StringList& kept, const std::string& target);
// Lines the text takes when wrapped at blanks to width in the canvas's font.
int32_t WrappedLineCount(tk::Canvas& canvas, std::string_view text, int32_t width);
// The first non-empty line (and the next when it ends with ":"), at most 300
// characters.
std::string ErrorSummary(std::string_view text);
// The second part of an entry key of three or more "/"-parts, else the key.
std::string OwnerOfPath(std::string_view key);
std::string WithoutScheme(std::string_view address);
// "1023 bytes", "2 KB", "1.5 MB", with "." as the decimal separator.
std::string SizeText(int64_t bytes);
// Root-relative links and pictures of a README made absolute under the site.
std::string ResolveRootLinks(std::string_view markdown, std::string_view site);

}  // namespace zdw
