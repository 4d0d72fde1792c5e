/*
 * Fills a popup menu with the copy commands that fit the texts it is given, and carries out the
 * clicks through the clipboard. Build stores the texts before it adds the items, because each
 * click handler holds only the object's address and reads Texts when it runs. A later Build
 * therefore changes what the handlers copy, and the object must stay alive and in place while its
 * menu can be clicked.
 */
#include "Drimble/DrimCopyMenu.h"

#include "platform/tkClipboard.h"

void DrimCopyText(const std::string& Text, const std::string& HTML) {
  if (!HTML.empty())
    tk::ClipboardSetHtml(HTML, Text);
  else
    tk::ClipboardSetText(Text);
}

tk::MenuItem& TDrimCopyMenu::Add(const std::string& Caption, std::function<void()> OnClick) {
  return Menu.Add(Caption, std::move(OnClick));
}

void TDrimCopyMenu::Build(QWidget* Sender, const TDrimCopyTexts& ATexts, int32_t X, int32_t Y,
                          const TDrimCopyMenuEvent& OnCopyMenu) {
  Texts = ATexts;
  Menu.Clear();
  if (Texts.ShowCopy || !Texts.Selection.empty())
    Add(pas::LoadResString(sDrimCopy), [this] { CopySelection(); }).Enabled =
        !Texts.Selection.empty();
  if (!Texts.Link.empty()) Add(pas::LoadResString(sDrimCopyLink), [this] { CopyLink(); });
  if (!Texts.Block.empty())
    Add(Texts.BlockCaption.empty() ? pas::LoadResString(sDrimCopyParagraph) : Texts.BlockCaption,
        [this] { CopyBlock(); });
  if (!Texts.All.empty()) Add(pas::LoadResString(sDrimCopyAll), [this] { CopyAll(); });
  if (Texts.OnSelectAll) {
    Add("-", nullptr);
    Add(pas::LoadResString(sDrimSelectAll), [this] { SelectAll(); });
  }
  // Runs last, when the menu's own items are in place, so the hook can extend or change the
  // finished list.
  if (OnCopyMenu) OnCopyMenu(Sender, Menu, X, Y);
}

void TDrimCopyMenu::CopySelection() {
  DrimCopyText(Texts.Selection, Texts.SelectionHTML);
}

void TDrimCopyMenu::CopyBlock() {
  DrimCopyText(Texts.Block);
}

void TDrimCopyMenu::CopyLink() {
  DrimCopyText(Texts.Link);
}

void TDrimCopyMenu::CopyAll() {
  DrimCopyText(Texts.All);
}

void TDrimCopyMenu::SelectAll() {
  // The handler is the owner's; the owner is the one that selects.
  if (Texts.OnSelectAll) Texts.OnSelectAll();
}
