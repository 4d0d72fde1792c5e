// Message texts of the package side. Each is an identifier and its English
// text; pas::LoadResString gives the text in the current language.
//
// The file keeps one section per unit so that messages stay next to their
// neighbours; add new texts at the end of their unit's section.
#pragma once

#include "base/pasResource.h"

#define TVK_RS(name, text) inline constexpr pas::ResString name{#name, text}

// ---- zdCommon: errors, per-user state, files, tools -------------------------
TVK_RS(rsProductName, "Tovrik");
TVK_RS(rsAntivirusName, "Your antivirus or another program");
TVK_RS(rsCannotCreate, "Cannot create %s");
TVK_RS(rsSettingsBusy, "Another %s is changing the settings. Try again. Lock: %s");
TVK_RS(rsInvalidSettings, "Invalid settings file: %s");
TVK_RS(rsFileTooBig, "File exceeds size cap: %s");
TVK_RS(rsCannotOpenFile, "Unable to open file \"%s\": %s");
TVK_RS(rsCannotReadFile, "Cannot read %s: %s");
TVK_RS(rsCannotWriteFile, "Cannot write %s: %s");
TVK_RS(rsLinkInPath, "Symbolic link in storage path: %s");
TVK_RS(rsCannotCreateFolderFor, "Cannot create folder for %s");
TVK_RS(rsCannotCreateFileIn, "Cannot create a file in %s");
TVK_RS(rsCannotCreateFolderIn, "Cannot create a folder in %s");
TVK_RS(rsCannotReplace, "Cannot replace %s");
TVK_RS(rsUnsafeRelative, "Unsafe relative path: %s");
TVK_RS(rsControlInPath, "Control character in path");
TVK_RS(rsUnsafeComponent, "Unsafe path component: %s");
TVK_RS(rsReservedName, "Reserved device name in path: %s");
TVK_RS(rsUnsafeFolderName, "Unsafe folder name: %s");
TVK_RS(rsCannotDelete, "Cannot delete %s");
TVK_RS(rsCannotRemove, "Cannot remove %s");
TVK_RS(rsJsonError, "Invalid JSON at byte %d: %s");
TVK_RS(rsJsonRepeated, "Duplicate object member: \"%s\"");
TVK_RS(rsBlockedMalware, "%s blocked %s: it may carry malware.");
TVK_RS(rsFailedToExecute, "Failed to execute \"%s\", error code: %d");
TVK_RS(rsUnmatchedQuote, "Unmatched quote in launch arguments");
TVK_RS(rsInvalidVersion, "Invalid numeric version: %s");

// ---- end of zdCommon ---------------------------------------------------------


// ---- zdIndex: fetcher, sites, catalog entries and index ----------------------

// ---- end of zdIndex ----------------------------------------------------------


// ---- zdSign: keys and signatures ---------------------------------------------

// ---- end of zdSign -----------------------------------------------------------


// ---- zdBuilds: installations, discovery, inventory, tool answers ------------

// ---- end of zdBuilds ---------------------------------------------------------


// ---- zdStore: extraction, package files, store and manifests -----------------

// ---- end of zdStore ----------------------------------------------------------


// ---- broker units (zdEngine, zdResolve, zdReport, zdCare, zdPortfolio) --------

// ---- end of broker units -----------------------------------------------------
