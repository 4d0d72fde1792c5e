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
TVK_RS(rsExtractExists, "Extraction folder already exists");
TVK_RS(rsZipDeclaresTooMany, "The ZIP declares %d entries, more than %d");
TVK_RS(rsZipEntryCount, "Invalid ZIP entry count");
TVK_RS(rsZipNoTopFolder, "ZIP has no top folder");
TVK_RS(rsZipSpecialFile, "ZIP contains a special file: %s");
TVK_RS(rsZipSingleTop, "ZIP must have a single top folder");
TVK_RS(rsZipReservedName, "ZIP contains reserved manifest name");
TVK_RS(rsZipDuplicate, "Duplicate ZIP path: %s");
TVK_RS(rsZipLink, "The archive holds a link, which is not unpacked: %s. Nothing was installed.");
TVK_RS(rsZipSizeCap, "Expanded ZIP exceeds size cap");
TVK_RS(rsCannotCreateExtract, "Cannot create extraction folder");
TVK_RS(rsZipEntryDiffers, "ZIP entry differs from the central directory");
TVK_RS(rsStoreCannotCreate, "Cannot create %s");
TVK_RS(rsStoreCannotCreateFolder, "Cannot create folder");
TVK_RS(rsStoreCannotCreateFile, "Cannot create file %s: %s");
TVK_RS(rsStoreCannotWriteFile, "Cannot write %s: %s");
TVK_RS(rsZipOverDeclared, "Expanded ZIP size exceeds declared size");
TVK_RS(rsFileTakenAway, "A file was taken away while it was written: %s");
TVK_RS(rsArchiveFileTakenAway, "A file of the archive was taken away while it was written.");
TVK_RS(rsUnpackedGone, "A file was gone right after it was unpacked: %s. An antivirus may have removed it.");
TVK_RS(rsUnpackedUnopenable, "A file cannot be opened right after it was unpacked: %s: %s");
TVK_RS(rsUnpackedSizeUnknown, "The size of an unpacked file cannot be read: %s");
TVK_RS(rsUnpackedSizeDiffers, "An unpacked file has %d bytes where the archive says %d: %s. The archive may be damaged, or another program changed the file.");
TVK_RS(rsArchiveGone, "The archive of %s was gone right after it was downloaded. An antivirus may have removed it. Nothing was installed.");
TVK_RS(rsDigestMismatch, "SHA-256 mismatch for %s");
TVK_RS(rsArchiveBlocked, "%s blocked or removed the archive of %s right after it was downloaded: it may carry malware. Nothing was installed.");
TVK_RS(rsUnpackBlockedFile, "%s blocked or removed %s from %s while unpacking: it may carry malware. Nothing was installed.");
TVK_RS(rsUnpackBlocked, "%s blocked or removed a file of the archive from %s while unpacking: it may carry malware. Nothing was installed.");
TVK_RS(rsFolderTooDeep, "Folders nested too deeply in %s");
TVK_RS(rsFolderReservedName, "The folder holds the reserved manifest name");
TVK_RS(rsFolderTooMany, "Too many files in %s");
TVK_RS(rsFolderSizeCap, "The folder exceeds the size cap");
TVK_RS(rsStoreCannotList, "Cannot read the folder %s: %s");
TVK_RS(rsStoreCannotRead, "Cannot read %s: %s");
TVK_RS(rsLpkInvalid, "Invalid package file %s: %s");
TVK_RS(rsUnmappedSearchPath, "Unmapped search path in %s: %s");
TVK_RS(rsInvalidSearchPath, "Invalid compiler search path");
TVK_RS(rsSearchPathLeaves, "Compiler search path leaves package folder: %s");
TVK_RS(rsRefusedOutputDir, "Refused: %s writes compiled files outside the package folder: %s");
TVK_RS(rsRefusedDefaultFile, "Refused: %s requires a package file outside its own folder: %s");
TVK_RS(rsRefusedUsagePath, "Refused: %s gives the packages that use it a search path outside its own folder: %s");
TVK_RS(rsControlsBefore, "Refused: the build command run before compiling in %s holds control characters: %s");
TVK_RS(rsControlsAfter, "Refused: the build command run after compiling in %s holds control characters: %s");
TVK_RS(rsControlsCompiler, "Refused: the compiler program in %s holds control characters: %s");
TVK_RS(rsControlsMacros, "Refused: the build macros in %s holds control characters: %s");
TVK_RS(rsControlsOptions, "Refused: the compiler options in %s holds control characters: %s");
TVK_RS(rsOptionReadsFile, "Refused: %s has the compiler option %s, which reads more options from a file.");
TVK_RS(rsOptionToolFolder, "Refused: %s has the compiler option %s, which names the folder or program of a tool the compiler runs.");
TVK_RS(rsOptionWritesFile, "Refused: %s has the compiler option %s, which names a file the compiler writes.");
TVK_RS(rsOptionOutputDir, "Refused: %s has the compiler option %s, which writes compiled files outside the package folder.");

TVK_RS(rsCommitTooShort, "Pinned commit must have at least 12 hex digits");
TVK_RS(rsCommitInvalid, "Invalid pinned commit");
TVK_RS(rsArchiveSizeInvalid, "Invalid archive size");
TVK_RS(rsSha256Invalid, "Invalid SHA-256");
TVK_RS(rsManifestInvalid, "Invalid manifest");
TVK_RS(rsFolderOfOtherEntry, "Existing folder belongs to a different entry or archive: %s");
TVK_RS(rsCannotCreateRoot, "Cannot create packages root");
TVK_RS(rsArchiveHttp, "Archive request failed: HTTP %d");
TVK_RS(rsArchiveNotFetched, "The archive of %s could not be fetched: %s");
TVK_RS(rsArchiveSizeMismatch, "Archive size mismatch for %s");
TVK_RS(rsCannotPublish, "Cannot publish package folder: %s");
TVK_RS(rsUpstreamFallback, "The site's copy of %s could not be had (%s). Fetching %s from its code host instead.");
TVK_RS(rsGotArchive, "Got %s: %d bytes, the SHA-256 is right, unpacked.");
TVK_RS(rsAddIncludeLine, "Add this line to fpc.cfg:");
TVK_RS(rsStoreCannotWriteDownload, "Cannot write the download %s: %s");

// ---- end of zdStore ----------------------------------------------------------


// ---- broker units (zdEngine, zdResolve, zdReport, zdCare, zdPortfolio) --------

// ---- end of broker units -----------------------------------------------------
