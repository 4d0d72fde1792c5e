// Message texts of the windows. Each is an identifier and its English text;
// pas::LoadResString gives the text in the current language.
#pragma once

#include "base/pasResource.h"

// clang-format off
#define TVK_RSW(name, text) inline constexpr pas::ResString name{#name, text}

// ---- shared helpers of the main window ---------------------------------------
TVK_RSW(rswFoundHint, "Found: %s");
TVK_RSW(rswLazarusFolderHint, "Lazarus folder: %s");
TVK_RSW(rswConfigFolderHint, "Config folder: %s");
TVK_RSW(rswCompilerHint, "Compiler: %s");
TVK_RSW(rswReadsHint, "Reads: %s");
TVK_RSW(rswLazarusTarget, "Lazarus %s");
TVK_RSW(rswWithFpc, " (FPC %s)");
TVK_RSW(rswFpcTarget, "FPC %s");
TVK_RSW(rswRatingOne, "%s %s from 1 member");
TVK_RSW(rswRatingMany, "%s %s from %d members");
TVK_RSW(rswNotRated, "Not rated yet");
TVK_RSW(rswStarsOne, "1 star on its code host");
TVK_RSW(rswStarsMany, "%d stars on its code host");
TVK_RSW(rswInterestOne, "1 finds it interesting");
TVK_RSW(rswInterestMany, "%d find it interesting");
TVK_RSW(rswInstallsOne, "1 install in the last 30 days");
TVK_RSW(rswInstallsMany, "%d installs in the last 30 days");
TVK_RSW(rswRetainedIde, "%0:s is in the IDE of %1:s, so its files stay. In that Lazarus: 1. Package, Install/Uninstall Packages... 2. Select %0:s in the list \"Install\" and press \"Uninstall selection\". 3. Press \"Rebuild IDE\" (\"Save and rebuild IDE\" in older versions). 4. Package, Package Links..., tick %2:s, press \"Delete selected\". 5. Press \"Remove again\" here.");
TVK_RSW(rswRetainedLink, "%0:s still links %1:s, so its files stay. In that Lazarus: Package, Package Links..., tick %1:s, press \"Delete selected\". Then press \"Remove again\" here.");
TVK_RSW(rswSizeBytes, "%d bytes");
TVK_RSW(rswSizeKB, "%d KB");
TVK_RSW(rswSizeMB, "%s MB");

// ---- worker ------------------------------------------------------------------
TVK_RSW(rswUnexpectedFailure, "The step failed in an unexpected way.");
TVK_RSW(rswErrorLine, "Error: %s");

// ---- report table and the choice of package files ----------------------------
TVK_RSW(rswPackagesCaption, "Package files found");
TVK_RSW(rswPackagesIntro, "This source holds several package files. Tick the ones to install.");
TVK_RSW(rswPackagesColumn, "Package file");
TVK_RSW(rswPackagesNote, "No catalog has checked them.");
TVK_RSW(rswPackagesAction, "Install these");

#undef TVK_RSW
// clang-format on
