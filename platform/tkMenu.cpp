/*
 * Builds a new QMenu from the stored items at each Popup, so a change to an item shows the next
 * time the menu opens. A handler runs either through Click or through the copy Popup ties to the
 * QAction.
 */
#include "platform/tkMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "platform/tkPlainText.h"

namespace tk {

void MenuItem::Click() const {
  if (Enabled && OnClick) OnClick();
}

PopupMenu::PopupMenu() = default;
PopupMenu::~PopupMenu() = default;

// The vector holds pointers, so the returned reference stays good while more items are added;
// Clear ends it.
MenuItem& PopupMenu::Add(const std::string& Caption, std::function<void()> OnClick) {
  auto item = std::make_unique<MenuItem>();
  item->Caption = Caption;
  item->OnClick = std::move(OnClick);
  items_.push_back(std::move(item));
  return *items_.back();
}

void PopupMenu::Popup(QWidget* Control, int32_t X, int32_t Y) {
  auto* menu = new QMenu(Control);  // the menu frees itself once closed
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTipsVisible(true);
  for (const auto& item : items_) {
    if (item->IsLine()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item->Caption));
    action->setEnabled(item->Enabled);
    if (item->Checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (!item->Hint.empty()) action->setToolTip(PlainHint(item->Hint));
    // A copy: the menu may be rebuilt before the action fires.
    std::function<void()> handler = item->OnClick;
    QObject::connect(action, &QAction::triggered, [handler] {
      if (handler) handler();
    });
  }
  // Unlike exec, popup returns at once, so the menu must live on the heap. Without a control, X
  // and Y are screen coordinates.
  menu->popup(Control ? Control->mapToGlobal(QPoint(X, Y)) : QPoint(X, Y));
}

}  // namespace tk
