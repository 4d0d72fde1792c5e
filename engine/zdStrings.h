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

// HTTP fetcher
TVK_RS(rsDownloadCap, "Download exceeds size cap");
TVK_RS(rsOnlyHttp, "Only HTTP and HTTPS URLs are supported");
TVK_RS(rsRedirectToHttp,
       "Refused: the https address sends the request on to an http address, %s");
TVK_RS(rsUnknownEncoding,
       "The site sent an answer in an encoding this program does not read: %s");
TVK_RS(rsBadGzip, "The site sent a compressed answer that cannot be unpacked.");
TVK_RS(rsGzipCap, "The site sent a compressed answer that unpacks to more than the size cap.");
TVK_RS(rsCannotStoreDownload, "Cannot store the downloaded data");

// Catalog sites and per-site settings
TVK_RS(rsBadSite, "Site must be an HTTP or HTTPS URL without a query or fragment");
TVK_RS(rsInvalidSites, "Invalid site settings");
TVK_RS(rsSettingsSectionNotObject,
       "Invalid settings file: its member \"%s\" is not an object: %s");
TVK_RS(rsTokenNeedsHttps, "A token is stored only for an https site. %s is not one.");
TVK_RS(rsBadSigningKey, "A signing key is the base64 text of 32 bytes. This is not one: %s");
TVK_RS(rsKeyAskFailed, "%s could not be asked for its signing key: %s");
TVK_RS(rsNoKeyRoute, "%s serves no signing key, so its index cannot be checked.");
TVK_RS(rsKeyNotKey, "What %s sends as its signing key is not one.");
TVK_RS(rsKeyStatus, "%s did not send its signing key: HTTP %d.");
TVK_RS(rsPrivateSiteWarning,
       "%s is not https. Use it for testing only: what it sends and a token sent to it are "
       "not protected.");
TVK_RS(rsPublicHttpWarning,
       "%s is not https. Anyone on the network between here and the site can change what it "
       "offers. No token is stored for it and no report is sent to it.");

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
