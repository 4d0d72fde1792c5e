// The component library's owner-drawn list box with fixed-height rows, over
// a QListView of a form: the list box holds the item texts, the view keeps
// its scrolling, keyboard navigation and selection, and every visible row is
// painted by OnDrawItem through a Canvas. Rows scrolled out of view are never
// drawn, so a list of any length costs only what its window shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkFont.h"
#include "platform/tkMeasure.h"

class QListView;

namespace tk {

// TOwnerDrawState as bits.
enum OwnerDrawStateBits : uint32_t {
  odSelected = 1,
  odFocused = 2,  // the row is the current one and the list has the focus
};
using OwnerDrawState = uint32_t;

class ListBox {
 public:
  // Takes over the view's model, painting and input; the view stays its
  // parent's and must outlive the list box.
  explicit ListBox(QListView* View);
  ~ListBox();
  ListBox(const ListBox&) = delete;
  ListBox& operator=(const ListBox&) = delete;

  QListView* View() const { return view_; }

  // ---- items ---------------------------------------------------------------
  int32_t Count() const { return virtual_ ? virtualCount_ : static_cast<int32_t>(items_.size()); }
  std::string Item(int32_t Index) const;
  // The texts the list holds itself; empty while its rows are its owner's.
  const std::vector<std::string>& Items() const { return items_; }
  void Add(std::string Text);
  void Clear();
  void SetItems(std::vector<std::string> Texts);
  // Rows that live with the owner: Count rows, each row's text asked of
  // OnData only when something reads it (the view's accessible text, Item).
  // Setting the count builds nothing per row, so a list of a whole large
  // catalog costs what it shows. Add, Clear and SetItems return the list to
  // texts of its own.
  void SetVirtualCount(int32_t Rows);
  std::function<std::string(int32_t Index)> OnData;
  // How many row texts OnData has been asked for, over the list's life.
  uint64_t RowsAsked() const { return rowsAsked_; }
  // Changes made between the two reach the view once, at the outermost
  // EndUpdate; until then the view shows the old rows. Any change of the
  // items leaves no row selected.
  void BeginUpdate();
  void EndUpdate();

  // ---- selection and geometry ------------------------------------------------
  // The selected row, -1 for none. Setting it scrolls the row into view and
  // does not call OnSelectionChange: a program that selects calls its own
  // handler when it wants one.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Index);
  int32_t ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int32_t Height);
  // The first row shown at the top of the view.
  int32_t TopIndex() const;
  void SetTopIndex(int32_t Index);
  // The row under a point of the view's client area; -1 past the last row or
  // outside the client area. A press there leaves the selection as it is.
  int32_t ItemAtPos(int32_t X, int32_t Y) const;
  // The row's rectangle in client coordinates (it may lie outside the view).
  Rect ItemRect(int32_t Index) const;
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  void Invalidate();
  bool Focused() const;

  // ---- painting ----------------------------------------------------------------
  // The colour of the area below the last row.
  Color GetColor() const { return color_; }
  void SetColor(Color C);
  // The font each row's canvas starts with.
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& F);
  const SystemColors& Colors() const { return colors_; }
  void SetColors(const SystemColors& C);
  // The measurer the canvases use: the platform's unless one is put in place
  // (the caller keeps it alive).
  TextMeasurer& Measurer();
  void SetMeasurer(TextMeasurer* M);
  // Draws the rows that meet the client rectangle Area (all visible rows when
  // empty) on Target, the area below the last row in the list's colour. The
  // view's own painting comes here too.
  void PaintRows(Canvas& Target, const Rect& Area = {});
  // How many rows OnDrawItem has been asked to draw, over the list's life.
  uint64_t RowsPainted() const { return rowsPainted_; }

  // ---- events --------------------------------------------------------------------
  std::function<void(Canvas& Target, int32_t Index, const Rect& R, OwnerDrawState State)>
      OnDrawItem;
  // A change of the selected row the user made with the mouse or the keys.
  std::function<void(bool User)> OnSelectionChange;
  std::function<void(MouseButton Button, ShiftState Shift, int32_t X, int32_t Y)> OnMouseUp;
  // A double click on a row, once its second press has selected the row.
  std::function<void()> OnDblClick;
  // Setting Key to 0 consumes it before the view's own navigation sees it.
  std::function<void(uint16_t& Key, ShiftState Shift)> OnKeyDown;

 private:
  class Model;
  class Delegate;
  class Input;
  friend class Input;

  void itemsChanged();
  void paintViewport(const Rect& Area);
  void currentChanged();

  QListView* view_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<Delegate> delegate_;
  std::unique_ptr<Input> input_;
  std::vector<std::string> items_;
  bool virtual_ = false;
  int32_t virtualCount_ = 0;
  mutable uint64_t rowsAsked_ = 0;
  int32_t updates_ = 0;
  bool changed_ = false;
  bool selecting_ = false;  // the program sets the selection now
  int32_t itemHeight_ = 16;
  Color color_ = systemColor(scWindow);
  Font font_;
  SystemColors colors_;
  TextMeasurer* measurer_ = nullptr;
  std::unique_ptr<TextMeasurer> ownMeasurer_;
  uint64_t rowsPainted_ = 0;
  // The picture the view is painted from and its canvas, kept while the size
  // and the measurer stay, as the custom controls keep theirs.
  std::unique_ptr<QImage> paintImage_;
  std::unique_ptr<QtCanvas> paintCanvas_;
  const TextMeasurer* paintMeasurer_ = nullptr;
};

}  // namespace tk
