// Draws the window's pictures: the header badge, the empty states, the busy
// pictures and the dialogs' pictures, each at the size of the place it is
// shown in (the larger one where it has two) and as its "2" twin at twice
// that size, from the same drawing.
//   scripts/draw-pictures            (builds this and writes resources/ZDW*)
// Everything is shapes in a few flat colours of middle lightness, on a
// transparent ground, so a picture reads on the light window and on a dark one.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>

namespace {

// The program's green, as the icon and the status colours have it.
const QColor kGreen(46, 160, 67);
const QColor kGreenDeep(34, 128, 56);
const QColor kGreenLight(120, 204, 134);
const QColor kKraftTop(236, 199, 134);
const QColor kKraftFront(214, 160, 82);
const QColor kKraftSide(184, 130, 56);
const QColor kKraftInside(146, 98, 38);
const QColor kTape(246, 226, 178);
const QColor kSlate(100, 117, 142);
const QColor kSlateDeep(78, 92, 112);
const QColor kSlateLight(164, 178, 198);
const QColor kSkin(232, 176, 130);
const QColor kAmber(210, 140, 20);
const QColor kPaper(248, 248, 244);
const QColor kWhite(255, 255, 255);
const QColor kGlass(190, 222, 244, 170);
// A grey that darkens the light window and lightens a dark one a little.
const QColor kShadow(120, 130, 145, 72);

QPainterPath Line(std::initializer_list<QPointF> points) {
  QPainterPath path;
  for (const QPointF& point : points) {
    if (path.elementCount() == 0)
      path.moveTo(point);
    else
      path.lineTo(point);
  }
  return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> points) {
  QPainterPath path = Line(points);
  path.closeSubpath();
  return path;
}

QPainterPath Rounded(qreal x, qreal y, qreal w, qreal h, qreal r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  return path;
}

QPainterPath Circle(QPointF centre, qreal r) {
  QPainterPath path;
  path.addEllipse(centre, r, r);
  return path;
}

void Stroke(QPainter& p, const QPainterPath& path, const QColor& colour, qreal width) {
  p.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void Ground(QPainter& p, qreal cx, qreal y, qreal rx, qreal ry) {
  p.fillPath(Circle({0, 0}, 1) * QTransform(rx, 0, 0, ry, cx, y), kShadow);
}

// A closed parcel seen from the front, a little from above and from the
// right: the front face is w × h with its top-left corner at (x, y + d/2),
// the top and the right side go d deep.
void Parcel(QPainter& p, qreal x, qreal y, qreal w, qreal h, qreal d) {
  const qreal dx = d * 0.7, dy = d * 0.5;
  const qreal top = y + dy;
  p.fillPath(Polygon({{x, top}, {x + dx, y}, {x + w + dx, y}, {x + w, top}}), kKraftTop);
  p.fillPath(Polygon({{x + w, top}, {x + w + dx, y}, {x + w + dx, y + h}, {x + w, top + h}}),
             kKraftSide);
  p.fillPath(Rounded(x, top, w, h, 0.0), kKraftFront);
  const qreal t = w * 0.2, mid = x + w / 2;
  p.fillPath(
      Polygon(
          {{mid - t / 2, top}, {mid - t / 2 + dx, y}, {mid + t / 2 + dx, y}, {mid + t / 2, top}}),
      kTape);
  p.fillPath(Rounded(mid - t / 2, top, t, h * 0.42, 0.0), kTape);
}

// A round badge with a white rim; the mark inside is the caller's.
void Badge(QPainter& p, QPointF centre, qreal r, const QColor& colour) {
  p.fillPath(Circle(centre, r + r * 0.16), kWhite);
  p.fillPath(Circle(centre, r), colour);
}

void Tick(QPainter& p, QPointF c, qreal r) {
  Stroke(p,
         Line({{c.x() - r * 0.45, c.y() + r * 0.02},
               {c.x() - r * 0.12, c.y() + r * 0.36},
               {c.x() + r * 0.48, c.y() - r * 0.34}}),
         kWhite, r * 0.28);
}

void Exclamation(QPainter& p, QPointF c, qreal r) {
  Stroke(p, Line({{c.x(), c.y() - r * 0.5}, {c.x(), c.y() + r * 0.1}}), kWhite, r * 0.26);
  p.fillPath(Circle({c.x(), c.y() + r * 0.48}, r * 0.15), kWhite);
}

// The courier, in units of a figure 100 high whose middle is x = 0 and whose
// feet stand on y = 96. An arm is its elbow and its hand; what the courier
// holds is drawn between the arms and the hands, so the fingers lie over it.
struct Arm {
  QPointF elbow, hand;
};

constexpr Arm kLeftDown{{-17, 51}, {-18, 64}};
constexpr Arm kRightDown{{17, 51}, {18, 64}};

void Courier(QPainter& p, Arm left, Arm right, const std::function<void(QPainter&)>& held = {}) {
  Ground(p, 0, 96, 24, 3.6);
  // Legs and shoes.
  for (qreal side : {-1.0, 1.0}) {
    Stroke(p, Line({{side * 6.5, 62}, {side * 6.5, 90}}), kSlate, 10.5);
    p.fillPath(Rounded(side > 0 ? 1.5 : -14.5, 88.5, 13, 7.5, 3.5), kSlateDeep);
  }
  // Body, with the bag's strap across it.
  const QPainterPath body = Rounded(-15, 31, 30, 37, 10);
  p.fillPath(body, kGreen);
  p.save();
  p.setClipPath(body);
  Stroke(p, Line({{-14, 31}, {16, 66}}), kKraftSide, 4.5);
  p.restore();
  // Head and cap.
  p.fillPath(Rounded(-4, 25, 8, 8, 2), kSkin);
  p.fillPath(Circle({0, 18}, 11.5), kSkin);
  for (qreal side : {-1.0, 1.0}) p.fillPath(Circle({side * 4.2, 21}, 1.3), kSlateDeep);
  QPainterPath crown;
  crown.moveTo(-12, 15);
  crown.arcTo(QRectF(-12, 3.5, 24, 23), 180, -180);
  crown.closeSubpath();
  p.fillPath(crown, kGreenDeep);
  p.fillPath(Rounded(-14.5, 12, 29, 5.5, 2.75), kGreenDeep);
  p.fillPath(Rounded(-3, 6.5, 6, 4.5, 1), kKraftTop);
  // Arms, then what they hold, then the hands.
  const Arm arms[] = {left, right};
  for (int i = 0; i < 2; ++i) {
    const qreal side = i == 0 ? -1 : 1;
    Stroke(p, Line({{side * 10.5, 38}, arms[i].elbow, arms[i].hand}), kGreenDeep, 8.5);
  }
  if (held) held(p);
  for (const Arm& arm : arms) p.fillPath(Circle(arm.hand, 4.6), kSkin);
}

// Draws f in figure units with the figure's middle at x and its top at y,
// scaled to a figure `height` high.
void Place(QPainter& p, qreal x, qreal y, qreal height, const std::function<void(QPainter&)>& f) {
  p.save();
  p.translate(x, y);
  p.scale(height / 100, height / 100);
  f(p);
  p.restore();
}

// ---- the pictures, each in pixels of its plain size -------------------------------

// The header: the icon's green tile with a parcel on it. Both places stretch
// it, the header to 84 high and the About box to 144: it is drawn for the
// larger, so neither enlarges it.
void DrawHeader(QPainter& p) {
  QLinearGradient fill(0, 4, 0, 140);
  fill.setColorAt(0, QColor(58, 178, 80));
  fill.setColorAt(1, kGreenDeep);
  p.fillPath(Rounded(4, 4, 136, 136, 30), fill);
  p.fillPath(Circle({0, 0}, 1) * QTransform(48, 0, 0, 7, 74, 120), QColor(0, 0, 0, 40));
  Parcel(p, 28, 34, 68, 72, 30);
}

// Someone holds a parcel out: the catalog's and the detail's invitation, and
// the portfolio dialog's, which is drawn in 75 × 96.
void DrawOffer(QPainter& p) {
  Place(p, 37.5, 0, 96, [](QPainter& f) {
    Courier(f, {{-19, 50}, {-18, 61}}, {{19, 50}, {18, 61}},
            [](QPainter& g) { Parcel(g, -20, 44, 34, 24, 12); });
  });
}

// An open box with nothing in it.
void DrawEmpty(QPainter& p) {
  Ground(p, 46, 88, 38, 5);
  const qreal x = 15, y = 40, w = 46, h = 42, d = 22;
  const qreal dx = d * 0.7, dy = d * 0.5, top = y + dy;
  // The flaps stand open round the opening: the back one up, the side ones out.
  p.fillPath(
      Polygon({{x + dx, y}, {x + w + dx, y}, {x + w + dx + 5, y - 17}, {x + dx + 5, y - 17}}),
      kKraftTop);
  p.fillPath(Polygon({{x, top}, {x + dx, y}, {x + dx - 13, y - 7}, {x - 13, top - 7}}), kKraftSide);
  p.fillPath(
      Polygon({{x + w, top}, {x + w + dx, y}, {x + w + dx + 13, y + 3}, {x + w + 13, top + 3}}),
      kKraftTop);
  // Inside: the floor in shadow, the back and the left wall lighter.
  const QPainterPath opening = Polygon({{x, top}, {x + dx, y}, {x + w + dx, y}, {x + w, top}});
  p.fillPath(opening, kKraftInside);
  p.save();
  p.setClipPath(opening);
  p.fillPath(Polygon({{x + dx, y}, {x + w + dx, y}, {x + w + dx, y + 7}, {x + dx, y + 7}}),
             kKraftSide);
  p.fillPath(Polygon({{x, top}, {x + dx, y}, {x + dx, y + 7}, {x, top + 7}}), kKraftFront);
  p.restore();
  p.fillPath(Polygon({{x + w, top}, {x + w + dx, y}, {x + w + dx, y + h}, {x + w, top + h}}),
             kKraftSide);
  p.fillPath(Rounded(x, top, w, h, 0), kKraftFront);
  // The front flap folds down over the front.
  p.fillPath(Polygon({{x, top}, {x + w, top}, {x + w + 2, top + 11}, {x - 2, top + 11}}),
             kKraftTop);
}

// The courier with an empty clipboard: nobody has reported yet.
void DrawCourierEmpty(QPainter& p) {
  Place(p, 34, 0, 96, [](QPainter& f) {
    Courier(f, kLeftDown, {{21, 55}, {9, 60}}, [](QPainter& g) {
      g.save();
      g.translate(10, 50);
      g.rotate(-10);
      g.fillPath(Rounded(-11, -15, 22, 29, 2.5), kSlate);
      g.fillPath(Rounded(-8.5, -11.5, 17, 23, 1), kPaper);
      g.fillPath(Rounded(-5, -17.5, 10, 5, 1.5), kSlateLight);
      g.restore();
    });
  });
}

// The courier beside an empty hand truck: nothing delivered yet.
void DrawCourier(QPainter& p) {
  Place(p, 30, 0, 96, [](QPainter& f) {
    Courier(f, kLeftDown, {{24, 48}, {36, 44}}, [](QPainter& g) {
      Ground(g, 50, 96, 16, 3);
      // The truck: a frame leaning back, its handle, its nose and its wheel.
      Stroke(g, Line({{38, 42}, {48, 88}, {66, 88}}), kSlate, 5);
      Stroke(g, Line({{33, 44}, {38, 42}}), kSlate, 5);
      Stroke(g, Line({{45, 40}, {55, 86}}), kSlate, 3.5);
      for (qreal at : {0.35, 0.65})
        Stroke(g, Line({{38 + 10 * at, 42 + 46 * at}, {45 + 10 * at, 40 + 46 * at}}), kSlate, 3);
      g.fillPath(Circle({46, 88}, 7.5), kSlateDeep);
      g.fillPath(Circle({46, 88}, 2.8), kSlateLight);
    });
  });
}

// A delivered parcel with its tick, shown 64 high on the About card.
void DrawInstalled(QPainter& p) {
  Ground(p, 32, 58, 24, 3.5);
  Parcel(p, 6, 10, 36, 46, 20);
  Badge(p, {46, 44}, 13, kGreen);
  Tick(p, {46, 44}, 13);
}

// Busy while installing: the delivery van on its way.
void DrawMove(QPainter& p) {
  // Speed lines behind it, the middle one longest.
  for (const QPointF start : {QPointF(4, 9), QPointF(2, 13), QPointF(4, 17)})
    Stroke(p, Line({start, {7, start.y()}}), kSlateLight, 1.6);
  p.fillPath(Rounded(10, 4, 19, 14, 2), kGreen);
  QPainterPath cab;
  cab.moveTo(30, 18);
  cab.lineTo(30, 7.5);
  cab.lineTo(34, 7.5);
  cab.quadTo(37, 7.5, 38, 12);
  cab.lineTo(38.5, 16);
  cab.quadTo(38.5, 18, 36.5, 18);
  cab.closeSubpath();
  p.fillPath(cab, kGreenDeep);
  p.fillPath(Polygon({{31.5, 9}, {34, 9}, {36, 12.5}, {31.5, 12.5}}), kSlateLight);
  p.fillPath(Rounded(14, 8, 7, 6, 0.5), kKraftTop);
  p.fillPath(Rounded(16.8, 8, 1.4, 6, 0), kKraftSide);
  for (qreal x : {15.5, 33.0}) {
    p.fillPath(Circle({x, 18.5}, 3.5), kSlateDeep);
    p.fillPath(Circle({x, 18.5}, 1.3), kSlateLight);
  }
}

// Busy otherwise: a parcel and the gear of the build.
void DrawBuilding(QPainter& p) {
  Parcel(p, 4, 6, 15, 14, 8);
  QPainterPath gear;
  const QPointF c(29, 12);
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    const qreal r = i % 2 == 0 ? 9.5 : 7.2;
    for (qreal step : {-0.5, 0.5}) {
      const qreal a = (i + step * 0.9) * M_PI / teeth;
      const QPointF point(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
      if (gear.elementCount() == 0)
        gear.moveTo(point);
      else
        gear.lineTo(point);
    }
  }
  gear.closeSubpath();
  gear.addEllipse(c, 3, 3);
  gear.setFillRule(Qt::OddEvenFill);
  p.fillPath(gear, kSlate);
}

// The setup check found something to look at: the courier looks at a parcel
// with an amber mark through a glass.
void DrawCourierBuilding(QPainter& p) {
  Parcel(p, 64, 56, 30, 30, 14);
  Place(p, 30, 2, 92, [](QPainter& f) {
    Courier(f, kLeftDown, {{25, 52}, {35, 58}}, [](QPainter& g) {
      Stroke(g, Line({{35, 58}, {42, 55}}), kSlateDeep, 4);
      g.fillPath(Circle({49, 51.5}, 9), kGlass);
      Stroke(g, Circle({49, 51.5}, 9), kSlateDeep, 3.2);
    });
  });
  Badge(p, {98, 56}, 9, kAmber);
  Exclamation(p, {98, 56}, 9);
}

// Everything is in order: the courier waves beside a parcel with its tick.
void DrawCourierInstalled(QPainter& p) {
  Place(p, 30, 2, 92, [](QPainter& f) { Courier(f, kLeftDown, {{24, 32}, {27, 18}}); });
  Parcel(p, 58, 52, 34, 34, 14);
  Badge(p, {96, 72}, 10, kGreen);
  Tick(p, {96, 72}, 10);
}

struct Picture {
  const char* name;
  int width, height;
  void (*draw)(QPainter&);
};

// The empty states' figures share one height, so two of them in one pane
// (the installed tab shows two) stand alike; the busy pictures keep the row
// beside the 6 px progress bar low; the report dialog stretches its picture
// into 115 × 96.
const Picture kPictures[] = {
    {"ZDWHEADER", 144, 144, DrawHeader},
    {"ZDWOFFER", 75, 96, DrawOffer},
    {"ZDWEMPTY", 96, 96, DrawEmpty},
    {"ZDWCOURIEREMPTY", 72, 96, DrawCourierEmpty},
    {"ZDWCOURIER", 104, 96, DrawCourier},
    {"ZDWINSTALLED", 64, 64, DrawInstalled},
    {"ZDWMOVE", 40, 24, DrawMove},
    {"ZDWBUILDING", 40, 24, DrawBuilding},
    {"ZDWCOURIERBUILDING", 115, 96, DrawCourierBuilding},
    {"ZDWCOURIERINSTALLED", 115, 96, DrawCourierInstalled},
};

QImage Draw(const Picture& picture, int scale) {
  QImage image(picture.width * scale, picture.height * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  picture.draw(p);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// PNG data with only the chunks a decoder needs: Qt adds its resolution,
// which the program never reads.
QByteArray Png(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setQuality(0);  // for PNG: zlib's strongest compression
  if (!writer.write(image)) return {};
  QByteArray kept = data.left(8);
  for (qsizetype at = 8; at + 12 <= data.size();) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData() + at);
    const qsizetype length = (qsizetype(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    const QByteArray type = data.mid(at + 4, 4);
    if (type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND")
      kept += data.mid(at, length + 12);
    at += length + 12;
  }
  return kept;
}

// Every picture on the light window colour and on a dark one, plain size and
// twin side by side.
QImage Sheet() {
  const QColor grounds[] = {QColor(240, 240, 240), QColor(43, 43, 46)};
  int width = 0, height = 0;
  for (const Picture& picture : kPictures) {
    width = std::max(width, picture.width * 3 + 24);
    height += picture.height * 2 + 8;
  }
  QImage sheet(width * 2, height + 8, QImage::Format_RGB32);
  QPainter p(&sheet);
  for (int g = 0; g < 2; ++g) p.fillRect(g * width, 0, width, sheet.height(), grounds[g]);
  int y = 8;
  for (const Picture& picture : kPictures) {
    for (int g = 0; g < 2; ++g) {
      p.drawImage(g * width + 8, y, Draw(picture, 1));
      p.drawImage(g * width + 16 + picture.width, y, Draw(picture, 2));
    }
    y += picture.height * 2 + 8;
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  // Painting into images needs no screen, so no GUI application either.
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qsizetype sheetAt = args.indexOf("--sheet");
  const qsizetype zoomAt = args.indexOf("--zoom");
  const int zoom = zoomAt > 0 && zoomAt + 1 < args.size() ? args[zoomAt + 1].toInt() : 1;
  if (args.size() < 2 || args[1].startsWith("--") || (sheetAt > 0 && sheetAt + 1 >= args.size()) ||
      zoom < 1) {
    std::fprintf(stderr, "usage: draw_pictures RESOURCE_DIR [--sheet FILE [--zoom N]]\n");
    return 2;
  }
  for (const Picture& picture : kPictures) {
    for (int scale : {1, 2}) {
      const QString name = QString::fromLatin1(picture.name) + (scale == 2 ? "2" : "");
      const QByteArray data = Png(Draw(picture, scale));
      QFile file(args[1] + "/" + name);
      if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "draw_pictures: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
      }
      std::printf("%-22s %4d x %-4d %6lld bytes\n", qPrintable(name), picture.width * scale,
                  picture.height * scale, static_cast<long long>(data.size()));
    }
  }
  if (sheetAt > 0) {
    QImage sheet = Sheet();
    if (zoom > 1) sheet = sheet.scaled(sheet.size() * zoom);  // pixels as squares
    if (!sheet.save(args[sheetAt + 1], "png")) {
      std::fprintf(stderr, "draw_pictures: cannot write %s\n", qPrintable(args[sheetAt + 1]));
      return 1;
    }
  }
  return 0;
}
