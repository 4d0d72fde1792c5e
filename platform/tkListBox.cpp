#include "platform/tkListBox.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tk {

// The rows as the view knows them: their number changes only inside a reset,
// so the view never sees a count the items have but it was not told of.
class ListBox::Model : public QAbstractListModel {
 public:
  explicit Model(const ListBox& Owner) : owner_(Owner) {}

  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : rows_; }
  // The view asks for an index of every row each time it lays the rows out:
  // the base class's way, through rowCount and columnCount, costs more than
  // the rest of that layout over a large list.
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override {
    if (Row < 0 || Row >= rows_ || Column != 0 || Parent.isValid()) return {};
    return createIndex(Row, Column);
  }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= rows_ ||
        Index.row() >= owner_.Count())
      return {};
    return QString::fromStdString(owner_.Item(Index.row()));
  }
  void Publish() {
    beginResetModel();
    rows_ = owner_.Count();
    endResetModel();
  }
  void Append() {
    beginInsertRows({}, rows_, rows_);
    ++rows_;
    endInsertRows();
  }
  int32_t Rows() const { return rows_; }

 private:
  const ListBox& owner_;
  int rows_ = 0;
};

// Gives every row the fixed height; the rows' painting is the list box's.
class ListBox::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(const int32_t& Height) : height_(Height) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, height_};
  }

 private:
  const int32_t& height_;
};

// Paint, mouse and key events of the view and its viewport, in the library's
// terms.
class ListBox::Input : public QObject {
 public:
  explicit Input(ListBox& Owner) : owner_(Owner) {}

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    QWidget* viewport = owner_.view_->viewport();
    if (Watched == viewport) return viewportEvent(Event);
    if (Watched == owner_.view_) return viewEvent(Event);
    return false;
  }

 private:
  bool viewportEvent(QEvent* Event) {
    switch (Event->type()) {
      case QEvent::Paint: {
        const QRect r = static_cast<QPaintEvent*>(Event)->rect();
        owner_.paintViewport({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        return mouseEvent(static_cast<QMouseEvent*>(Event));
      default:
        return false;
    }
  }

  // Below the last row the view would clear the selection; the library's
  // list box leaves it alone there, so the view never sees those presses.
  bool mouseEvent(QMouseEvent* Event) {
    const auto x = static_cast<int32_t>(std::floor(Event->position().x()));
    const auto y = static_cast<int32_t>(std::floor(Event->position().y()));
    const bool onRow = owner_.ItemAtPos(x, y) >= 0;
    if (Event->type() == QEvent::MouseButtonRelease) {
      MouseButton b;
      if (owner_.OnMouseUp && toMouseButton(Event->button(), b))
        owner_.OnMouseUp(b, toShiftState(Event->modifiers(), Event->buttons()), x, y);
    } else if (!onRow && owner_.view_->focusPolicy() & Qt::ClickFocus) {
      owner_.view_->setFocus(Qt::MouseFocusReason);
    }
    return !onRow;
  }

  bool viewEvent(QEvent* Event) {
    switch (Event->type()) {
      case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(Event);
        uint16_t key = toVirtualKey(e->key(), e->modifiers() & Qt::KeypadModifier);
        if (key == 0 || !owner_.OnKeyDown) return false;
        owner_.OnKeyDown(key, toShiftState(e->modifiers(), Qt::NoButton));
        return key == 0;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        // The current row's focused state shows in its drawing.
        owner_.Invalidate();
        return false;
      default:
        return false;
    }
  }

  ListBox& owner_;
};

ListBox::ListBox(QListView* View)
    : view_(View),
      model_(std::make_unique<Model>(*this)),
      delegate_(std::make_unique<Delegate>(itemHeight_)),
      input_(std::make_unique<Input>(*this)) {
  view_->setViewMode(QListView::ListMode);
  view_->setFlow(QListView::TopToBottom);
  view_->setWrapping(false);
  view_->setSpacing(0);
  view_->setUniformItemSizes(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The rows' geometry below counts in whole rows, as the library's list
  // box scrolls.
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  view_->setItemDelegate(delegate_.get());
  view_->setModel(model_.get());
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_,
                   [this] { currentChanged(); });
  // The view reports a double click once its second press has selected the
  // row, so the handler sees that row selected.
  QObject::connect(view_, &QAbstractItemView::doubleClicked, view_, [this] {
    if (OnDblClick) OnDblClick();
  });
  view_->installEventFilter(input_.get());
  view_->viewport()->installEventFilter(input_.get());
}

ListBox::~ListBox() {
  view_->viewport()->removeEventFilter(input_.get());
  view_->removeEventFilter(input_.get());
  // The view may outlive the list box: it must not keep pointers to a model
  // and delegate that go with it.
  if (view_->selectionModel())
    QObject::disconnect(view_->selectionModel(), nullptr, view_, nullptr);
  QObject::disconnect(view_, &QAbstractItemView::doubleClicked, view_, nullptr);
  view_->setModel(nullptr);
  view_->setItemDelegate(nullptr);
}

std::string ListBox::Item(int32_t Index) const {
  if (!virtual_) return items_.at(static_cast<size_t>(Index));
  if (Index < 0 || Index >= virtualCount_) throw std::out_of_range("tk::ListBox::Item");
  ++rowsAsked_;
  return OnData ? OnData(Index) : std::string();
}

void ListBox::Add(std::string Text) {
  if (virtual_) {
    virtual_ = false;
    virtualCount_ = 0;
    items_.push_back(std::move(Text));
    itemsChanged();
    return;
  }
  items_.push_back(std::move(Text));
  if (updates_ > 0) {
    changed_ = true;
    return;
  }
  selecting_ = true;
  model_->Append();
  selecting_ = false;
}

void ListBox::Clear() {
  virtual_ = false;
  virtualCount_ = 0;
  items_.clear();
  itemsChanged();
}

void ListBox::SetItems(std::vector<std::string> Texts) {
  virtual_ = false;
  virtualCount_ = 0;
  items_ = std::move(Texts);
  itemsChanged();
}

void ListBox::SetVirtualCount(int32_t Rows) {
  virtual_ = true;
  virtualCount_ = std::max(0, Rows);
  items_.clear();
  items_.shrink_to_fit();
  itemsChanged();
}

void ListBox::BeginUpdate() {
  ++updates_;
}

void ListBox::EndUpdate() {
  if (updates_ == 0 || --updates_ > 0) return;
  if (changed_) itemsChanged();
  Invalidate();
}

void ListBox::itemsChanged() {
  if (updates_ > 0) {
    changed_ = true;
    return;
  }
  changed_ = false;
  // A reset drops the selection without a signal; the guard keeps it so if
  // a style reports one anyway.
  selecting_ = true;
  model_->Publish();
  // The view lays its rows out later by itself; positions asked for before
  // that must already count the new rows.
  view_->doItemsLayout();
  selecting_ = false;
}

int32_t ListBox::ItemIndex() const {
  const QItemSelectionModel* s = view_->selectionModel();
  if (!s) return -1;
  const QModelIndex current = s->currentIndex();
  if (!current.isValid() || !s->isSelected(current)) return -1;
  return current.row();
}

void ListBox::SetItemIndex(int32_t Index) {
  QItemSelectionModel* s = view_->selectionModel();
  if (!s) return;
  selecting_ = true;
  if (Index < 0 || Index >= model_->Rows()) {
    s->clear();
  } else {
    const QModelIndex index = model_->index(Index, 0);
    s->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
  }
  selecting_ = false;
}

void ListBox::SetItemHeight(int32_t Height) {
  Height = std::max(1, Height);
  if (Height == itemHeight_) return;
  itemHeight_ = Height;
  view_->doItemsLayout();
  Invalidate();
}

int32_t ListBox::TopIndex() const {
  return view_->verticalScrollBar()->value();
}

void ListBox::SetTopIndex(int32_t Index) {
  view_->verticalScrollBar()->setValue(std::max(0, Index));
}

int32_t ListBox::ClientWidth() const {
  return view_->viewport()->width();
}

int32_t ListBox::ClientHeight() const {
  return view_->viewport()->height();
}

Rect ListBox::ItemRect(int32_t Index) const {
  const int32_t top = (Index - TopIndex()) * itemHeight_;
  return {0, top, ClientWidth(), top + itemHeight_};
}

int32_t ListBox::ItemAtPos(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return -1;
  const int32_t row = TopIndex() + Y / itemHeight_;
  return row < model_->Rows() ? row : -1;
}

void ListBox::Invalidate() {
  view_->viewport()->update();
}

bool ListBox::Focused() const {
  return view_->hasFocus();
}

void ListBox::SetColor(Color C) {
  color_ = C;
  Invalidate();
}

void ListBox::SetFont(const Font& F) {
  font_ = F;
  Invalidate();
}

void ListBox::SetColors(const SystemColors& C) {
  colors_ = C;
  paintCanvas_.reset();
  paintImage_.reset();
  Invalidate();
}

TextMeasurer& ListBox::Measurer() {
  if (measurer_) return *measurer_;
  if (!ownMeasurer_) ownMeasurer_ = std::make_unique<QtMeasurer>();
  return *ownMeasurer_;
}

void ListBox::SetMeasurer(TextMeasurer* M) {
  measurer_ = M;
}

void ListBox::currentChanged() {
  if (selecting_ || !OnSelectionChange) return;
  OnSelectionChange(true);
}

void ListBox::PaintRows(Canvas& Target, const Rect& Area) {
  const Rect client{0, 0, ClientWidth(), ClientHeight()};
  const Rect area = Area.IsEmpty() ? client : Area;
  const QItemSelectionModel* s = view_->selectionModel();
  const QModelIndex current = s ? s->currentIndex() : QModelIndex();
  const bool focused = Focused();
  const int32_t rows = model_->Rows();
  int32_t bottom = client.Top;
  for (int32_t row = std::max(0, TopIndex()); row < rows; ++row) {
    const Rect r = ItemRect(row);
    if (r.Top >= client.Bottom || r.Top >= area.Bottom) break;
    bottom = r.Bottom;
    if (r.Bottom <= area.Top) continue;
    const QModelIndex index = model_->index(row, 0);
    OwnerDrawState state = 0;
    if (s && s->isSelected(index)) state |= odSelected;
    if (focused && current == index) state |= odFocused;
    // Each row starts from the state a fresh canvas has, whatever the row
    // before it left.
    Target.SetClipRect({});
    Target.GetBrush() = Brush{state & odSelected ? systemColor(scHighlight) : color_};
    Target.GetPen() = Pen{};
    Target.SetFont(font_);
    Target.GetFont().FontColor =
        state & odSelected ? systemColor(scHighlightText) : systemColor(scWindowText);
    ++rowsPainted_;
    if (OnDrawItem) {
      OnDrawItem(Target, row, r, state);
    } else {
      Target.FillRect(r);
      if (row < Count()) Target.TextOut(r.Left + 2, r.Top, Item(row));
    }
  }
  if (bottom < area.Bottom) {
    Target.SetClipRect({});
    Target.GetBrush() = Brush{color_};
    Target.FillRect({area.Left, std::max(bottom, area.Top), area.Right, area.Bottom});
  }
}

void ListBox::paintViewport(const Rect& Area) {
  QWidget* viewport = view_->viewport();
  if (viewport->width() <= 0 || viewport->height() <= 0) return;
  TextMeasurer& measurer = Measurer();
  if (!paintCanvas_ || paintImage_->size() != viewport->size() || paintMeasurer_ != &measurer) {
    paintCanvas_.reset();
    paintImage_ = std::make_unique<QImage>(viewport->size(), QImage::Format_RGB32);
    paintImage_->fill(Qt::white);
    paintCanvas_ = std::make_unique<QtCanvas>(*paintImage_, measurer, colors_);
    paintMeasurer_ = &measurer;
    // A new picture has nothing of the old one: all of it is painted.
    PaintRows(*paintCanvas_);
  } else if (updates_ == 0) {
    // While the items change inside an update the old picture stands.
    PaintRows(*paintCanvas_, Area);
  }
  QPainter(viewport).drawImage(0, 0, *paintImage_);
}

}  // namespace tk
