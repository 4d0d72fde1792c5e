// The About card's painter, shared by the two files that implement it: the
// card's sections (zdwMain_card.cpp) and its install-plan lines and package
// boxes (zdwMain_card_boxes.cpp). One object lives for one DrawAbout call;
// in measure mode it computes every position and draws nothing.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/zdwMain_detailpane.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkFont.h"

class QFont;
class QWidget;

class TZdwDetailPane::TAboutCard {
 public:
  TAboutCard(TZdwDetailPane& pane, tk::Canvas& canvas, int32_t width, bool paint);
  // Every section top to bottom; the card's height.
  int32_t Draw();
  // A button as the card and the pane's link rows see it: shown unless it
  // was hidden on purpose (a window not yet on screen holds all hidden).
  static bool ShownOnCard(const QWidget* button);

 private:
  // A card text in the user's language, filled with args; the one-form
  // when count is exactly 1, else the many-form filled with the count.
  static std::string Text(const pas::ResString& rs,
                          std::initializer_list<pas::FormatArg> args = {});
  static std::string Plural(int64_t count, const pas::ResString& one, const pas::ResString& many);
  // The face the marks are drawn in for a window font.
  static std::string MarkFaceFor(const tk::Font& windowFont);
  static bool HasMarks(const QFont& font);
  // A text of the plan as it may reach the screen.
  static std::string PlanText(const boost::json::object& item, std::string_view key);
  static const boost::json::array* PlanArray(const boost::json::object& plan, std::string_view key);

  static constexpr const char* kDot = " \u00B7 ";
  static constexpr const char* kWarning = "\u26A0";
  static constexpr const char* kFetched = "\u2193";
  static constexpr const char* kPresent = "\u2713";
  static constexpr const char* kMissing = "\u2717";
  static constexpr const char* kUnknown = "\u00B7";

  // ---- metrics and colours ------------------------------------------------
  int32_t Right() const { return width_ - margin_; }
  int32_t Inner() const { return width_ - 2 * margin_; }
  tk::Color MixOf(tk::Color a, tk::Color b, double t) const;

  // ---- drawing primitives ---------------------------------------------------
  int32_t TextWidthOf(std::string_view text, bool bold);
  void DrawTextAt(int32_t x, int32_t y, std::string_view text, tk::Color colour, bool bold = false);
  // The text cut with "..." to maxWidth in the style it is drawn in.
  std::string FitText(std::string_view text, int32_t maxWidth, bool bold = false);
  int32_t DrawWrapped(int32_t x, int32_t y, int32_t width, int32_t maxLines, std::string_view text,
                      tk::Color colour);
  // A mark glyph in a face that has it, whatever the window's face lacks.
  void DrawMark(int32_t x, int32_t y, std::string_view mark, tk::Color colour);
  // The card's small font (pixel height 11) and back to the window's
  // height, keeping the style and colour.
  void SmallFont();
  void WindowFontHeight();
  int32_t SmallTextWidth(std::string_view text);
  int32_t CardPill(int32_t x, int32_t y, std::string_view text, tk::Color colour);
  void DrawFact(const std::string& label, const std::string& value);
  void PillLine(const std::string& pill, tk::Color colour, const std::string& text,
                int32_t maxLines = 2);

  // ---- the card's sections (zdwMain_card.cpp) ----------------------------------
  void TestedWithYours();
  std::string YoursText() const;
  void ApplicationNote();
  void NotReviewedNote();
  void ScansNote();
  void ProgramFiles();
  void SameName();
  void Withdrawn();
  void Installed();
  void Rule();
  void ReleaseFact();
  void Categories();
  void RatingAndLinks();
  const QWidget* Button(const char* name) const;
  void PackagesHeading();
  void PackageBoxes();
  int32_t MeasurePackage(const TCatalogPackage& package, int32_t top);
  void TrailingNote();

  // ---- install-plan lines and package boxes (zdwMain_card_boxes.cpp) ----------
  void PlanLines();
  void PlanLine(std::string_view mark, tk::Color colour, const std::string& text, int32_t maxLines);
  void NeedsConfirmation(const boost::json::array& items);
  void ReplacesLink(const boost::json::array& items);
  void ProviderChoices(const boost::json::array& items);
  int32_t DrawPackage(const TCatalogPackage& package, int32_t top);
  int32_t PackageNameLine(const TCatalogPackage& package, int32_t x, int32_t right, int32_t y);
  int32_t RequirementRows(const TCatalogPackage& package, int32_t x, int32_t right, int32_t y);
  int32_t BuildCommandNotes(const TCatalogPackage& package, int32_t x, int32_t right, int32_t y);
  int32_t DrawRequirement(int32_t x, int32_t y, int32_t right, std::string_view mark,
                          tk::Color markColour, const std::string& requirement,
                          const std::string& state);
  TRequirementMemo& RequirementMemo(const std::string& name, const std::string& min);
  std::string PresentText(const std::string& name) const;
  std::string ProviderText(TRequirementMemo& memo, const TRequirement& requirement);

  TZdwDetailPane& pane_;
  tk::Canvas& canvas_;
  const int32_t width_;
  bool paint_;  // false while a box is measured inside a paint pass
  const TCatalogEntry& entry_;
  const TBuild* build_;
  std::string target_;  // TargetText of the selected installation
  tk::Font font_;       // the window's font
  std::string markFace_;
  int32_t y_ = 0;
  int32_t margin_ = 0, inset_ = 0, textHeight_ = 0, lineHeight_ = 0, labelColumn_ = 0;
  tk::Color text_ = 0, dim_ = 0, rule_ = 0, link_ = 0;
  tk::Color amberMark_ = 0, fetchedMark_ = 0, presentMark_ = 0, missingMark_ = 0;
  bool compilerOnly_ = false;
  bool planFresh_ = false;
  const boost::json::array* buildCommands_ = nullptr;
  // Hit rectangles are not recorded while a box is measured in a paint pass.
  bool recordHits_ = true;
};
