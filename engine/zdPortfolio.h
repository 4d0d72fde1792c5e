// Portfolio files: a set of catalog releases recorded exactly, to install the
// same packages elsewhere or to compare an installation with the list.
#pragma once

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zdEngine.h"

// Portfolio files: exact releases with the packages to use, format 1.
using TPortfolio = std::vector<std::unique_ptr<TCatalogEntry>>;

std::string PortfolioText(const TPortfolio& entries);
void PortfolioInit(const std::string& fileName);
TPortfolio ReadPortfolio(const std::string& fileName);
// The checks of ReadPortfolio on a file's text; fileName fills the messages.
TPortfolio PortfolioFromText(std::string_view text, const std::string& fileName);
// Records the entry (at release when not empty; only package and what it
// requires when not empty), replacing an item of the same entry.
void PortfolioAdd(TBroker& broker, const std::string& fileName, const std::string& entryName,
                  const std::string& release, const std::string& package);
// Installs exactly the recorded releases and packages (build nullptr: the
// compiler-only installation).
void PortfolioInstall(TBroker& broker, const std::string& fileName, TBuild* build,
                      const TInstallOptions& options);
// The portfolio of what the installation uses from the store; names of what
// cannot be recorded go to leftOut when given.
std::string PortfolioOfBuild(TBroker& broker, const TBuild* build,
                             std::vector<std::string>* leftOut);
// One row per item: how the installation compares and what the catalog's
// test results say.
boost::json::array PortfolioCheck(TBroker& broker, const std::string& fileName, const TBuild* build,
                                  const std::string& widgetset);
std::string PortfolioSummary(const boost::json::array& rows, const std::string& buildName);
