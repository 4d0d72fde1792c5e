// Message texts of the package side. Each is an identifier and its English
// text; pas::LoadResString gives the text in the current language.
//
// The file keeps one section per unit so that messages stay next to their
// neighbours; add new texts at the end of their unit's section.
#pragma once

#include "base/pasResource.h"

#define TVK_RS(name, text) inline constexpr pas::ResString name{#name, text}

// ---- zdCommon: errors, per-user state, files, tools -------------------------

// ---- end of zdCommon ---------------------------------------------------------


// ---- zdIndex: fetcher, sites, catalog entries and index ----------------------

// ---- end of zdIndex ----------------------------------------------------------


// ---- zdSign: keys and signatures ---------------------------------------------

// ---- end of zdSign -----------------------------------------------------------


// ---- zdBuilds: installations, discovery, inventory, tool answers ------------
TVK_RS(rsNoLazbuildIn, "No lazbuild in %s");
TVK_RS(rsNoSuchFile, "No such file: %s");
TVK_RS(rsNoInstallDirectory, "No InstallDirectory in %s");
TVK_RS(rsNoLazarusFolder, "No lazarus folder in %s");

// ---- end of zdBuilds ---------------------------------------------------------


// ---- zdStore: extraction, package files, store and manifests -----------------

// ---- end of zdStore ----------------------------------------------------------


// ---- broker units (zdEngine, zdResolve, zdReport, zdCare, zdPortfolio) --------

// ---- end of broker units -----------------------------------------------------
