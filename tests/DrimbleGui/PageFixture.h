// A page measured by the fixed measurer (every code point 8 pixels wide, a
// 16-pixel line), with a known font list and a count of its parses.
#pragma once

#include <QBuffer>
#include <QImage>
#include <memory>
#include <string>

#include "Drimble/DrimPage.h"
#include "platform/QtApp.h"
#include "platform/tkFontList.h"
#include "platform/tkMeasure.h"

// A picture as the bytes of a PNG file, as a page's resource reader hands it.
inline std::string PngBytes(const QImage& Image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class CountingPage : public TDrimPage {
 public:
  using TDrimPage::TDrimPage;
  int Parses = 0;
  int LinesStyled = 0;

  void Parse() override {
    ++Parses;
    TDrimPage::Parse();
  }
  void StyleBlock(TDrimPageBlock& B) override {
    ++LinesStyled;
    TDrimPage::StyleBlock(B);
  }
  // The block as the last layout left it: Block lays out first.
  const TDrimPageBlock& StoredBlock(int32_t Index) const {
    return *Document().Blocks().at(static_cast<size_t>(Index));
  }
  TDrimPageBlock& StoredBlock(int32_t Index) {
    return *Document().Blocks().at(static_cast<size_t>(Index));
  }
};

struct PageFixture {
  tk::FixedMeasurer Measurer;
  tk::FixedFontList Fonts{{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}};
  std::unique_ptr<CountingPage> Page;

  PageFixture() {
    TestGuiApp();
    tk::SetScreenFonts(&Fonts);
    Page = std::make_unique<CountingPage>();
    Page->SetMeasurer(&Measurer);
  }
  ~PageFixture() {
    Page.reset();
    tk::SetScreenFonts(nullptr);
  }

  // A memo-style line item appended at the end.
  TDrimPageBlock& AddLine(const std::string& Markup) {
    auto b = std::make_unique<TDrimPageBlock>();
    b->Markup = Markup;
    TDrimPageBlock& ref = *b;
    Page->InsertLine(Page->ItemCount(), std::move(b));
    return ref;
  }

  // How many blocks were measured since they were all marked stale.
  void MarkStale() {
    for (int32_t i = 0; i < Page->BlockCount(); ++i) Page->Block(i).SetWrapped("stale");
  }
  int Measured() {
    int n = 0;
    for (int32_t i = 0; i < Page->BlockCount(); ++i) n += Page->Block(i).Wrapped() != "stale";
    return n;
  }
};
