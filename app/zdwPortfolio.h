// The portfolio dialog in its two modes, both only showing what the caller
// worked out: the plan (how each package of a portfolio file stands with an
// installation, a menu to work it out for another, and the install button)
// and the save preview (what a portfolio of an installation lists and what
// it cannot list). Each row is a two-line card with coloured pills.
#pragma once

#include <boost/json.hpp>

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/zdwDialog.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkFont.h"

namespace Ui {
class ZdwPortfolioForm;
}
namespace tk {
class PopupMenu;
class TextMeasurer;
}  // namespace tk

class TZdwPortfolioForm : public TZdwDialog<Ui::ZdwPortfolioForm> {
  Q_OBJECT

 public:
  explicit TZdwPortfolioForm(QWidget* owner);
  ~TZdwPortfolioForm() override;

  std::unique_ptr<tk::PopupMenu> TargetMenu;

  // The rows drawn, owned by the caller.
  const boost::json::array* Plan = nullptr;
  int32_t TargetIndex = 0;
  bool SaveMode = false;
  // What system colours resolve to when rows are drawn: the dialog's palette.
  tk::SystemColors Colors;

  // Text is measured here; the platform's measurer when none is set.
  void SetMeasurer(tk::TextMeasurer* measurer) { measurer_ = measurer; }
  // The font rows are drawn in: the dialog's.
  tk::Font FormFont() const;

  void FormShow();
  void ArrowClick();
  // The menu item with this tag was picked.
  void TargetClick(int32_t tag);
  int32_t RowHeight();
  // Draws the row at index into rect; nothing for an index outside Plan.
  void RowsDrawItem(tk::Canvas& canvas, int32_t index, const tk::Rect& rect);
  tk::TextMeasurer& Measurer();

 protected:
  // Escape and the close box close as Close does.
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void drawPlanPills(tk::Canvas& canvas, const boost::json::object& row, int32_t& x, int32_t y,
                     int32_t h, int32_t right, std::string& detail);

  std::unique_ptr<tk::TextMeasurer> ownMeasurer_;
  tk::TextMeasurer* measurer_ = nullptr;
};

// The plan of installing the portfolio fileName into the installation
// target: OK when Install was pressed, retry when another installation was
// picked in the menu (chosen is its index; current when none was), cancel for
// Close. Install is enabled exactly when canInstall.
int32_t ShowPortfolioPlan(QWidget* owner, const std::string& fileName, const std::string& target,
                          const std::string& summary, const std::string& note,
                          const boost::json::array& rows, bool canInstall,
                          const std::vector<std::string>& targets, int32_t current,
                          int32_t& chosen);

// The preview of the portfolio of the installation buildName; true when Save
// was pressed. Save is enabled only while some row is not left out.
bool ShowPortfolioSave(QWidget* owner, const std::string& buildName, const std::string& note,
                       const boost::json::array& rows);
