// The clipboard with its HTML form, and the primary selection, which stands
// in a private buffer where the platform has none (as offscreen).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/QtApp.h"
#include "platform/tkClipboard.h"

TEST(tkClipboard, TextHtmlAndThePrimarySelectionStayApart) {
  TestGuiApp();
  tk::ClipboardSetHtml("<p>a &amp; b</p>", "a & b");
  EXPECT_EQ(tk::ClipboardText(), "a & b");
  EXPECT_EQ(tk::ClipboardHtml(), "<p>a &amp; b</p>");
  tk::PrimarySelectionSetText("dragged");
  EXPECT_EQ(tk::PrimarySelectionText(), "dragged");
  // Filling the primary selection leaves the clipboard alone, and back.
  EXPECT_EQ(tk::ClipboardText(), "a & b");
  tk::ClipboardSetText("plain");
  EXPECT_EQ(tk::ClipboardHtml(), "");
  EXPECT_EQ(tk::PrimarySelectionText(), "dragged");
  if (!QGuiApplication::clipboard()->supportsSelection()) {
    EXPECT_TRUE(QGuiApplication::clipboard()->text(QClipboard::Selection).isEmpty());
  }
}
