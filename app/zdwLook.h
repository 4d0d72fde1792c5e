// The look every window shares: colour mixing and the two derived colours,
// the status pill of owner-drawn rows, text fitted with "...", the program's
// pictures at the screen's scale, and one log line as coloured markup.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QImage>

#include "engine/zdCommon.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"

class QLabel;
class QWidget;

namespace zdw {

// A pixel length at 96 dpi scaled to a control's font.
using TScale96 = std::function<int32_t(int32_t)>;

// Per channel a + (b - a) * t, rounded half to even; system colours resolved
// through sys.
tk::Color Mix(tk::Color a, tk::Color b, double t, const tk::SystemColors& sys);
tk::Color LinkColor(const tk::SystemColors& sys);
// The tint of neutral pills.
tk::Color GrayBase(const tk::SystemColors& sys);

// A capsule with the text at x when it fits before right; x then moves past
// it and its gap. Nothing is drawn and x stays when it does not fit.
void DrawPill(tk::Canvas& canvas, const TScale96& scale, int32_t& x, int32_t y, int32_t h,
              int32_t right, std::string_view text, tk::Color tint, bool selected,
              const tk::SystemColors& sys);

// The colours of a list row: its ground, its text and its muted text.
struct TRowInk {
  tk::Color Back, Text, Muted;
};
// Fills an owner-drawn list row as the window's lists have it (the
// highlight when selected, else the window with a hairline at its bottom),
// leaves the brush clear for the row's texts and gives the row's colours.
TRowInk DrawRowGround(tk::Canvas& canvas, const tk::Rect& rect, bool selected,
                      const tk::SystemColors& sys);

// The text, or its longest start that fits with "..." after it, cut on a
// character boundary; "..." when nothing fits.
std::string Fit(tk::Canvas& canvas, std::string_view s, int32_t maxWidth);

// The resource name a picture is loaded from: its "2" twin at a font scale of
// more than 100 % or a device pixel ratio above 1 when the twin exists; empty
// when there is no such picture.
std::string ScaledResourceName(int32_t fontScaledHundred, double devicePixelRatio,
                               const std::string& name);
// Shows the picture in the label; without one the label is cleared and false
// returned. A label of a shown window that is not itself shown (another page,
// a panel shown later) holds a clear pixmap of the picture's size until it
// first paints, and the picture is decoded then.
bool LoadPicture(QLabel& image, const std::string& name, int32_t fontScaledHundred,
                 double devicePixelRatio);
// A new picture, or null when there is none or it does not decode.
std::unique_ptr<QImage> PictureOf(const std::string& name, int32_t fontScaledHundred,
                                  double devicePixelRatio);

// One log line as memo markup: its kind's colour, addresses in the link
// colour, tabs as four blanks.
std::string LogLineHTML(TLogKind kind, std::string_view text);
tk::Color LogKindColor(TLogKind kind);
// "#RRGGBB" of the colour, upper-case digits.
std::string ColorToHtml(tk::Color color, const tk::SystemColors& sys = tk::SystemColors());

// A list view's selection as visible without the focus as with it.
void KeepSelectionVisible(QWidget& view);
// A note label in the system's grey text colour.
void MakeGrey(QLabel& label);
// A label in the link colour of the colour scheme in use, by its palette.
void MakeLink(QLabel& label);
// An empty state's picture and its caption right under it, the two together
// in the middle of the room the layout holding them gives them.
void KeepWithCaption(QLabel& picture, QLabel& caption);

}  // namespace zdw
