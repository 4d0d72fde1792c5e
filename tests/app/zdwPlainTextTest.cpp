// Text from outside is shown as written: an entry of a saved index whose
// every text holds markup naming a picture on this computer, on an
// installation whose names hold it too, with a README answer whose address
// holds it, leaves no label or tool tip of the window rendering markup, and
// the picture is never opened.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <memory>
#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "support/IndexFixtures.h"

namespace tvk_test {
namespace {

namespace json = boost::json;

constexpr const char* kPlainSite = "https://one.example";

// Whether anything opened or read a file since the last look.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS)) {}
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool Ready() const { return fd_ >= 0 && watch_ >= 0; }
  bool Opened() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (read(fd_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int fd_;
  int watch_;
};

// A tool tip is drawn by a label that guesses its format; so is this one.
// Returns the text it shows.
std::string ShownAsTip(const QString& tip, QWidget& host) {
  QLabel tipLabel(&host);
  tipLabel.setText(tip);
  tipLabel.grab();
  if (!Qt::mightBeRichText(tip)) return tip.toStdString();
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')).toStdString();
}

// Whether the tip, as Qt shows it, draws a picture.
bool TipHasPicture(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return false;
  QTextDocument document;
  document.setHtml(tip);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) return true;
  return false;
}

class PlainTextWindow : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    probe_ = env_->Path("probe.png");
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(probe_));
    markup_ = "<img src=\"file://" + probe_ + "\" width=\"900\">";
  }

  // Every text of the entry and its package is markup; the key and the
  // package name keep to what their own rules let through.
  json::array HostileEntries() const {
    json::object package = indexfix::Pkg("lamp");
    package["name"] = "lamp<u>pkg";
    for (const char* field : {"description", "author", "license"}) package[field] = markup_;
    json::object extra;
    for (const char* field :
         {"title", "summary", "url", "forge", "license", "categories", "page", "rating", "kind"})
      extra[field] = markup_;
    return json::array{indexfix::Entry(1, "gh/owner/lamp", "x" + markup_, {package}, extra)};
  }

  // The walk: every label shows plain text and every tool tip draws no
  // picture; each is drawn, so a picture it named would be read.
  void WalkWindow() {
    int labels = 0, tips = 0;
    for (QLabel* label : form_->findChildren<QLabel*>()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
      label->sizeHint();
      label->grab();
      ++labels;
    }
    for (QWidget* widget : form_->findChildren<QWidget*>()) {
      if (widget->toolTip().isEmpty()) continue;
      EXPECT_FALSE(TipHasPicture(widget->toolTip()))
          << widget->objectName().toStdString() << ": " << widget->toolTip().toStdString();
      ShownAsTip(widget->toolTip(), *form_);
      ++tips;
    }
    EXPECT_GT(labels, 20);
    EXPECT_GT(tips, 5);
  }

  std::string probe_;
  std::string markup_;
};

TEST_F(PlainTextWindow, AnEntryOfMarkupShowsAsWrittenAndNoPictureIsRead) {
  OpenWatch watch(probe_);
  ASSERT_TRUE(watch.Ready());
  {
    // The watch sees the label that guesses rich text read the picture.
    QLabel guessing;
    guessing.setText(QString::fromStdString(markup_));
    guessing.grab();
    ASSERT_TRUE(watch.Opened()) << "the probe cannot tell a rendered picture";
  }

  indexfix::SaveUnsignedIndex(kPlainSite, HostileEntries());
  MakeForm();
  GiveBuilds();
  form_->Builds[0]->Name = "Lazarus " + markup_;
  form_->Builds[0]->LazarusDir = "/opt/" + markup_;
  form_->Builds[0]->LazarusVersion.clear();
  side_->Answers[std::string(kPlainSite) + "/api/catalog/1/readme"] = {
      200, json::serialize(json::object{
               {"markdown", "# Lamp\n\n[link](https://one.example/x \"" + markup_ + "\")"},
               {"url", "https://one.example/" + markup_}})};
  form_->resize(1100, 800);
  form_->show();
  form_->List().ApplyFilter();
  Settle();
  ASSERT_EQ(form_->List().Shown().size(), 1u);

  auto* list = Find<QListView>("CatalogList");
  const QRect row = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_NE(form_->SelectedEntry, nullptr);
  Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("ReadmeTab"));
  ASSERT_TRUE(ServeUntil([this] {
    return form_->Readme().CachedReadme(form_->SelectedEntry->Identity()) != nullptr;
  }));
  Settle();
  form_->Readme().ShowReadme();
  form_->grab();

  WalkWindow();
  EXPECT_NE(Find<QLabel>("ActionNote")->text().toStdString().find(markup_), std::string::npos)
      << "the note names the entry, markup and all";
  EXPECT_NE(Find<QLabel>("DetailTitle")->text().toStdString().find(markup_), std::string::npos);
  const std::string sourceTip = ShownAsTip(Find<QLabel>("ReadmeSource")->toolTip(), *form_);
  EXPECT_EQ(sourceTip, "Where the site read this README: https://one.example/" + markup_);
  const std::string primaryTip = ShownAsTip(Find<QWidget>("PrimaryButton")->toolTip(), *form_);
  EXPECT_NE(primaryTip.find("/opt/" + markup_), std::string::npos) << primaryTip;
  EXPECT_FALSE(watch.Opened()) << "a label or tool tip read the picture";
}

}  // namespace
}  // namespace tvk_test
