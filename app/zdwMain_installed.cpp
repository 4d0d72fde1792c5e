// The Installed tab: the rows of what the catalog installed into the
// selected installation, the note of what can be updated, and the notices
// of withdrawn releases and packages a site no longer offers.
#include "app/zdwMain.h"
#include "ui_zdwMain.h"

void TZdwMainForm::ShowInstalled() {
  const bool any = Managed && !Managed->empty();
  ui_->InstalledEmpty->setVisible(!any);
}

void TZdwMainForm::ShowAudit() {}

const boost::json::object* TZdwMainForm::InstalledRowOf(const TCatalogEntry* entry) const {
  if (!Managed || !entry) return nullptr;
  for (const boost::json::value& row : *Managed) {
    const boost::json::object* object = row.if_object();
    if (!object) continue;
    const boost::json::value* site = object->if_contains("site");
    const boost::json::value* key = object->if_contains("key");
    if (site && key && site->is_string() && key->is_string() && site->get_string() == entry->Site &&
        key->get_string() == entry->Key)
      return object;
  }
  return nullptr;
}

void TZdwMainForm::BindInstalled() {}
