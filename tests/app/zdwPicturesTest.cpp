// The window's pictures among the program's resources: every picture the
// windows ask for is there as PNG with its double-size twin, on a transparent
// ground that lets it read on a light and on a dark window, and it shows
// whole and undistorted in the place it is drawn for.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QSize>
#include <QTabWidget>
#include <QWidget>

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/MainFormFixture.h"
#include "app/zdwAbout.h"
#include "app/zdwPortfolio.h"
#include "app/zdwReport.h"
#include "platform/tkResourcePicture.h"
#include "ui_zdwAbout.h"
#include "ui_zdwPortfolio.h"
#include "ui_zdwReport.h"

namespace {

// Every picture the windows load by name.
const char* const kWindowPictures[] = {
    "ZDWHEADER",    "ZDWOFFER", "ZDWEMPTY",    "ZDWCOURIEREMPTY",    "ZDWCOURIER",
    "ZDWINSTALLED", "ZDWMOVE",  "ZDWBUILDING", "ZDWCOURIERBUILDING", "ZDWCOURIERINSTALLED",
};

const QRgb kLightWindow = qRgb(240, 240, 240);
const QRgb kDarkWindow = qRgb(43, 43, 46);

// The resource decoded as the loader decodes it, after a look at its
// signature: a picture in another format that Qt also reads is a fault too.
QImage WindowPicture(const std::string& name) {
  const std::string data = tk::resourceText(name);
  EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
  return QImage::fromData(QByteArray::fromStdString(data), "PNG");
}

double PictureLuminance(QRgb c) {
  const auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// Of the pixels the picture covers (at least half opaque), the share whose
// colour over the window colour stands apart from it: a luminance contrast
// of 1.3 or more, which a figure drawn in the window's own lightness lacks.
double ShareStandingApart(const QImage& picture, QRgb ground) {
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  const double groundLuminance = PictureLuminance(ground);
  int covered = 0, apart = 0;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb c = argb.pixel(x, y);
      if (qAlpha(c) < 128) continue;
      ++covered;
      const auto over = [&](int top, int below) {
        return (top * qAlpha(c) + below * (255 - qAlpha(c))) / 255;
      };
      const double l =
          PictureLuminance(qRgb(over(qRed(c), qRed(ground)), over(qGreen(c), qGreen(ground)),
                                over(qBlue(c), qBlue(ground))));
      const double contrast =
          (std::max(l, groundLuminance) + 0.05) / (std::min(l, groundLuminance) + 0.05);
      apart += contrast >= 1.3;
    }
  return covered == 0 ? 0.0 : static_cast<double>(apart) / covered;
}

double CoveredShare(const QImage& picture) {
  int covered = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) covered += qAlpha(picture.pixel(x, y)) >= 128;
  return static_cast<double>(covered) / (picture.width() * picture.height());
}

// The mean difference per channel (0 to 255) between the picture and its
// twin brought down to its size: small for the same drawing at two sizes,
// large for a twin of another picture.
double TwinDifference(const QImage& picture, const QImage& twin) {
  const QImage a = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage b = twin.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
    }
  return sum / (4.0 * a.width() * a.height());
}

bool TransparentCorners(const QImage& picture) {
  const int r = picture.width() - 1, b = picture.height() - 1;
  for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)})
    if (qAlpha(picture.pixel(corner)) != 0) return false;
  return true;
}

// Whether a picture stretched into a place of that size keeps its
// proportions, to the pixel.
bool FitsProportionally(QSize picture, QSize place) {
  return std::abs(picture.width() * place.height() - place.width() * picture.height()) <=
         std::max(place.width(), place.height());
}

TEST(WindowPictures, EachIsAPngOnATransparentGroundWithItsTwinAtTwiceItsSize) {
  tvk_test::TestApp();
  for (const char* name : kWindowPictures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(tk::resourceExists(name));
    ASSERT_TRUE(tk::resourceExists(std::string(name) + "2"));
    const QImage picture = WindowPicture(name);
    const QImage twin = WindowPicture(std::string(name) + "2");
    ASSERT_FALSE(picture.isNull());
    ASSERT_FALSE(twin.isNull());
    EXPECT_TRUE(picture.hasAlphaChannel());
    EXPECT_TRUE(twin.hasAlphaChannel());
    EXPECT_EQ(twin.size(), picture.size() * 2);
    EXPECT_TRUE(TransparentCorners(picture));
    EXPECT_TRUE(TransparentCorners(twin));
    EXPECT_LT(TwinDifference(picture, twin), 2.0);
    // The loader takes the twin at a higher pixel ratio.
    EXPECT_EQ(tk::resourcePicture(name, 100, 2.0).size(), twin.size());
  }
  // Two pictures of one size are two drawings.
  EXPECT_GT(TwinDifference(WindowPicture("ZDWMOVE"), WindowPicture("ZDWBUILDING2")), 12.0);
  EXPECT_GT(
      TwinDifference(WindowPicture("ZDWCOURIERBUILDING"), WindowPicture("ZDWCOURIERINSTALLED2")),
      12.0);
}

TEST(WindowPictures, EachIsDecodedOnceForEveryPlaceThatShowsIt) {
  // The main window shows some pictures in two places at its first paint: a
  // second ask shares the first decode (a fresh decode is new image data).
  tvk_test::TestApp();
  for (const char* name : kWindowPictures) {
    SCOPED_TRACE(name);
    for (const double ratio : {1.0, 2.0}) {
      const QImage first = tk::resourcePicture(name, 100, ratio);
      ASSERT_FALSE(first.isNull());
      EXPECT_EQ(tk::resourcePicture(name, 100, ratio).cacheKey(), first.cacheKey());
    }
    // The twin is another picture, not the first one's decode.
    EXPECT_NE(tk::resourcePicture(name, 100, 1.0).cacheKey(),
              tk::resourcePicture(name, 100, 2.0).cacheKey());
  }
}

// The pictures are PNGs, which Qt reads itself: decoding them and asking
// their sizes loads none of the picture plugins, whose loading the window's
// first paint would otherwise wait for. Each test runs in a process of its
// own, so a plugin mapped here was loaded by these calls.
TEST(WindowPictures, AreReadWithoutLoadingAPicturePlugin) {
  tvk_test::TestApp();
  const auto pluginsMapped = [] {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line)) count += line.find("/imageformats/") != std::string::npos;
    return count;
  };
  ASSERT_EQ(pluginsMapped(), 0);
  for (const char* name : kWindowPictures) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(tk::resourcePictureSize(name, 100, 2.0).isEmpty());
    EXPECT_FALSE(tk::resourcePicture(name, 100, 1.0).isNull());
  }
  EXPECT_EQ(pluginsMapped(), 0);
}

TEST(WindowPictures, ReadOnTheLightAndOnTheDarkWindow) {
  tvk_test::TestApp();
  for (const char* name : kWindowPictures) {
    for (const std::string& shown : {std::string(name), std::string(name) + "2"}) {
      SCOPED_TRACE(shown);
      const QImage picture = WindowPicture(shown);
      ASSERT_FALSE(picture.isNull());
      EXPECT_GT(CoveredShare(picture), 0.15);
      EXPECT_GE(ShareStandingApart(picture, kLightWindow), 0.6);
      EXPECT_GE(ShareStandingApart(picture, kDarkWindow), 0.6);
    }
  }
  // The measure itself: a white figure does not stand apart from the light
  // window, nor a black one from the dark window.
  QImage white(8, 8, QImage::Format_ARGB32);
  white.fill(QColor(250, 250, 250));
  EXPECT_LT(ShareStandingApart(white, kLightWindow), 0.1);
  QImage black(8, 8, QImage::Format_ARGB32);
  black.fill(QColor(30, 30, 30));
  EXPECT_LT(ShareStandingApart(black, kDarkWindow), 0.1);
}

using WindowPicturesShown = tvk_test::MainFormTest;

// Pictures of the places no other test looks at go to the artefacts too.
TEST_F(WindowPicturesShown, TheMainWindowShowsEachPictureWhole) {
  TZdwMainForm& form = MakeForm();
  EXPECT_EQ(form.InstalledPictureMade(), nullptr);
  form.resize(1100, 750);
  form.show();
  Settle();
  for (const char* label : {"Badge", "OfferImage", "EmptyImage", "ListEmptyImage",
                            "DetailEmptyImage", "TestedEmptyImage", "InstalledImage"}) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(Find<QLabel>(label)->pixmap().isNull());
  }
  // The header's badge shrinks its picture, never enlarges it, keeps its
  // proportions, and the title stands 16 to its right.
  const QLabel* badge = Find<QLabel>("Badge");
  EXPECT_GE(badge->pixmap().height(), badge->height());
  EXPECT_TRUE(FitsProportionally(badge->pixmap().size(), badge->size()));
  EXPECT_EQ(Find<QLabel>("TitleLabel")->x(), badge->geometry().right() + 1 + 16);
  // The installed mark waits for the first card that shows it, and is made
  // once.
  EXPECT_EQ(form.InstalledPicture, nullptr);
  const QImage* installed = form.InstalledPictureMade();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->size(), WindowPicture("ZDWINSTALLED").size());
  EXPECT_EQ(form.InstalledPictureMade(), installed);

  // Sites but nothing read: the empty box in place of the offer.
  form.SiteCount = 1;
  form.List().ApplyFilter();
  Settle();
  EXPECT_TRUE(Find<QLabel>("EmptyImage")->isVisible());
  EXPECT_FALSE(Find<QLabel>("OfferImage")->isVisible());
  tvk_test::SavePicture(Find<QWidget>("CatalogTab")->grab().toImage(), "Pictures_CatalogEmpty");

  // Nobody reported a build of the (here: no) entry.
  form.ShowTested();
  QWidget* tested = Find<QWidget>("TestedTab");
  tested->resize(560, 420);
  tested->layout()->activate();
  tvk_test::SavePicture(tested->grab().toImage(), "Pictures_TestedEmpty");

  // Nothing installed in the installation found.
  form.Managed = std::make_unique<boost::json::array>();
  form.Installed().ShowInstalled();
  Find<QTabWidget>("Pages")->setCurrentWidget(Find<QWidget>("InstalledTab"));
  Settle();
  EXPECT_TRUE(Find<QLabel>("InstalledImage")->isVisible());
  tvk_test::SavePicture(form.grab().toImage(), "Pictures_InstalledEmpty");

  // Both busy pictures load, one at a time beside the progress bar.
  form.BusyCount = 1;
  for (const bool installing : {true, false}) {
    TZdwActionsProbe::Installing(form.Actions()) = installing;
    form.UpdateControls();
    Settle();
    EXPECT_TRUE(TZdwActionsProbe::BusyPictureLoaded(form.Actions())) << installing;
    EXPECT_TRUE(Find<QLabel>("BusyImage")->isVisible()) << installing;
    EXPECT_EQ(Find<QLabel>("BusyImage")->pixmap().size(),
              WindowPicture(TZdwActionsProbe::BusyPicture(form.Actions())).size());
    tvk_test::SavePicture(form.grab().toImage(),
                          installing ? "Pictures_BusyInstalling" : "Pictures_BusyBuilding");
  }
  form.BusyCount = 0;
  form.UpdateControls();
}

// The dialogs stretch their picture into a place of fixed size: a picture of
// other proportions would be drawn squeezed, a smaller one blurred.
TEST(WindowPictures, TheDialogsShrinkThemWithoutSqueezing) {
  tvk_test::TestApp();
  const auto shrunk = [](const QLabel& place) {
    const QSize picture = place.pixmap().size();
    return FitsProportionally(picture, place.size()) && picture.width() >= place.width() &&
           picture.height() >= place.height();
  };
  for (const char* name : {"ZDWCOURIERBUILDING", "ZDWCOURIERINSTALLED"}) {
    SCOPED_TRACE(name);
    TZdwReportForm report(nullptr);
    report.PictureName = name;
    report.show();
    tvk_test::ServePending();
    EXPECT_TRUE(report.PictureName.empty());
    EXPECT_TRUE(report.Form().Picture->isVisible());
    EXPECT_TRUE(shrunk(*report.Form().Picture));
  }
  TZdwPortfolioForm portfolio(nullptr);
  portfolio.show();
  tvk_test::ServePending();
  EXPECT_TRUE(portfolio.Form().OfferImage->isVisible());
  EXPECT_TRUE(shrunk(*portfolio.Form().OfferImage));
  TZdwAboutForm about(nullptr);
  about.show();
  tvk_test::ServePending();
  EXPECT_TRUE(shrunk(*about.Form().Picture));
  // The About card draws the installed picture 64 high.
  EXPECT_GE(WindowPicture("ZDWINSTALLED").height(), 64);
  // The measure itself: the header's square picture does not fit the report.
  EXPECT_FALSE(FitsProportionally(WindowPicture("ZDWHEADER").size(), QSize(115, 96)));
}

}  // namespace
