// Message texts of the package side. Each is an identifier and its English
// text; pas::LoadResString gives the text in the current language.
//
// The file keeps one section per unit so that messages stay next to their
// neighbours; add new texts at the end of their unit's section.
#pragma once

#include "base/pasResource.h"

// The table keeps one message to a line where it fits, however the formatter
// would wrap it.
// clang-format off
#define TVK_RS(name, text) inline constexpr pas::ResString name{#name, text}

// ---- zdCommon: errors, per-user state, files, tools -------------------------
TVK_RS(rsProductName, "Tovrik");
// The macro also turns the identifier into a string that the resource carries as its id, so
// renaming a constant changes that id as well as the code that names it.
TVK_RS(rsAntivirusName, "Your antivirus or another program");
// Reads as the subject of a sentence, with its capital letter, and so fits texts that open with %s
// and go on with "blocked". Put into rsBlockedMalware with "setup.exe" it gives "Your antivirus or
// another program blocked setup.exe: it may carry malware."
TVK_RS(rsCannotCreate, "Cannot create %s");
// The first %s is a program name and the second the path of the lock, so a user who finds the lock
// left behind can see which file is meant.
TVK_RS(rsSettingsBusy, "Another %s is changing the settings. Try again. Lock: %s");
TVK_RS(rsInvalidSettings, "Invalid settings file: %s");
TVK_RS(rsFileTooBig, "File exceeds size cap: %s");
// Path first, then the reason. The same order holds for the read and write texts that follow, so a
// caller that swaps the two values still gets a message, but a misleading one.
TVK_RS(rsCannotOpenFile, "Unable to open file \"%s\": %s");
TVK_RS(rsCannotReadFile, "Cannot read %s: %s");
TVK_RS(rsCannotWriteFile, "Cannot write %s: %s");
TVK_RS(rsLinkInPath, "Symbolic link in storage path: %s");
TVK_RS(rsCannotCreateFolderFor, "Cannot create folder for %s");
TVK_RS(rsCannotCreateFileIn, "Cannot create a file in %s");
TVK_RS(rsCannotCreateFolderIn, "Cannot create a folder in %s");
TVK_RS(rsCannotReplace, "Cannot replace %s");
TVK_RS(rsUnsafeRelative, "Unsafe relative path: %s");
// Has no placeholder, so the raw control characters of the path do not reach a terminal or a log
// through this message.
TVK_RS(rsControlInPath, "Control character in path");
TVK_RS(rsUnsafeComponent, "Unsafe path component: %s");
TVK_RS(rsReservedName, "Reserved device name in path: %s");
TVK_RS(rsUnsafeFolderName, "Unsafe folder name: %s");
TVK_RS(rsCannotDelete, "Cannot delete %s");
TVK_RS(rsCannotRemove, "Cannot remove %s");
// The position comes first here and the explanation second. %d wants a number and %s a text, so
// the values must be passed in this order and with these types. rsXmlFault has them the other way
// round.
TVK_RS(rsJsonError, "Invalid JSON at byte %d: %s");
// The repeated member is named because readers of JSON differ on which of two equal names counts,
// so the text has to point at the one to remove.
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
// The %s is the redirect's target, which can repeat the user part of the requested address.
// FetchUnlisted sends download failures through RethrowMasked, which puts "***@" in place of that
// part when the text holds it.
TVK_RS(rsRedirectToHttp,
       "Refused: the https address sends the request on to an http address, %s");
TVK_RS(rsUnknownEncoding,
       "The site sent an answer in an encoding this program does not read: %s");
TVK_RS(rsBadGzip, "The site sent a compressed answer that cannot be unpacked.");
// Speaks of the size after unpacking, not of the bytes received: a small compressed answer can
// grow past the cap, so this is a different case from rsDownloadCap.
TVK_RS(rsGzipCap, "The site sent a compressed answer that unpacks to more than the size cap.");
TVK_RS(rsCannotStoreDownload, "Cannot store the downloaded data");
TVK_RS(rsCannotStoreDownloadWhy, "Cannot store the downloaded data: %s");
// Names neither the token nor any part of it, so the secret does not get into a log or onto the
// screen by way of this refusal.
TVK_RS(rsTokenControlChars,
       "The access token contains control characters, so it is neither stored nor sent.");
// Takes the source of the answer as text and then the seconds as a number. The time allowed
// follows from the size of the answer, so the number cannot be written into the text.
TVK_RS(rsFetchDeadline,
       "The answer from %s did not arrive within %d seconds, the time allowed for its size, so "
       "the request was stopped.");

// Catalog sites and per-site settings
TVK_RS(rsBadSite, "Site must be an HTTP or HTTPS URL without a query or fragment");
TVK_RS(rsInvalidSites, "Invalid site settings");
// The first value is the member's name and the second follows the colon at the end. A translation
// that changes this order needs numbered placeholders, as rsAnswerNoKey has.
TVK_RS(rsSettingsSectionNotObject,
       "Invalid settings file: its member \"%s\" is not an object: %s");
TVK_RS(rsTokenNeedsHttps, "A token is stored only for an https site. %s is not one.");
// 32 bytes make 44 base64 characters: ten full groups of three bytes give 40, and the two bytes
// left over give three more and one "=". The refused text is shown at the end so that a cut-off
// key can be recognised.
TVK_RS(rsBadSigningKey, "A signing key is the base64 text of 32 bytes. This is not one: %s");
TVK_RS(rsKeyAskFailed, "%s could not be asked for its signing key: %s");
TVK_RS(rsNoKeyRoute, "%s serves no signing key, so its index cannot be checked.");
TVK_RS(rsKeyNotKey, "What %s sends as its signing key is not one.");
// The three weak-key texts differ in where the key came from. This one shows the key itself,
// rsKeyWeak names the site that sent it, and rsKeptKeyWeak names the site whose kept key has to be
// removed first.
TVK_RS(rsWeakSigningKey,
       "This signing key is a weak key: one signature matches it for every text, so it proves "
       "nothing and is not kept: %s");
TVK_RS(rsKeyWeak,
       "What %s sends as its signing key is a weak key: one signature matches it for every text, "
       "so it is not kept.");
TVK_RS(rsKeptKeyWeak,
       "The signing key kept for %s is a weak key: one signature matches it for every text, so "
       "nothing signed with it is used. Remove the key in the site's settings so that the site's "
       "real key can be asked for.");
// Takes the site as text and the HTTP status as a number. It covers a site that answered without
// giving a key, while rsKeyAskFailed has room for a reason in words.
TVK_RS(rsKeyStatus, "%s did not send its signing key: HTTP %d.");
// Worded for a private or local site, where plain http is tolerated for testing.
// rsPublicHttpWarning is the stronger text and also says that no token is stored and no report is
// sent.
TVK_RS(rsPrivateSiteWarning,
       "%s is not https. Use it for testing only: what it sends and a token sent to it are "
       "not protected.");
TVK_RS(rsPublicHttpWarning,
       "%s is not https. Anyone on the network between here and the site can change what it "
       "offers. No token is stored for it and no report is sent to it.");

// Catalog entries
TVK_RS(rsFolderNamesUsedUp, "Too many entries share the store folder name %s");
TVK_RS(rsKindRunAndDesignTime, "run and design time");
TVK_RS(rsKindDesignTime, "design time");
TVK_RS(rsKindRunTime, "run time");
TVK_RS(rsKindRunTimeOnly, "run time only");
// The short month names fit the middle value of rsScanDate. Each is a resource of its own so that
// a translation can replace it without touching the date's layout.
TVK_RS(rsMonthJan, "Jan");
TVK_RS(rsMonthFeb, "Feb");
TVK_RS(rsMonthMar, "Mar");
TVK_RS(rsMonthApr, "Apr");
TVK_RS(rsMonthMay, "May");
TVK_RS(rsMonthJun, "Jun");
TVK_RS(rsMonthJul, "Jul");
TVK_RS(rsMonthAug, "Aug");
TVK_RS(rsMonthSep, "Sep");
TVK_RS(rsMonthOct, "Oct");
TVK_RS(rsMonthNov, "Nov");
TVK_RS(rsMonthDec, "Dec");
// Joins the last item of a list, while rsJoinNext joins the ones before it. For a, b and c,
// rsJoinNext gives "a, b", and this text with "a, b" and "c" gives "a, b and c". A list of one
// item needs neither.
TVK_RS(rsJoinLast, "%s and %s");
TVK_RS(rsJoinNext, "%s, %s");
TVK_RS(rsScanFound, "%s reported known malware in it.");
// The first %s is the scanner and the second the date. rsScanClean is the same statement for a
// scan without a date, so no empty value has to be put after "on".
TVK_RS(rsScanCleanOn, "Scanned by %s on %s: no known malware found.");
TVK_RS(rsScanClean, "Scanned by %s: no known malware found.");
TVK_RS(rsScanIncomplete, "%s could not scan it fully.");
TVK_RS(rsNotScanned, "Not scanned yet.");
// Number, text, number: 3, "Mar" and 2024 give "3 Mar 2024". The outer values are numbers, so a
// zero-padded day would need another placeholder.
TVK_RS(rsScanDate, "%d %s %d");
// The texts for one file have the 1 written in and take one value less than the plural ones: this
// one takes just the name, while rsProgramsNamed takes the count and then the names.
TVK_RS(rsProgramNamed, "Contains 1 program file (%s).");
TVK_RS(rsProgramsNamed, "Contains %d program files (%s).");
// For a list that does not name every file. With 5 and "a.exe, b.exe" it reads "Contains 5 program
// files (a.exe, b.exe, ...)." The count is the full number, not the number of names shown.
TVK_RS(rsProgramsFirstNamed, "Contains %d program files (%s, ...).");
TVK_RS(rsProgramOne, "Contains 1 program file.");
TVK_RS(rsProgramsCount, "Contains %d program files.");
// The %d is the HTTP status. The next two texts are for answers that did arrive but cannot be
// used, first because they do not parse and then because the parsed value has the wrong type.
TVK_RS(rsReadmeFailed, "README request failed: HTTP %d");
TVK_RS(rsReadmeNotJson, "The site sent a README answer that is not JSON");
TVK_RS(rsReadmeNotObject, "The site sent a README answer that is not a JSON object");
TVK_RS(rsReadmeNoNumber, "The index gives no number for %s, so it has no README.");

// Catalog index
TVK_RS(rsIndexCap, "Index exceeds size cap");
TVK_RS(rsIndexNotObject, "Index must be a JSON object");
// Covers formats newer than this program reads, where an upgrade helps. rsFormatMust covers other
// wrong values, where it would not. The 1 is written into both, so reading a further format means
// changing these texts and the setup check's texts that name format 1.
TVK_RS(rsFormatAbove, "Unsupported catalog format above 1. Upgrade %s.");
TVK_RS(rsFormatMust, "Catalog format must be 1");
TVK_RS(rsNoExpiry, "The index from %s has no valid expiry time (\"expires\"), so it is refused.");
TVK_RS(rsNoEntries, "Catalog has no entries array");
TVK_RS(rsInvalidEntry, "Invalid catalog entry");
TVK_RS(rsCtlKey, "Control character in the key");
// Kept apart from the control-character text because format characters are invisible: two keys can
// look alike on screen and still differ, and the user needs to be told why the key is refused. The
// name, package and dependency texts follow the same split.
TVK_RS(rsFmtKey, "Invisible format character in the key");
TVK_RS(rsCtlName, "Control character in the name");
TVK_RS(rsFmtName, "Invisible format character in the name");
TVK_RS(rsEntryNeeds, "Entry needs key and name");
TVK_RS(rsDuplicateEntry, "Duplicate catalog entry: %s");
TVK_RS(rsCtlTag, "Control character in the tag");
TVK_RS(rsCtlZip, "Control character in the archive address");
TVK_RS(rsCtlUpstream, "Control character in the code host's archive address");
TVK_RS(rsBadCommit, "The commit is missing or not hexadecimal");
TVK_RS(rsNoChecksum, "The site has no checksum of its archive yet");
TVK_RS(rsBadSha256, "The SHA-256 is malformed");
TVK_RS(rsInvalidPackage, "Invalid package");
TVK_RS(rsCtlPackageName, "Control character in a package name");
TVK_RS(rsFmtPackageName, "Invisible format character in a package name");
TVK_RS(rsPackageNeeds, "Package needs name and file");
// A package name with a separator could be taken for a path once it becomes part of a file name,
// so it has its own message instead of the general "Invalid package".
TVK_RS(rsSepPackageName, "Path separator in a package name");
TVK_RS(rsLpkOnly, "Package file must end in .lpk");
TVK_RS(rsBadPackageKind, "Invalid package kind");
TVK_RS(rsInvalidDependency, "Invalid dependency");
TVK_RS(rsCtlDependency, "Control character in a dependency name");
TVK_RS(rsFmtDependency, "Invisible format character in a dependency name");
TVK_RS(rsDependencyNeeds, "Dependency needs a name");
TVK_RS(rsSepDependency, "Path separator in a dependency name");

// Index refresh, saved copies and catalog routes
TVK_RS(rsSiteUnreachable, "%s could not be reached: %s Try again once it can be.");
// The first %s is a whole sentence that says what is wrong with the key. The second stands where
// the command's program name belongs and the third where the site belongs, so three values are
// needed although the text reads as one piece of advice.
TVK_RS(rsIndexNeedsKey,
       "%s An index is used only with the signature of its site's key. A local or private "
       "catalog without a key can be allowed in the site's settings (Sites in the window, or "
       "\"%s site add %s --allow-unsigned\").");
TVK_RS(rsSavedNotSigned,
       "The saved index of %s does not carry the signature of the key kept for it, so it is not "
       "used. It is read again in full at the next refresh.");
// A 304 answer has no body and means "use the copy you have". With no saved index there is nothing
// to fall back on, so it counts as a failure and not as success.
TVK_RS(rs304WithoutCache, "Server returned 304 without a cached index");
TVK_RS(rsIndexFailed, "Index request failed: HTTP %d");
TVK_RS(rsUsedUnsigned,
       "The index of %s is used without a signature check: its settings allow the site without "
       "a signing key.");
// This is the first contact, when no key is kept yet: the served key has to match the served index
// before it is kept. A mismatch with a key that is already kept is reported by rsSignatureMismatch
// instead.
TVK_RS(rsServedKeyMismatch,
       "The index from %s does not carry the signature of the key it serves (%s), so the key is "
       "not kept.");
TVK_RS(rsKeptKey,
       "Kept the signing key of %s: %s. Every index it sends from now on must be signed with this "
       "key.");
// Separates a missing signature from a wrong one. It takes just the site, while
// rsSignatureMismatch also shows the key in its brackets.
TVK_RS(rsNoSignatureSent,
       "The signature of the index from %s does not match the key kept for it: the site sent no "
       "signature.");
TVK_RS(rsSignatureMismatch,
       "The signature of the index from %s does not match the key kept for it (%s).");
// Opens with the sentence that tells why the index was refused, then says what is left to work
// with. rsRefusedNothingListed is the counterpart for a site without a usable saved index.
TVK_RS(rsRefusedSavedStays,
       "%s The new index was refused. The saved index, checked when it was saved, stays in use "
       "for installs.");
TVK_RS(rsRefusedNothingListed, "%s Nothing from that site is listed.");
// An expired index can mean a site that stopped signing or something on the way that repeats an
// old answer. The two cannot be told apart from here, so the text names both.
TVK_RS(rsIndexStale,
       "The index of %s is stale: its time ran out. The site has not signed a newer one, or "
       "something on the way holds it back.");
// Site first, then the number of addresses. The checksum shows whether an archive was changed, but
// it does not hide what is being fetched, which is why this is a warning and not a refusal.
TVK_RS(rsPlainArchives,
       "The index of %s gives %d archive addresses in plain http://. The checksums still guard "
       "the archives, but anyone on the way can see what is downloaded.");
TVK_RS(rsInvalidCache, "Invalid cache");
TVK_RS(rsSavedNotUsed, "The saved index is not used.");
TVK_RS(rsRouteFailed, "The %s request failed: HTTP %d");
TVK_RS(rsAnswerBadSignature,
       "The %s answer from %s does not carry the signature of the key kept for it (%s), so "
       "nothing of it is used.");
// The numbers in the placeholders pick values by position: value 0 is the kind of answer and value
// 1 the site, although the site comes first in the sentence. That keeps the order of
// rsAnswerBadSignature, which takes the kind, the site and then the key.
TVK_RS(rsAnswerNoKey,
       "No signing key is kept for %1:s, so its %0:s answer cannot be checked and is not used. A "
       "refresh asks for the key.");
TVK_RS(rsAnswerNotJson, "The site sent a %s answer that is not JSON");
TVK_RS(rsNoReleaseNumber,
       "The index gives no number for %s, so its releases cannot be asked for.");
TVK_RS(rsReleasesNotObject, "The site sent a releases answer that is not a JSON object");
TVK_RS(rsCtlRelease, "Control character in the release");
TVK_RS(rsNoArchiveData,
       "The site has no archive data for release %s of %s, so it cannot be installed from the "
       "catalog.");
TVK_RS(rsUnitsNotArray, "The site sent a units answer that is not a JSON array");
// The expiry times serve as the measure of age: the site, the new index's time and the saved one's
// time, in that order. Swapping the two times would turn the statement round without any error.
TVK_RS(rsOlderIndexKept,
       "The index from %s is older than the saved one: it runs out at %s, the saved one at %s. "
       "The saved index stays in use; something on the way may be sending an old index again.");

// Catalog search and look-up
TVK_RS(rsPackageNotFound, "Package not found: %s");
TVK_RS(rsEntriesAnswer, "%d entries answer to %s:");
// The two leading spaces set the line under the heading rsEntriesAnswer. The values are two texts,
// the number of stars and a text in square brackets. The variant for entries that are not reviewed
// takes the same values.
TVK_RS(rsCandidateReviewed, "  %s  %s  %d stars  reviewed  [%s]");
TVK_RS(rsCandidateNotReviewed, "  %s  %s  %d stars  not reviewed  [%s]");
// The singular has no placeholder and the plural takes the count, so a caller picks by the number
// left over: 1 gives "and 1 more" and 4 gives "and 4 more". With nothing left over neither line is
// wanted.
TVK_RS(rsAndOneMore, "  and 1 more");
TVK_RS(rsAndMore, "  and %d more");
TVK_RS(rsNameByKey, "Name the one you mean by its key, for example: %s");
// The network library, opened on first use
TVK_RS(rsNoNetworkLibrary, "The network library %s cannot be used: %s");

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
TVK_RS(rsExtractExists, "Extraction folder already exists");
// The first number is what the archive declares and the second the limit. The count stands in the
// archive's directory, so such an archive can be refused before an entry is unpacked.
TVK_RS(rsZipDeclaresTooMany, "The ZIP declares %d entries, more than %d");
TVK_RS(rsZipEntryCount, "Invalid ZIP entry count");
TVK_RS(rsZipNoTopFolder, "ZIP has no top folder");
TVK_RS(rsZipSpecialFile, "ZIP contains a special file: %s");
TVK_RS(rsZipSingleTop, "ZIP must have a single top folder");
// FetchUnlisted writes the store's record into the stage as kManifestName after unpacking, and
// later reads that file to decide whether a release can be reused. An archive that brought its own
// file of that name would compete with the record.
TVK_RS(rsZipReservedName, "ZIP contains reserved manifest name");
TVK_RS(rsZipDuplicate, "Duplicate ZIP path: %s");
// A link could point outside the folder that is being filled, and a later entry could then be
// written through it. The archive is refused as a whole, as the last sentence says.
TVK_RS(rsZipLink, "The archive holds a link, which is not unpacked: %s. Nothing was installed.");
TVK_RS(rsZipSizeCap, "Expanded ZIP exceeds size cap");
TVK_RS(rsCannotCreateExtract, "Cannot create extraction folder");
// A ZIP keeps an entry's name and sizes twice, in the central directory and in the header before
// the data. Checks made on one copy say nothing about data read by the other, so the two have to
// agree.
TVK_RS(rsZipEntryDiffers, "ZIP entry differs from the central directory");
TVK_RS(rsStoreCannotCreate, "Cannot create %s");
TVK_RS(rsStoreCannotCreateFolder, "Cannot create folder");
TVK_RS(rsStoreCannotCreateFile, "Cannot create file %s: %s");
TVK_RS(rsStoreCannotWriteFile, "Cannot write %s: %s");
// About an entry that yields more bytes than it declared, while rsZipSizeCap is about the limit on
// the expanded size. An archive can break one rule and keep the other.
TVK_RS(rsZipOverDeclared, "Expanded ZIP size exceeds declared size");
TVK_RS(rsFileTakenAway, "A file was taken away while it was written: %s");
TVK_RS(rsArchiveFileTakenAway, "A file of the archive was taken away while it was written.");
TVK_RS(rsUnpackedGone, "A file was gone right after it was unpacked: %s. An antivirus may have removed it.");
TVK_RS(rsUnpackedUnopenable, "A file cannot be opened right after it was unpacked: %s: %s");
TVK_RS(rsUnpackedSizeUnknown, "The size of an unpacked file cannot be read: %s");
// Two numbers and then the path: the size found on disk, the size the archive gives, the file.
// With 10, 12 and "a.pas" it says that the file has 10 bytes where the archive says 12.
TVK_RS(rsUnpackedSizeDiffers, "An unpacked file has %d bytes where the archive says %d: %s. The archive may be damaged, or another program changed the file.");
// Says that the file is gone and offers the antivirus as one possible cause. rsArchiveBlocked is
// the firmer wording and takes the blocking program's name as its first value, ahead of the
// package.
TVK_RS(rsArchiveGone, "The archive of %s was gone right after it was downloaded. An antivirus may have removed it. Nothing was installed.");
TVK_RS(rsDigestMismatch, "SHA-256 mismatch for %s");
TVK_RS(rsArchiveBlocked, "%s blocked or removed the archive of %s right after it was downloaded: it may carry malware. Nothing was installed.");
TVK_RS(rsUnpackBlockedFile, "%s blocked or removed %s from %s while unpacking: it may carry malware. Nothing was installed.");
TVK_RS(rsUnpackBlocked, "%s blocked or removed a file of the archive from %s while unpacking: it may carry malware. Nothing was installed.");
TVK_RS(rsZipTooDeep, "The archive of %s nests folders more than %d levels deep, so nothing of it is unpacked.");
// Package first, then the reason as a fragment without a full stop, since the text sets one after
// it. A reason that ends in a full stop would show two.
TVK_RS(rsArchiveUnreadable, "The archive of %s cannot be unpacked: %s. Nothing was installed.");
TVK_RS(rsFolderTooDeep, "Folders nested too deeply in %s");
// The same rule as rsZipReservedName, for a source that is a local folder. The folder is copied
// into the stage where the store's manifest is written afterwards, so the name has to be free
// there too.
TVK_RS(rsFolderReservedName, "The folder holds the reserved manifest name");
TVK_RS(rsFolderTooMany, "Too many files in %s");
TVK_RS(rsFolderSizeCap, "The folder exceeds the size cap");
TVK_RS(rsStoreCannotList, "Cannot read the folder %s: %s");
TVK_RS(rsStoreCannotRead, "Cannot read %s: %s");
// The second %s takes a reason that continues the line, such as rsLpkDoctype: "Invalid package
// file a.lpk: it declares a document type, which package files never need".
TVK_RS(rsLpkInvalid, "Invalid package file %s: %s");
TVK_RS(rsLpkDoctype, "it declares a document type, which package files never need");
TVK_RS(rsUnmappedSearchPath, "Unmapped search path in %s: %s");
TVK_RS(rsInvalidSearchPath, "Invalid compiler search path");
TVK_RS(rsSearchPathLeaves, "Compiler search path leaves package folder: %s");
// Where compiled files go matters because an output path that leaves the package folder would let
// a build overwrite files of something else. The package comes first and the offending path
// second.
TVK_RS(rsRefusedOutputDir, "Refused: %s writes compiled files outside the package folder: %s");
TVK_RS(rsRefusedDefaultFile, "Refused: %s requires a package file outside its own folder: %s");
// This path is not used when the package itself is built but is handed to the packages that use
// it, so it would take effect in builds the user does not connect with this package.
TVK_RS(rsRefusedUsagePath, "Refused: %s gives the packages that use it a search path outside its own folder: %s");
// Control characters can hide part of a command when it is shown to the user for consent, so a
// command with them is refused instead of being put up for review. The texts after it apply the
// same rule to other settings.
TVK_RS(rsControlsBefore, "Refused: the build command run before compiling in %s holds control characters: %s");
TVK_RS(rsControlsAfter, "Refused: the build command run after compiling in %s holds control characters: %s");
TVK_RS(rsControlsCompiler, "Refused: the compiler program in %s holds control characters: %s");
TVK_RS(rsControlsMacros, "Refused: the build macros in %s holds control characters: %s");
TVK_RS(rsControlsOptions, "Refused: the compiler options in %s holds control characters: %s");
// The options in the other file would not be seen when the package's own options are looked
// through, so a single option of this kind could bring in any of those refused below.
TVK_RS(rsOptionReadsFile, "Refused: %s has the compiler option %s, which reads more options from a file.");
TVK_RS(rsOptionToolFolder, "Refused: %s has the compiler option %s, which names the folder or program of a tool the compiler runs.");
TVK_RS(rsOptionWritesFile, "Refused: %s has the compiler option %s, which names a file the compiler writes.");
TVK_RS(rsOptionOutputDir, "Refused: %s has the compiler option %s, which writes compiled files outside the package folder.");
TVK_RS(rsOptionLinker, "Refused: %s has the compiler option %s, which hands options to the linker or names the program that starts the compiled one.");
// Build macros can add compiler options, as rsReviewConditionals says, so an option refused in the
// options text has to be refused here too. Otherwise it could come in by this second way.
TVK_RS(rsMacrosOption, "Refused: the build macros in %s set the compiler option %s, which names a program or file the compiler or linker uses.");

// Shorter beginnings of a commit are more likely to fit several commits. A release from an
// unlisted source has its content's digest as the commit, because FetchUnlisted copies Sha256 into
// Commit.
TVK_RS(rsCommitTooShort, "Pinned commit must have at least 12 hex digits");
TVK_RS(rsCommitInvalid, "Invalid pinned commit");
TVK_RS(rsArchiveSizeInvalid, "Invalid archive size");
TVK_RS(rsSha256Invalid, "Invalid SHA-256");
TVK_RS(rsManifestInvalid, "Invalid manifest");
// FetchUnlisted throws this when the target folder exists but its manifest is not a JSON object,
// its "site" is not "unlisted", or its "sha256" differs without regard to case. If these agree,
// the folder is reused and nothing is published over it.
TVK_RS(rsFolderOfOtherEntry, "Existing folder belongs to a different entry or archive: %s");
// FetchUnlisted throws this when the entry's folder below the store root cannot be made, so the
// cause can lie in that folder as well as in the root itself.
TVK_RS(rsCannotCreateRoot, "Cannot create packages root");
// FetchUnlisted throws this as a network error for any status but 200, so a 204 fails just like a
// 404. The text holds the number alone, so no address has to be masked in it.
TVK_RS(rsArchiveHttp, "Archive request failed: HTTP %d");
TVK_RS(rsArchiveNotFetched, "The archive of %s could not be fetched: %s");
TVK_RS(rsArchiveSizeMismatch, "Archive size mismatch for %s");
// The %s is the folder the release should have got. When FetchUnlisted throws this, the guard
// still holds the stage's path and deletes the stage, so a failed publish leaves no half-made
// release.
TVK_RS(rsCannotPublish, "Cannot publish package folder: %s");
// The package appears in the first and third value with the reason in brackets between them. The
// switch to the code host is announced because the bytes then come from another place than the
// catalog site.
TVK_RS(rsUpstreamFallback, "The site's copy of %s could not be had (%s). Fetching %s from its code host instead.");
TVK_RS(rsRemovedPartialDownload, "Removed what an interrupted download left: %s");
TVK_RS(rsLinkedNotCompiled, "%s is linked into %s but did not compile.");
TVK_RS(rsIdeListNotPutBack, "The IDE was not rebuilt, and its list of packages %s could not be put back as it was: Lazarus will try to build the packages added to it the next time it rebuilds its IDE.");
TVK_RS(rsResultNotKept, "The build result was not kept: %s");
TVK_RS(rsGotArchive, "Got %s: %d bytes, the SHA-256 is right, unpacked.");
TVK_RS(rsAddIncludeLine, "Add this line to fpc.cfg:");
// FetchUnlisted uses this when the size cannot be read and when closing the file fails. Closing is
// checked because some file systems report a failed write only then, and the archive must be
// complete before it is unpacked.
TVK_RS(rsStoreCannotWriteDownload, "Cannot write the download %s: %s");

// zdStore: packages from sources outside the catalogs
TVK_RS(rsControlInSource, "Control character in the source");
// Shows the expanded path, so a relative source can be traced to where it was looked for.
// FetchUnlisted also throws it when stat fails for another reason, and for things that are neither
// a regular file nor a folder, such as a socket.
TVK_RS(rsNoSuchSource, "No such file or folder: %s");
// FetchUnlisted logs this with the masked address: a "user:secret@" part shows as "***@", while
// the request itself gets the address as it was given.
TVK_RS(rsFetchSource, "Fetch %s");
// For an archive the digest is what UnpackChecked returns, and for a folder it is HashTree of the
// copy in the stage. It is taken from the copy so that a later change in the user's folder does
// not alter what was recorded.
TVK_RS(rsSourceDigest, "SHA-256 %s");
// A fragment without capital or full stop, meant to follow a colon or a name in another message.
TVK_RS(rsNoUsableName, "the package has no usable name");

// ---- end of zdStore ----------------------------------------------------------


// ---- broker units (zdEngine, zdResolve, zdReport, zdCare, zdPortfolio) --------

// zdEngine: broker core, catalog refresh, audit, build results, lazbuild
TVK_RS(rsTookOverLock, "Took over the package lock of a program that has stopped (process %d).");
TVK_RS(rsTookOverOwnerlessLock, "Took over a package lock that was left without an owner: %s");
TVK_RS(rsLockExistsUnknown,
       "Package operation lock exists: %s. Another operation is taking it just now; try again in "
       "a moment.");
TVK_RS(rsLockExistsOwner,
       "Package operation lock exists: %s. Process %d is working on the packages.");
TVK_RS(rsCannotRemoveLock, "Could not remove operation lock: %s");
// This text and the next two are the possible ends of the same trouble: the old copy is back, the
// old copy could not be restored, or there was no file before and the broken one was removed.
TVK_RS(rsConfigPutBack, "lazbuild left %s broken; the copy kept before it ran was put back.");
TVK_RS(rsConfigNotPutBack,
       "lazbuild left %s broken, and the copy kept before it ran could not be put back.");
TVK_RS(rsConfigBrokenRemoved, "lazbuild left %s broken where there was none; it was removed.");
TVK_RS(rsDiskFull, "The disk holding %s is full.");
// Fault first, then the position, the reverse of rsJsonError. The result has no full stop and fits
// into brackets, as in rsDoctorConfigBroken.
TVK_RS(rsXmlFault, "%s at byte %d");
TVK_RS(rsCountModeValues, "%s is on, off or ask");
TVK_RS(rsNoSites, "No sites configured. Use %s.");
// Sending the ETag lets the site answer 304 when nothing changed. rsGetInFull leaves it out, since
// a 304 would bring no new index whose signature could be checked.
TVK_RS(rsGetWithETag, "GET %s with the ETag of the saved copy");
TVK_RS(rsGetInFull, "GET %s in full: the saved copy is not checked against a kept key");
TVK_RS(rsGetNoCopy, "GET %s, no saved copy yet");
TVK_RS(rsAuditWithdrawnAdvice,
       "Run \"%s\" after a refresh for a newer release, pick another with \"%s\", or remove it "
       "with \"%s\".");
TVK_RS(rsAuditRemovedAdvice,
       "What is installed keeps working and gets no updates. Remove it with \"%s\" if you no "
       "longer want it.");
// Entry, release and the site's reason. rsWarnRemoved has just the entry, because a site that no
// longer offers something gives no reason along with it.
TVK_RS(rsWarnWithdrawn, "Warning: %s %s is installed and was withdrawn by its site: %s");
TVK_RS(rsWarnRemoved, "Warning: %s is installed and is no longer offered by its site.");
// A fragment to stand in where a message wants the site's reason and the site gave none, so the
// sentence does not end at a bare colon.
TVK_RS(rsNoReasonGiven, "no reason given");
TVK_RS(rsManifestNotObject, "The release manifest %s is not a JSON object");
TVK_RS(rsInvalidResults, "Invalid results file: %s");
TVK_RS(rsSiteError, "%s (HTTP %d)");
TVK_RS(rsSiteNoMessage, "no message (HTTP %d)");
TVK_RS(rsLazbuildBlocked,
       "%s blocked a program while lazbuild worked on %s: it may carry malware.");
TVK_RS(rsLazbuildFailedLine, "lazbuild failed with exit code %d: %s");
// The two last placeholders follow the colon with nothing between them, so the first has to bring
// the line break or space that sets the tool's output apart from the message.
TVK_RS(rsLazbuildFailedOutput, "lazbuild failed with exit code %d:%s%s");
TVK_RS(rsRefreshStoppedAt, "The refresh stopped at %s: %s");

// zdEngine: releases: holds, managed, update, remove, chosen releases
TVK_RS(rsInvalidHolds, "Invalid holds file: %s");
TVK_RS(rsHoldAmbiguous, "More than one installed entry is named %s. Use %s.");
TVK_RS(rsNoManaged, "No matching managed installation: %s");
TVK_RS(rsHeldNow, "%s is held: %s and %s leave it where it is.");
TVK_RS(rsNoLongerHeld, "%s is no longer held.");
TVK_RS(rsKeepForRollback, "Keep %s for a rollback.");
TVK_RS(rsChooseBuildOrFpc, "Choose a Lazarus build or use %s");
TVK_RS(rsNoKeptRelease, "No earlier release of %s is kept for this installation. An update keeps one until it is cleaned up.");
TVK_RS(rsRollBack, "Roll %s back to %s %s in %s");
TVK_RS(rsKeptFileMissing, "Package file missing from the kept release: %s");
TVK_RS(rsNewerLinkStays, "Lazarus keeps its link to the newer release too. When it still opens that one, remove the link in Lazarus Package Links.");
TVK_RS(rsRegenerate, "Regenerate %s");
// The Cli texts name a command to type and the Window texts a button or an action, so they differ
// in how many values they take: two here and none in rsRollbackHoldWindow.
TVK_RS(rsRollbackHoldCli, "Run \"%s\" to keep %s from moving it forward again.");
TVK_RS(rsRollbackHoldWindow, "Hold it to keep Update all from moving it forward again.");
TVK_RS(rsSaveRemainingUsers, "Save remaining package users in %s");
TVK_RS(rsRetainLinked, "Retain %s: a Lazarus build still links to these files.");
TVK_RS(rsDeleteUnusedFolder, "Delete unused package folder %s");
// Takes three values, the last being the command to run again. rsKeptInIdeWindow ends with a
// button and takes two. The steps have to be done in this order, as the link can go once the
// rebuilt IDE no longer holds the package.
TVK_RS(rsKeptInIdeCli, "Kept: %s is installed in the IDE of that Lazarus. In Lazarus, choose Package, Install/Uninstall Packages..., select %s in the list \"Install\", press \"Uninstall selection\", then \"Rebuild IDE\". After that, remove its link under Package, Package Links..., then run %s again.");
TVK_RS(rsKeptInIdeWindow, "Kept: %s is installed in the IDE of that Lazarus. In Lazarus, choose Package, Install/Uninstall Packages..., select %s in the list \"Install\", press \"Uninstall selection\", then \"Rebuild IDE\". After that, remove its link under Package, Package Links..., then press Remove again.");
// For a package that is linked but not built into the IDE, so no rebuild is asked for. The command
// line variant takes the command as a third value, and the window variant takes two.
TVK_RS(rsKeptLinkedCli, "Kept: that Lazarus still links %s. In Lazarus, choose Package, Package Links..., tick %s, press \"Delete selected\", then run %s again.");
TVK_RS(rsKeptLinkedWindow, "Kept: that Lazarus still links %s. In Lazarus, choose Package, Package Links..., tick %s, press \"Delete selected\", then press Remove again.");
TVK_RS(rsRegenerateRemaining, "Regenerate %s from remaining compiler selections");
TVK_RS(rsHeldStays, "%s is held and stays at %s.");
TVK_RS(rsReleaseItWith, "Release it with: %s");
TVK_RS(rsNoNewerReleases, "No newer releases found.");
TVK_RS(rsRegenerateAfterRetiring, "Regenerate %s after retiring old uses");
TVK_RS(rsNameARelease, "Name a release by its tag or the start of its commit");
TVK_RS(rsNoSuchRelease, "No release of %s has the tag or commit %s.");
TVK_RS(rsSeeVersions, "See: %s");
TVK_RS(rsReleaseAmbiguous, "More than one release of %s fits %s. Give more of the commit.");
TVK_RS(rsNoPackageNamedFor, "No package is named for %s");
// The two notes compare what was recorded at install time with what the site says now. Here the
// entry itself lost its review, while the next is about the recorded release no longer being
// offered.
TVK_RS(rsRecordedReviewed, "Note: %s is recorded as reviewed, and its site does not list it as reviewed now [%s]");
TVK_RS(rsRecordedReleaseNotOffered, "Note: %s is recorded as reviewed, but the recorded release is not one its site offers now [%s]");
TVK_RS(rsUnlistedUnchecked, "No catalog has checked this package: %s");
// Without a catalog there is no checksum to compare with, so the digest is recorded and not
// verified. It can show later that the content is the same as before, but not that it was right
// the first time.
TVK_RS(rsUnlistedNobody, "Nobody reviewed it and no site vouches for its archive. Its SHA-256 is recorded when it is fetched.");
TVK_RS(rsUnlistedDryRun, "Fetch it, unpack it under %s with every archive check, read its package files, then link them.");
TVK_RS(rsUnlistedRefused, "A package from outside the catalogs was not allowed, so nothing was fetched. Allow it with %s.");
TVK_RS(rsNoUsablePackage, "The source holds no package file that can be used.");
TVK_RS(rsNoPackageNamed, "The source holds no package named %s. It holds: %s");
// First the list of package files, then the option that names the ones wanted. It is used when a
// choice is needed, while rsNoPackageNamed is for a name that matches none of them.
TVK_RS(rsSeveralPackages, "The source holds several package files: %s. Name the ones to install with %s.");
TVK_RS(rsRequiresAbsent, "Note: %s requires %s, which this installation does not have. Install it first.");

// zdEngine: unit search and install counting
TVK_RS(rsNameAUnit, "Name a unit");
TVK_RS(rsCouldNotAsk, "Could not ask %s: %s");
TVK_RS(rsNoSiteAsked, "No site could be asked. %s: %s");
TVK_RS(rsCounted, "Counted this install of %s at %s.");
TVK_RS(rsNotConfirmed, "The install was not counted: the site did not confirm it.");
TVK_RS(rsNotCounted, "The install was not counted: %s");

// zdEngine: provider questions and where each requirement comes from
TVK_RS(rsNotOffered, "Requirement %s: %s (%s) is not offered, as %s");
// The last %s stands directly between "allowed" and the full stop, so it can be empty or must
// bring its own leading space or comma. The fourth value is a clause that follows "because".
TVK_RS(rsTakingUnreviewed,
       "Requirement %s: only projects their site has not reviewed carry it. Taking %s (%s), the "
       "first in the usual order because %s, since packages that are not reviewed are "
       "allowed%s.");
// No space follows the colon, so the list has to start with its own line break or space. The other
// texts that end in ":%s" expect the same. This one is for a plan: it tells what an install would
// ask, without asking.
TVK_RS(rsWouldAskHomeMissing,
       "Requirement %s: the site names %s its home, and the index here does not have it. An "
       "install asks which copy to take:%s");
TVK_RS(rsWouldAskNoHome,
       "Requirement %s: the site decided it has no home, so no project is taken by itself. An "
       "install asks which one to take:%s");
TVK_RS(rsWouldAskUndecided,
       "Requirement %s: the site has not decided which project is its home. An install asks "
       "which one to take:%s");
TVK_RS(rsWouldAskApplication,
       "Requirement %s: only applications carry it. An install asks which one to take:%s");
TVK_RS(rsWouldAskUnreviewed,
       "Requirement %s: only projects their site has not reviewed carry it. An install asks "
       "which one to take:%s");
TVK_RS(rsNoneChosen, "No project was chosen for %s, so nothing was fetched or linked.");
TVK_RS(rsNoneOfList, "No project of the list was chosen for %s, so nothing was fetched or linked.");
TVK_RS(rsYouChose, "Requirement %s: you chose %s. It is kept for this installation.");
// The refusals match the rsWouldAsk texts case by case, for when no choice can be had. Each names
// both the missing package and the one that needs it, since the user may have asked for just the
// second.
TVK_RS(rsRefuseUnreviewed,
       "Only projects their site has not reviewed carry %s, which %s needs. Nothing was fetched "
       "or linked. The projects:%s");
TVK_RS(rsRefuseHomeMissing,
       "The site names %s the home of %s, which %s needs, and the index here does not have it. "
       "No copy is taken without your choice. Nothing was fetched or linked. The projects that "
       "carry a copy:%s");
TVK_RS(rsRefuseNoHome,
       "The site decided that %s, which %s needs, has no home, so no project is taken without "
       "your choice. Nothing was fetched or linked. The projects:%s");
TVK_RS(rsRefuseUndecided,
       "The site has not decided which project is the home of %s, which %s needs, so none is "
       "taken without your choice. Nothing was fetched or linked. The projects:%s");
TVK_RS(rsRefuseApplication,
       "Only applications carry %s, which %s needs, and their package files are mostly copies "
       "of other projects'. Nothing was fetched or linked. The projects:%s");
// The three values are an option, a worked example of it and the option that accepts the first in
// the list. rsAdviceName lacks that last way out, so it takes two.
TVK_RS(rsAdviceUnreviewed,
       "Name one with %s, for example %s, or take the first with %s. The choice is kept for "
       "this installation.");
TVK_RS(rsAdviceName, "Name one with %s, for example %s. The choice is kept for this installation.");
TVK_RS(rsChooseOne, "Choose one of them.");
TVK_RS(rsCandidateStars, "%d stars");
TVK_RS(rsCandidateWorks, "builds with this installation");
TVK_RS(rsCandidateFails, "fails with this installation");
TVK_RS(rsCandidateUntestedHere, "not tested with this installation");
TVK_RS(rsCandidateUntested, "not tested");
TVK_RS(rsCandidateNamed, "named for the package");
TVK_RS(rsCandidateCopy, "carries a copy");
TVK_RS(rsCandidateApplication, "an application");
TVK_RS(rsCandidateOneProgram, "contains 1 program file");
TVK_RS(rsCandidatePrograms, "contains %d program files");
TVK_RS(rsCandidateFirst, "(first in the usual order)");
TVK_RS(rsSourceProject, "Requirement %s: comes with %s.");
TVK_RS(rsSourceReviewed, "Requirement %s: from %s (%s), reviewed by its site.");
// The version for exactly one other copy writes the 1 into the text and takes three values.
// rsSourceReviewedMore takes a fourth, the number. With no other copy rsSourceReviewed is the
// fitting text.
TVK_RS(rsSourceReviewedOne,
       "Requirement %s: from %s (%s), reviewed by its site; 1 other project carries a copy.");
TVK_RS(rsSourceReviewedMore,
       "Requirement %s: from %s (%s), reviewed by its site; %d other projects carry a copy.");
TVK_RS(rsSourceUnreviewed, "Requirement %s: from %s (%s), not reviewed by its site.");
TVK_RS(rsSourceUnreviewedOne,
       "Requirement %s: from %s (%s), not reviewed by its site; 1 other project carries a copy.");
TVK_RS(rsSourceUnreviewedMore,
       "Requirement %s: from %s (%s), not reviewed by its site; %d other projects carry a copy.");
TVK_RS(rsSourceNamed, "You named it.");
TVK_RS(rsSourceSaved, "You chose it for this installation before.");
TVK_RS(rsSourceBecause, "Chosen because %s.");
// Starts with a space so that it can be set directly behind another sentence. The trailing %s
// carries the option to use.
TVK_RS(rsNameAnother, " Name another with %s");
TVK_RS(rsAlreadyHas, "Requirements this installation has already: %s.");

// zdResolve: provider ranking and choice, dependency resolution
TVK_RS(rsNoEntryCarries, "No entry with the key %s carries %s at %s or newer.");
// The rsWhy texts are clauses in lower case without a full stop. Put into rsSourceBecause, this
// one gives "Chosen because you named it."
TVK_RS(rsWhyNamed, "you named it");
TVK_RS(rsWhySaved, "you chose it before");
TVK_RS(rsWhyHome, "the site names it the package's home");
TVK_RS(rsWhyHomeMissing, "the site names %s its home, and the index here does not have it");
TVK_RS(rsWhyNoHome, "the site decided the package has no home");
TVK_RS(rsWhyUndecided, "the site has not decided which project is the package's home");
TVK_RS(rsWhyOnlyOne, "no other project carries it");
TVK_RS(rsWhySameSiteReviewed, "it is a reviewed entry of the same site");
TVK_RS(rsWhyReviewed, "it is a reviewed entry");
TVK_RS(rsWhySameSite, "it is an entry of the same site");
TVK_RS(rsWhyNotFailing, "it does not fail with this installation");
TVK_RS(rsWhyNamedFor, "the project is named for the package");
TVK_RS(rsWhyStars, "it has the most stars");
TVK_RS(rsWhyWorks, "it works with this installation");
TVK_RS(rsWhyUsed, "it is the most used");
// The last resort when two candidates are equal in everything that is compared: a fixed order
// still has to decide, so that the same plan comes out each time.
TVK_RS(rsWhyIdentity, "nothing else tells the copies apart");
TVK_RS(rsWhyFirstUsable, "it is the first in the usual order whose own requirements can be met");
TVK_RS(rsNoInstallable, "Entry has no installable packages: %s");
TVK_RS(rsNoneInUse, "The release of %s holds none of the packages in use: %s");
// Names the package at which the walk through the requirements came back to one it was already
// resolving. Without that stop the walk would not end.
TVK_RS(rsDependencyCycle, "Dependency cycle at %s");
TVK_RS(rsConflictingProviders, "Conflicting providers for %s");
TVK_RS(rsMissingDependency, "Missing dependency: %s (minimum %s)");

// zdEngine: reports, clean-up, setup check, portfolios
// Reports to catalog sites
TVK_RS(rsReportNoId, "Report kept for later: %s. The index gives no id for this entry. Run refresh and install again.");
TVK_RS(rsReportNeedsHttps, "Nothing was sent to %s: a token is sent only to an https site.");
// The site belongs in the first and third place and the program's name in the second. "<token>" is
// literal text for the user to replace.
TVK_RS(rsReportNoToken, "No API token is stored for %s. Nothing was sent. Store your token with: %s site token %s <token>");
TVK_RS(rsReportSaved, "Report saved: %s");
TVK_RS(rsReportSiteAnswered, "Report kept for later: %s. The site answered: %s");
TVK_RS(rsReportFailed, "Report kept for later: %s. %s");
// Clean-up
TVK_RS(rsSizeBytes, "%d bytes");
// A text and not a number, so the caller can round and pass "1.5". rsSizeBytes takes a whole
// number, since there are no parts of a byte.
TVK_RS(rsSizeKB, "%s KB");
TVK_RS(rsSizeMB, "%s MB");
TVK_RS(rsSizeGB, "%s GB");
// Says that the owner was named and is gone, which is what makes the lock stale. rsCleanStaleLock
// is the shorter form without a process number.
TVK_RS(rsCleanStaleLockOf, "Remove stale lock: %s (process %d is gone)");
TVK_RS(rsCleanLockHeldBy, "The package lock is held by process %d: %s");
TVK_RS(rsCleanLockHeld, "The package lock is held: %s");
TVK_RS(rsCleanStaleLock, "Remove stale lock: %s");
// Path first and size in the brackets, which fits a text made by the size messages: 512 bytes
// shows as "(512 bytes)".
TVK_RS(rsCleanStaging, "Remove leftover staging folder: %s (%s)");
TVK_RS(rsCleanStillLinked, "Keep %s: a Lazarus build still links to these files.");
TVK_RS(rsCleanUnused, "Remove unused release: %s (%s)");
TVK_RS(rsCleanRollback, "Remove release kept for a rollback: %s (%s)");
TVK_RS(rsCleanDownload, "Remove leftover download: %s (%s)");
TVK_RS(rsCleanLeftover, "Remove leftover file: %s (%s)");
TVK_RS(rsCleanGoneSite, "Remove cached index of a site that is gone: %s (%s)");
TVK_RS(rsCleanAnswers, "Remove %d kept answers about programs that are gone.");
// The conditional wording is for a preview that deletes nothing, and rsCleanFreed is for the real
// run. Both take a size already made into text.
TVK_RS(rsCleanWouldFree, "Would free %s.");
TVK_RS(rsCleanFreed, "Freed %s.");
TVK_RS(rsCleanNothing, "Nothing to remove.");
// Setup check
TVK_RS(rsDoctorNotMade, "%s is not made yet. It is made when first needed.");
TVK_RS(rsDoctorNotWritable, "%s cannot be written.");
TVK_RS(rsDoctorWriteAccess, "Give yourself write access to that folder.");
TVK_RS(rsDoctorWorldWritable, "%s can be written by every user of this computer.");
TVK_RS(rsDoctorRun, "Run: %s");
TVK_RS(rsDoctorWritable, "%s can be written.");
TVK_RS(rsDoctorCannotRead, "%s cannot be read.");
TVK_RS(rsDoctorPrivate, "%s is readable by you only.");
TVK_RS(rsDoctorReadable, "%s can be read by other users. It can hold site tokens.");
TVK_RS(rsDoctorNoSite, "No catalog site is configured.");
TVK_RS(rsDoctorAddSite, "Add one with: %s site add <url>");
TVK_RS(rsDoctorNotHttps, "The site is not https.");
TVK_RS(rsDoctorTestingOnly, "Use it for testing only.");
TVK_RS(rsDoctorUnsigned, "Its index is used without a signature check: its settings allow it without a signing key.");
TVK_RS(rsDoctorNoKey, "No signing key is kept for it, so its index is not used until a refresh keeps the key it serves.");
TVK_RS(rsDoctorIndexToday, "The saved index is from today.");
TVK_RS(rsDoctorIndexDay, "The saved index is 1 day old.");
TVK_RS(rsDoctorIndexDays, "The saved index is %d days old.");
TVK_RS(rsDoctorNeverRead, "Its index was never read.");
// The variant with the certificate is for https. The plain one leaves the certificate out, as over
// http none was checked and saying so would mislead.
TVK_RS(rsDoctorCurrentTls, "The site answers and its certificate is accepted. The saved index is current.");
TVK_RS(rsDoctorCurrent, "The site answers. The saved index is current.");
TVK_RS(rsDoctorNewerTls, "The site answers and its certificate is accepted. Index format 1. A newer index is there.");
TVK_RS(rsDoctorNewer, "The site answers. Index format 1. A newer index is there.");
// Reports a format the program does not read, with the site's number as the value. The 1 is fixed
// in the text, so it has to change together with rsFormatAbove and rsFormatMust.
TVK_RS(rsDoctorFormat, "The site sends index format %d. This program reads format 1.");
TVK_RS(rsDoctorUpgrade, "Upgrade %s.");
TVK_RS(rsDoctorNotIndex, "The site answers, but what it sends is not a catalog index.");
TVK_RS(rsDoctorCheckAddress, "Check the address.");
TVK_RS(rsDoctorHttp, "The site answered HTTP %d for its index.");
TVK_RS(rsDoctorSiteList, "Check the address with: %s site list");
TVK_RS(rsDoctorTlsFailed, "The secure connection failed: %s");
TVK_RS(rsDoctorCheckDate, "Check the date of this computer and its certificate store.");
TVK_RS(rsDoctorUnreachable, "The site cannot be reached: %s");
TVK_RS(rsDoctorCheckNetwork, "Check the network and the address.");
TVK_RS(rsDoctorNoBuild, "No Lazarus build or compiler was found.");
TVK_RS(rsDoctorAddBuild, "Add one with: %s builds add --lazarus <dir>");
TVK_RS(rsDoctorLazarusIn, "Lazarus in %s, found: %s.");
TVK_RS(rsDoctorLazarusVersion, "Lazarus %s.");
TVK_RS(rsDoctorLazarusUnknown, "Lazarus version not known until it is used.");
TVK_RS(rsDoctorFpcVersion, "FPC %s.");
TVK_RS(rsDoctorFpcUnknown, "Compiler version not known until it is used.");
TVK_RS(rsDoctorNoLazbuild, "It has no lazbuild.");
TVK_RS(rsDoctorNoLazbuildAdvice, "Packages cannot be linked into it. Build lazbuild there, or remove the build.");
TVK_RS(rsDoctorNoConfig, "Its config folder %s is not there yet.");
TVK_RS(rsDoctorNoConfigAdvice, "Start that Lazarus once, or lazbuild makes the folder.");
TVK_RS(rsDoctorConfigLocked, "Its config folder %s cannot be written.");
TVK_RS(rsDoctorConfigLockedAdvice, "Package links are kept there. Give yourself write access.");
TVK_RS(rsDoctorBuildOk, "lazbuild is there and the config folder can be written.");
TVK_RS(rsDoctorCompiler, "Compiler %s, found: %s.");
TVK_RS(rsDoctorCompilerUnknown, "Compiler, found: %s. Its version is not known until it is used.");
TVK_RS(rsDoctorLockBusy, "Process %d is working on the packages.");
TVK_RS(rsDoctorLockWait, "Wait for it to finish.");
TVK_RS(rsDoctorLockGone, "A lock was left by process %d, which is gone.");
TVK_RS(rsDoctorLockNoOwner, "A lock without an owner lies in %s.");
TVK_RS(rsDoctorLockTaking, "A package lock is being taken in %s.");
TVK_RS(rsDoctorNoLock, "No package lock is held.");
TVK_RS(rsDoctorConfigBroken, "The configuration file %s does not parse (%s).");
TVK_RS(rsDoctorConfigBrokenAdvice,
       "Put back a copy of it, or remove it and add the packages to this Lazarus again.");
TVK_RS(rsDoctorStateLockOld, "A settings lock is %d seconds old.");
TVK_RS(rsDoctorStateLockGone, "A settings lock was left by process %d, which is gone.");
TVK_RS(rsDoctorNoResults, "No result waits to be sent.");
TVK_RS(rsDoctorOneResult, "1 result is kept and not sent.");
TVK_RS(rsDoctorResults, "%d results are kept and not sent.");
TVK_RS(rsDoctorSendResults, "Send them with: %s report");
TVK_RS(rsDoctorNotCompiled, "%s is linked into %s but did not compile.");
TVK_RS(rsDoctorWithdrawn, "Release %s is installed and was withdrawn by its site: %s");
TVK_RS(rsDoctorRemoved, "It is installed and no longer offered by its site.");
TVK_RS(rsDoctorNothingWithdrawn, "Nothing installed is withdrawn or removed, by the saved indexes.");
// For an index that has already run out. rsDoctorIndexExpiring is the early warning while installs
// still work, so the two must not be swapped when the time is compared.
TVK_RS(rsDoctorIndexExpired, "The saved index ran out at %s. Installs from the site are refused until a refresh brings a newer one.");
TVK_RS(rsDoctorIndexExpiring, "The saved index runs out at %s. Installs from the site are refused after that until a refresh brings a newer one.");
// Portfolio files
TVK_RS(rsPortfolioExists, "There is a portfolio file already: %s");
TVK_RS(rsPortfolioMissing, "No portfolio file: %s. Make one with: %s");
TVK_RS(rsPortfolioNotJson, "The portfolio file is not JSON: %s");
TVK_RS(rsPortfolioNotObject, "The portfolio file must be a JSON object: %s");
TVK_RS(rsPortfolioNewer, "The portfolio file has a newer format. Upgrade %s.");
TVK_RS(rsPortfolioFormat, "The portfolio file format must be %d");
TVK_RS(rsPortfolioNoArray, "The portfolio file has no packages array");
// File and then the package's number, the same pair that opens the item messages below, so a fault
// in a long list can be found without a name, which may be the very thing that is missing.
TVK_RS(rsPortfolioItemNotObject, "Portfolio file %s, package %d: not an object");
TVK_RS(rsPortfolioItemNames, "Portfolio file %s, package %d: needs key and name");
TVK_RS(rsPortfolioItemControls, "Portfolio file %s, package %d: control character in a name or address");
TVK_RS(rsPortfolioItemCommit, "Portfolio file %s, package %d: the commit is missing or not hexadecimal");
TVK_RS(rsPortfolioItemSha, "Portfolio file %s, package %d: the SHA-256 is missing or malformed");
TVK_RS(rsPortfolioItemSize, "Portfolio file %s, package %d: the size is missing");
TVK_RS(rsPortfolioItemZip, "Portfolio file %s, package %d: the zip address is missing");
TVK_RS(rsPortfolioItemPackages, "Portfolio file %s, package %d: no packages");
TVK_RS(rsPortfolioWithdrawn, "Release %s of %s was withdrawn by its site: %s It was not recorded.");
TVK_RS(rsPortfolioNotReviewed, "Note: %s is not reviewed by its site.");
TVK_RS(rsPortfolioRecorded, "Recorded %s %s %s in %s");
// Five values: requirement, project, a text in brackets, and the rsWhy clause after "because",
// four in all. The advice matters because a recorded choice is later installed without a question.
TVK_RS(rsPortfolioFirstInOrder, "Requirement %s: recorded %s (%s), the first in the usual order, because %s. Check that it is the one you want: the portfolio installs it without asking.");
TVK_RS(rsPortfolioApplications, "Requirement %s: only applications carry it, and their package files are mostly copies. Recorded %s (%s), the first in the usual order. Check that it is the one you want.");
TVK_RS(rsPortfolioUnreviewed, "Requirement %s: only projects their site has not reviewed carry it. Recorded %s (%s), the first in the usual order; installing the portfolio asks before it is fetched.");
TVK_RS(rsPortfolioOneCopy, "Requirement %s: recorded from %s (%s); 1 other project carries a copy");
TVK_RS(rsPortfolioCopies, "Requirement %s: recorded from %s (%s); %d other projects carry a copy");
TVK_RS(rsPortfolioEmpty, "The portfolio file names no package: %s");
TVK_RS(rsPortfolioPackageOf, "%s of %s");
// Portfolio check
TVK_RS(rsCheckInstalledIs, "installed is %s %s");
TVK_RS(rsCheckWithdrawn, "withdrawn by its site: %s");
TVK_RS(rsCheckNotLinked, "not linked: %s");
TVK_RS(rsCheckNotInstalled, "not installed");
TVK_RS(rsCheckNotTested, "not tested with yours");
TVK_RS(rsCheckWorks, "works with yours");
TVK_RS(rsCheckFails, "fails with yours");
TVK_RS(rsCheckNewestWorks, "this version not tested; newest works with yours");
TVK_RS(rsCheckNewestFails, "this version not tested; newest fails with yours");
TVK_RS(rsSummaryNone, "No packages.");
// Parts of a summary line, put together with rsSummaryJoin. 3 that work and 2 untested give "3
// work with X, 2 not tested", and rsSummaryMany with 5 makes it "5 packages: 3 work with X, 2 not
// tested."
TVK_RS(rsSummaryOneWorks, "1 works with %s");
TVK_RS(rsSummaryWork, "%d work with %s");
// Needs no singular form, since "1 not tested" and "4 not tested" are both right. The works and
// fails texts do need one because the verb changes.
TVK_RS(rsSummaryNotTestedWith, "%d not tested with %s");
TVK_RS(rsSummaryNotTested, "%d not tested");
TVK_RS(rsSummaryOneFailsWith, "1 fails with %s");
TVK_RS(rsSummaryOneFails, "1 fails");
TVK_RS(rsSummaryFailWith, "%d fail with %s");
TVK_RS(rsSummaryFail, "%d fail");
TVK_RS(rsSummaryJoin, "%s, %s");
TVK_RS(rsSummaryOne, "1 package: %s.");
TVK_RS(rsSummaryMany, "%d packages: %s.");

// zdEngine: install pipeline, dry-run plan and consent reviews
TVK_RS(rsCompileNeedsBuild, "%s and %s require a Lazarus build");
TVK_RS(rsChooseBuild, "Choose a Lazarus build or use %s");
// FetchUnlisted logs this once for each problem that ReadLpkPackages reports and then goes on, so
// a package file that cannot be used does not stop the others of the same source.
TVK_RS(rsLeftOut, "Left out: %s");
TVK_RS(rsAlreadyInLazarus, "%s is already in this Lazarus, from %s: used as it is.");
TVK_RS(rsNothingToDo, "Nothing to do: every package of the plan stays as it is.");
TVK_RS(rsUseUnpacked, "Use %s, which is unpacked in %s");
TVK_RS(rsWouldDownload, "Download %s (%d bytes), check its SHA-256 %s, unpack it into %s");
TVK_RS(rsFallbackAddress, "When the site's copy cannot be had: %s");
TVK_RS(rsLpkMissing, "Package file missing from archive: %s");
// Package file, entry, the name inside the file and the name in the index. A differing name is
// refused because the user agreed to the one in the index, while Lazarus would link the one in the
// file.
TVK_RS(rsLpkNameDiffers, "Refused: %s of %s names the package %s, but the index calls it %s. Nothing was linked.");
TVK_RS(rsLpkNameless, "Refused: %s of %s names no package, but the index calls it %s. Nothing was linked.");
TVK_RS(rsLpkNamesShipped, "Refused: %s of %s names the package %s, which ships with this Lazarus, and the index calls it %s. Nothing was linked.");
TVK_RS(rsWriteUnitsConfig, "Write %s from selected package search paths");
TVK_RS(rsSourceRootNeeds, "%s is %s [%s]");
TVK_RS(rsSourceDependencyNeeds, "The dependency %s is %s [%s]");
// Three grounds, each in three forms for no, one or several program files. They fill the second
// place of rsSourceRootNeeds: with 3 files it reads "Foo is not reviewed by its site, contains 3
// program files [key]".
TVK_RS(rsReasonUnreviewed, "not reviewed by its site");
TVK_RS(rsReasonUnreviewedOne, "not reviewed by its site, contains 1 program file");
TVK_RS(rsReasonUnreviewedMore, "not reviewed by its site, contains %d program files");
TVK_RS(rsReasonOtherSite, "from another site");
TVK_RS(rsReasonOtherSiteOne, "from another site, contains 1 program file");
TVK_RS(rsReasonOtherSiteMore, "from another site, contains %d program files");
TVK_RS(rsReasonBoth, "not reviewed by its site, from another site");
TVK_RS(rsReasonBothOne, "not reviewed by its site, from another site, contains 1 program file");
TVK_RS(rsReasonBothMore, "not reviewed by its site, from another site, contains %d program files");
TVK_RS(rsSourcesRefused, "Entries that are not reviewed or come from another site were not allowed, so nothing was fetched. Allow them with %s.");
TVK_RS(rsShipsWithLazarus, "%s ships with this Lazarus. The catalog's copy is not linked in its place.");
TVK_RS(rsWouldReplaceLink, "This Lazarus already has %s %s from %s. The catalog's copy would take the place of that link.");
TVK_RS(rsLeftLinked, "Left as it is: %s stays linked from %s.");
TVK_RS(rsReplaceLinksAdvice, "%s would link the catalog's copy.");
TVK_RS(rsLpkOfUnreadable, "The package file of %s cannot be read: %s: %s");
TVK_RS(rsLpkRequiredUnreadable, "The package file that %s requires cannot be read: %s: %s");
TVK_RS(rsLpkPlannedNeedsUnreadable, "A package file that a planned package requires cannot be read: %s: %s");
TVK_RS(rsSkippedUnreadableLpk, "Skipped a package file that could not be read: %s");
// Said in a plan, where the archive is not there yet: the commands stand inside the package files,
// so they cannot be listed before the download.
TVK_RS(rsCommandsCheckedLater, "Build commands inside package files are checked after the download.");
TVK_RS(rsCompilerOnlyOneCommand, "The package files name 1 build command. A compiler-only install never runs it.");
TVK_RS(rsCompilerOnlyCommands, "The package files name %d build commands. A compiler-only install never runs them.");
TVK_RS(rsReviewCommandAfter, "Build command in %s, run after compiling (%s): %s");
TVK_RS(rsReviewCommandBefore, "Build command in %s, run before compiling (%s): %s");
TVK_RS(rsReviewCompiler, "Compiler program named by %s, run in place of the compiler (%s): %s");
// Macros are shown next to the commands because they can add compiler options when the package is
// built, so they have a say in what is run although they are no command themselves.
TVK_RS(rsReviewConditionals, "Build macros in %s, which can add compiler options (%s): %s");
TVK_RS(rsReviewOptions, "Compiler options in %s (%s): %s");
TVK_RS(rsNothingCompiledNow, "Nothing is compiled now. Lazarus runs these commands when it compiles the package.");
TVK_RS(rsCommandsRefused, "The build commands were not allowed, so nothing was linked or compiled. Allow them with %s.");
TVK_RS(rsWithdrawnAllowed, "Warning: release %s of %s was withdrawn by its site (%s). Installed because it was allowed.");
// The reason is the third value and is followed directly by "Nothing", so it should end its own
// sentence. rsWithdrawnAllowed and rsWithdrawnWouldRefuse put it in brackets, where a fragment
// fits.
TVK_RS(rsWithdrawnRefused, "Release %s of %s was withdrawn by its site: %s Nothing was installed.");
TVK_RS(rsWithdrawnAdvice, "Run %s and install again for a newer release, or see: %s");
TVK_RS(rsWithdrawnWouldRefuse, "Refused when run: release %s of %s was withdrawn by its site (%s).");
// Value 0 is the entry and value 1 the site, though the site is named first. rsExpiredRefused has
// plain placeholders and so takes the site first and the entry second: the two texts cannot share
// one list of values.
TVK_RS(rsExpiredAllowed, "Warning: the index of %1:s that offers %0:s is past its expiry time. Installed because that was allowed.");
TVK_RS(rsExpiredRefused, "The index of %s is past its expiry time, so %s is not installed from it. Nothing was installed.");
TVK_RS(rsExpiredAdvice, "Run %s for a fresh index, or go on knowingly with %s.");
TVK_RS(rsExpiredAdviceWindow, "Refresh for a fresh index, or allow the site's expired index in Sites.");
// The form for a plan, which refuses nothing itself. It numbers its placeholders like
// rsExpiredAllowed, with the entry as value 0 and the site as value 1.
TVK_RS(rsExpiredWouldRefuse, "Refused when run: the index of %1:s that offers %0:s is past its expiry time.");

// ---- end of broker units -----------------------------------------------------
