/*
 * Supplies the drawing and styling that the windows have in common: mixed colours, owner-drawn
 * rows and pills, shortened text, label pictures and log markup. Mix resolves system colours
 * before blending, and the derived colours of links, pills and rows are built on it. LoadPicture
 * either decodes at once or leaves a clear pixmap and a TPictureOnPaint on the label, which swaps
 * in the real picture at the first paint. LogLineHTML splits a line into plain text and addresses
 * and escapes each piece before adding markup. The drawing routines leave the canvas's pen, brush
 * and font changed, so callers set what they need afterwards.
 */
#include "app/zdwLook.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include <cmath>

#include "Drimble/DrimDraw.h"
#include "base/pasFormat.h"
#include "platform/tkResourcePicture.h"

namespace zdw {

namespace {

// Fixed like the colours of LogKindColor, whereas LinkColor follows the system's colour scheme.
constexpr tk::Color kAddressColor = tk::rgb(97, 175, 239);

// With t from 0 to 1 the result stays between a and b, so the cast cannot overflow. The difference
// may be negative: 200 to 100 at 0.25 gives 175.
uint8_t MixChannel(uint8_t a, uint8_t b, double t) {
  return static_cast<uint8_t>(std::nearbyint(a + (b - a) * t));
}

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx. A position at the end
// of the text is not one, so the end counts as a character boundary.
bool IsContinuation(std::string_view s, size_t at) {
  return at < s.size() && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80;
}

// The pixmap a label shows of a picture: a twin taken for a dense screen
// rather than for a larger font is the same picture in finer pixels, and
// without the ratio Qt would show it twice as large.
QPixmap LabelPixmap(QPixmap pixmap, const std::string& name, int32_t fontScaledHundred,
                    double devicePixelRatio) {
  // The ratio is 2 even on a screen of 1.5, because it describes the twin's pixels and not the
  // screen. At a font scale above 100 the twin is meant to show larger, so it keeps its ratio.
  if (fontScaledHundred <= 100 && devicePixelRatio > 1.0 &&
      tk::scaledResourceName(name, fontScaledHundred, devicePixelRatio) != name)
    pixmap.setDevicePixelRatio(2.0);
  return pixmap;
}

// The object name under which LoadPicture finds a picture still waiting on a label.
constexpr const char* kPendingPicture = "zdwPendingPicture";

// A label's picture decoded when the label first paints. Until then the label
// holds a clear pixmap of the picture's size, so that every layout measures it
// as it will be.
class TPictureOnPaint : public QObject {
 public:
  // The label is the parent, so a label destroyed before it ever paints takes the waiting picture
  // with it, and label_ cannot outlive its target.
  TPictureOnPaint(QLabel& label, std::string name, int32_t fontScaledHundred,
                  double devicePixelRatio)
      : QObject(&label),
        label_(label),
        name_(std::move(name)),
        hundred_(fontScaledHundred),
        ratio_(devicePixelRatio) {
    setObjectName(QString::fromLatin1(kPendingPicture));
    label.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &label_ || event->type() != QEvent::Paint) return false;
    // Removed before the pixmap changes: setting it asks for another paint, which must not come
    // through here again.
    label_.removeEventFilter(this);
    // Without its name the object no longer passes for a waiting picture while it lives on until
    // deleteLater takes effect.
    setObjectName(QString());
    const QImage picture = tk::resourcePicture(name_, hundred_, ratio_);
    if (picture.isNull())
      label_.clear();
    else
      label_.setPixmap(LabelPixmap(QPixmap::fromImage(picture), name_, hundred_, ratio_));
    // Deletion is put off because this object's own method is still running. Returning false lets
    // the label handle the same paint event, now with the real picture.
    deleteLater();
    return false;
  }

 private:
  QLabel& label_;
  std::string name_;
  int32_t hundred_;
  double ratio_;
};

std::string HtmlText(std::string_view s) {
  std::string expanded;
  expanded.reserve(s.size());
  for (char c : s) {
    if (c == '\t')
      expanded += "    ";
    else
      expanded += c;
  }
  // Escaping comes after the tabs are expanded and before any tags are added, so markup characters
  // in the text show as text.
  return HTMLEscape(expanded);
}

// Where the first address of text starts: "http://" when it comes before
// "https://" (or there is no "https://"), else "https://".
size_t AddressStart(std::string_view text) {
  const size_t secure = text.find("https://");
  const size_t plain = text.find("http://");
  if (plain != std::string_view::npos && (secure == std::string_view::npos || plain < secure))
    return plain;
  return secure;
}

size_t AddressEnd(std::string_view text, size_t start) {
  const size_t end = text.find_first_of("\t \"')<>]", start);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

tk::Color Mix(tk::Color a, tk::Color b, double t, const tk::SystemColors& sys) {
  // A system colour is only a reference without channels of its own, so both are turned into RGB
  // before they are mixed.
  const tk::Color ra = tk::colorToRGB(a, sys), rb = tk::colorToRGB(b, sys);
  return tk::rgb(MixChannel(tk::red(ra), tk::red(rb), t),
                 MixChannel(tk::green(ra), tk::green(rb), t),
                 MixChannel(tk::blue(ra), tk::blue(rb), t));
}

tk::Color LinkColor(const tk::SystemColors& sys) {
  return Mix(tk::systemColor(tk::scHighlight), tk::systemColor(tk::scWindowText), 0.5, sys);
}

tk::Color GrayBase(const tk::SystemColors& sys) {
  return Mix(tk::systemColor(tk::scWindowText), tk::systemColor(tk::scWindow), 0.5, sys);
}

void DrawPill(tk::Canvas& canvas, const TScale96& scale, int32_t& x, int32_t y, int32_t h,
              int32_t right, std::string_view text, tk::Color tint, bool selected,
              const tk::SystemColors& sys) {
  // The width is the text plus 8 design pixels on either side. At scale 1 a text of 40 gives 56:
  // from x = 100 it needs right to be at least 156, and x ends at 162 with the gap of 6.
  const int32_t width = canvas.TextWidth(text) + scale(16);
  if (right < x + width) return;
  tk::Color brush, font;
  // On a selected row the tint is dropped and both colours come from the highlight pair; otherwise
  // the ground takes a little of the tint and the text much of it.
  if (selected) {
    brush = Mix(tk::systemColor(tk::scHighlight), tk::systemColor(tk::scHighlightText), 0.2, sys);
    font = tk::systemColor(tk::scHighlightText);
  } else {
    brush = Mix(tk::systemColor(tk::scWindow), tint, 0.16, sys);
    font = Mix(tk::systemColor(tk::scWindowText), tint, 0.7, sys);
  }
  canvas.GetPen().PenColor = brush;
  canvas.GetBrush().BrushColor = brush;
  canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  // Corners as wide and high as the pill round its ends into half circles. The pen has the brush's
  // colour, so no outline shows.
  canvas.RoundRect({x, y, x + width, y + h}, h, h);
  canvas.GetBrush().Style = tk::BrushStyle::bsClear;
  canvas.GetFont().FontColor = font;
  canvas.TextOut(x + scale(8), y + (h - canvas.TextHeight(text)) / 2, text);
  x += width + scale(6);
}

std::string Fit(tk::Canvas& canvas, std::string_view s, int32_t maxWidth) {
  if (canvas.TextWidth(s) <= maxWidth) return std::string(s);
  // A binary search over byte lengths: lo is a length known to fit, or 0, and hi the longest still
  // possible.
  size_t lo = 0, hi = s.size();
  while (lo < hi) {
    // Rounding up keeps mid above lo, so the range shrinks each time even when hi is lo + 1.
    // Moving back to a character's start stops at lo + 1 for the same reason, which is why lo is
    // put on a boundary once more after the search.
    size_t mid = (lo + hi + 1) / 2;
    while (mid > lo + 1 && IsContinuation(s, mid)) --mid;
    if (canvas.TextWidth(std::string(s.substr(0, mid)) + "...") > static_cast<int32_t>(maxWidth))
      hi = mid - 1;
    else
      lo = mid;
  }
  while (lo > 0 && IsContinuation(s, lo)) --lo;
  // Blanks before the dots are dropped, so a cut after "Open " reads "Open...".
  std::string cut(s.substr(0, lo));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "...";
}

std::string ScaledResourceName(int32_t fontScaledHundred, double devicePixelRatio,
                               const std::string& name) {
  return tk::scaledResourceName(name, fontScaledHundred, devicePixelRatio);
}

bool LoadPicture(QLabel& image, const std::string& name, int32_t fontScaledHundred,
                 double devicePixelRatio) {
  // The picture given last is the one shown, whether or not an earlier one
  // still waits for the label's first paint.
  delete image.findChild<QObject*>(QString::fromLatin1(kPendingPicture),
                                   Qt::FindDirectChildrenOnly);
  // A label its shown window does not show (on another page, in a panel
  // shown later) gets its picture when it first paints: decoding a picture
  // costs more than laying out a page of labels, and the window's first
  // paint waits for whatever it decodes before.
  if (image.window()->isVisible() && !image.isVisible()) {
    const QSize size = tk::resourcePictureSize(name, fontScaledHundred, devicePixelRatio);
    // With no size to reserve, the ordinary path below decides, and clears the label if there is
    // no picture.
    if (!size.isEmpty()) {
      QPixmap clear(size);
      clear.fill(Qt::transparent);
      // The clear pixmap gets the same pixel ratio as the picture will, or the layout would shift
      // when the picture arrives.
      image.setPixmap(LabelPixmap(clear, name, fontScaledHundred, devicePixelRatio));
      new TPictureOnPaint(image, name, fontScaledHundred, devicePixelRatio);
      // True here means that a picture is expected; if it then fails to decode, the label is
      // cleared at its first paint.
      return true;
    }
  }
  const QImage picture = tk::resourcePicture(name, fontScaledHundred, devicePixelRatio);
  if (picture.isNull()) {
    image.clear();
    return false;
  }
  image.setPixmap(
      LabelPixmap(QPixmap::fromImage(picture), name, fontScaledHundred, devicePixelRatio));
  return true;
}

std::unique_ptr<QImage> PictureOf(const std::string& name, int32_t fontScaledHundred,
                                  double devicePixelRatio) {
  QImage picture = tk::resourcePicture(name, fontScaledHundred, devicePixelRatio);
  if (picture.isNull()) return nullptr;
  return std::make_unique<QImage>(std::move(picture));
}

tk::Color LogKindColor(TLogKind kind) {
  switch (kind) {
    case lkStep:
      return tk::rgb(0xFF, 0xFF, 0xFF);
    case lkCommand:
      return tk::rgb(0x4E, 0xC9, 0xC8);
    case lkSuccess:
      return tk::rgb(0x6E, 0xCF, 0x68);
    case lkWarning:
      return tk::rgb(0xF0, 0xC0, 0x50);
    case lkError:
      return tk::rgb(0xF4, 0x60, 0x60);
    case lkTool:
      return tk::rgb(0xA8, 0xA8, 0xA8);
    case lkToolError:
      return tk::rgb(0xF2, 0x74, 0x74);
    case lkToolWarning:
      return tk::rgb(0xD7, 0xBA, 0x7D);
    case lkToolHint:
      return tk::rgb(0x7F, 0x9A, 0xC4);
    case lkToolNoise:
      return tk::rgb(0x78, 0x78, 0x78);
    // Kinds without a case of their own share this light grey, so a new kind is readable before it
    // is given a colour.
    default:
      return tk::rgb(0xD4, 0xD4, 0xD4);
  }
}

std::string ColorToHtml(tk::Color color, const tk::SystemColors& sys) {
  const tk::Color c = tk::colorToRGB(color, sys);
  // Two digits per channel, zero-padded: a channel of 5 has to become "05", or the colour would
  // come out too short.
  return pas::format("#%.2x%.2x%.2x", {tk::red(c), tk::green(c), tk::blue(c)});
}

std::string LogLineHTML(TLogKind kind, std::string_view text) {
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t start = AddressStart(rest);
    // Without an address start is npos, and the substring is all that remains; it is added and the
    // loop ends. Otherwise this is the text in front of the address, empty when the line starts
    // with one.
    const std::string_view before = rest.substr(0, start);
    if (!before.empty()) out += HtmlText(before);
    if (start == std::string_view::npos) break;
    const size_t end = AddressEnd(rest, start);
    out += "<font color=\"" + ColorToHtml(kAddressColor) + "\">";
    out += HtmlText(rest.substr(start, end - start));
    out += "</font>";
    rest.remove_prefix(end);
  }
  // An empty line still gets one blank, so its span has something to show.
  if (out.empty()) out = " ";
  // pre-wrap keeps runs of blanks, including the four put in for a tab, which HTML would otherwise
  // collapse into one.
  out = "<span style=\"white-space: pre-wrap; color: " + ColorToHtml(LogKindColor(kind)) + "\">" +
        out + "</span>";
  if (kind == lkStep) out = "<b>" + out + "</b>";
  return out;
}

void KeepSelectionVisible(QWidget& view) {
  QPalette palette = view.palette();
  // Copies the active colours as they are now; after a change of the view's palette this has to be
  // called again.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  view.setPalette(palette);
}

void MakeGrey(QLabel& label) {
  QPalette grey = label.palette();
  // Setting the role without naming a group changes it for the active, inactive and disabled state
  // alike, so the label is grey while enabled.
  grey.setColor(QPalette::WindowText, grey.color(QPalette::Disabled, QPalette::Text));
  label.setPalette(grey);
}

void MakeLink(QLabel& label) {
  QPalette link = label.palette();
  // The colour is worked out once, from the system colours at the time of the call, and does not
  // follow a later change of scheme.
  link.setColor(QPalette::WindowText,
                tk::toQColor(LinkColor(tk::SystemColors()), tk::SystemColors()));
  label.setPalette(link);
}

void KeepWithCaption(QLabel& picture, QLabel& caption) {
  // The picture must already have a parent widget. Nothing changes unless that widget's own layout
  // is a box layout with the caption directly after the picture.
  auto* layout = qobject_cast<QBoxLayout*>(picture.parentWidget()->layout());
  if (!layout || layout->indexOf(&caption) != layout->indexOf(&picture) + 1) return;
  // The two share the room equally, the picture drawn at the foot of its
  // half and the caption at the head of its own: they meet in the middle,
  // and while they are hidden their share goes to what shows instead.
  for (QLabel* label : {&picture, &caption}) {
    label->setSizePolicy(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    layout->setStretchFactor(label, 1);
  }
  // Only the vertical part of each alignment is replaced; the horizontal one stays as the form set
  // it.
  picture.setAlignment((picture.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignBottom);
  caption.setAlignment((caption.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

TRowInk DrawRowGround(tk::Canvas& canvas, const tk::Rect& rect, bool selected,
                      const tk::SystemColors& sys) {
  const tk::Color window = tk::systemColor(tk::scWindow);
  const tk::Color windowText = tk::systemColor(tk::scWindowText);
  const tk::Color highlight = tk::systemColor(tk::scHighlight);
  const tk::Color highlightText = tk::systemColor(tk::scHighlightText);
  // Muted text is the row's text colour moved towards its ground, less far on a selected row
  // (0.25) than on a plain one (0.42).
  const TRowInk ink{
      selected ? highlight : window, selected ? highlightText : windowText,
      selected ? Mix(highlightText, highlight, 0.25, sys) : Mix(windowText, window, 0.42, sys)};
  // The style has to be set each time, since the row drawn before left the brush clear and the
  // fill needs it solid.
  canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  canvas.GetBrush().BrushColor = ink.Back;
  canvas.FillRect(rect);
  if (!selected) {
    canvas.GetPen().PenColor = Mix(window, windowText, 0.09, sys);
    // Bottom lies just outside the rectangle, so the hairline goes one pixel above it and stays
    // within this row.
    canvas.Line(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom - 1);
  }
  canvas.GetBrush().Style = tk::BrushStyle::bsClear;
  return ink;
}

}  // namespace zdw
