// Text from outside shown as written: hints that look like markup are
// escaped and read back as the text itself, hints that do not stay as they
// are, and labels stop guessing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <string>

#include "platform/QtApp.h"
#include "platform/tkControl.h"
#include "platform/tkPlainText.h"

namespace {

// What a tool tip shows of the hint: Qt's tip label guesses the format.
std::string TipShows(const QString& hint) {
  if (!Qt::mightBeRichText(hint)) return hint.toStdString();
  QTextDocument document;
  document.setHtml(hint);
  return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')).toStdString();
}

TEST(PlainHint, ShowsEveryTextAsWritten) {
  TestGuiApp();
  struct Case {
    std::string text;
    bool kept;  // handed to Qt unchanged, since it would not be taken for markup
  };
  const Case cases[] = {
      {"Install into Lazarus 3.4", true},
      {"", true},
      {"a < b and c > d", false},
      {"Tom & Jerry &amp; co", true},
      {"x<img src=\"file:///dev/zero\">", false},
      {"<b>bold</b> and <i>more</i>", false},
      {"  <p>indented</p>", false},
      {"&lt;b&gt; typed escapes", false},
      {"<!DOCTYPE html><html>", false},
      {"first line\nsecond <img src=x> line\n\nafter a gap", true},
      {"<u>tab\there</u>\nand a second line", false},
      {"Lazarus folder: /opt/<img src=\"file:///home/u/a.png\">", false},
  };
  for (const Case& c : cases) {
    const QString hint = tk::PlainHint(c.text);
    EXPECT_EQ(hint == QString::fromStdString(c.text), c.kept) << c.text;
    std::string expected = c.text;
    // The escaped form keeps a tab as blanks to the next stop of eight.
    if (const size_t tab = expected.find('\t'); !c.kept && tab != std::string::npos)
      expected.replace(tab, 1, std::string(8 - tab % 8, ' '));
    EXPECT_EQ(TipShows(hint), expected) << c.text;
  }
}

TEST(PlainHint, ControlsAndLabelsShowTheirTextAsWritten) {
  TestGuiApp();
  QWidget window;
  tk::CustomControl control(&window);
  control.SetShowHint(true);
  control.SetHint("see <img src=\"file:///dev/zero\">");
  EXPECT_EQ(TipShows(control.toolTip()), "see <img src=\"file:///dev/zero\">");

  auto* first = new QLabel(QStringLiteral("<b>a</b>"), &window);
  auto* inner = new QLabel(new QWidget(&window));
  tk::ShowLabelsAsPlainText(window);
  EXPECT_EQ(first->textFormat(), Qt::PlainText);
  EXPECT_EQ(inner->textFormat(), Qt::PlainText);
  QLabel alone;
  tk::ShowLabelsAsPlainText(alone);
  EXPECT_EQ(alone.textFormat(), Qt::PlainText);
}

}  // namespace
