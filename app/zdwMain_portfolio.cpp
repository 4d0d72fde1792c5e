// Portfolios, other releases of an entry, installs from an outside source
// and the setup check, as the window asks for them and shows what they find.
#include "app/zdwMain.h"

void TZdwMainForm::VersionsFound(const boost::json::value*) {}

void TZdwMainForm::PortfolioChecked(TZdwJob&) {}

void TZdwMainForm::PortfolioRead(TZdwJob&) {}

void TZdwMainForm::DoctorFound(TZdwJob&) {}

void TZdwMainForm::CheckPortfolio(const std::string&) {}

void TZdwMainForm::BindPortfolio() {}
