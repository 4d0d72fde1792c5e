// Message texts of the windows. Each is an identifier and its English text;
// pas::LoadResString gives the text in the current language.
#pragma once

#include "base/pasResource.h"

// clang-format off
#define TVK_RSW(name, text) inline constexpr pas::ResString name{#name, text}

// ---- shared helpers of the main window ---------------------------------------
TVK_RSW(rswFoundHint, "Found: %s");
// The macro turns the identifier itself into the first member of the ResString and the English
// text into the second, so renaming an entry changes the string it carries as well as the C++
// name. The objects are inline constexpr, which lets several source files include this header
// without clashing definitions. Within a text, %s takes a string and %d an integer, filled in from
// left to right unless a number such as %1:s picks the argument.
TVK_RSW(rswLazarusFolderHint, "Lazarus folder: %s");
TVK_RSW(rswConfigFolderHint, "Config folder: %s");
TVK_RSW(rswCompilerHint, "Compiler: %s");
TVK_RSW(rswReadsHint, "Reads: %s");
TVK_RSW(rswLazarusTarget, "Lazarus %s");
TVK_RSW(rswWithFpc, " (FPC %s)");
TVK_RSW(rswFpcTarget, "FPC %s");
// Counted texts come in pairs: the One text has the number written in and no %d for it, the Many
// text takes the number. The caller has to pick by comparing the count with 1, and the argument
// lists differ: two strings here, the same two strings and an integer in rswRatingMany.
TVK_RSW(rswRatingOne, "%s %s from 1 member");
TVK_RSW(rswRatingMany, "%s %s from %d members");
// Covers the case of no ratings, which neither text of the pair above words well: with a count of
// 0 rswRatingMany would end in "from 0 members".
TVK_RSW(rswNotRated, "Not rated yet");
TVK_RSW(rswStarsOne, "1 star on its code host");
TVK_RSW(rswStarsMany, "%d stars on its code host");
TVK_RSW(rswInterestOne, "1 finds it interesting");
TVK_RSW(rswInterestMany, "%d find it interesting");
TVK_RSW(rswInstallsOne, "1 install in the last 30 days");
TVK_RSW(rswInstallsMany, "%d installs in the last 30 days");
// Uses indexed arguments because %0:s appears twice: 0 is the package, 1 the installation and 2
// the name to tick under Package Links. Reordering the caller's arguments changes which name the
// user is told to delete. The last step quotes the caption in rswRemoveAgain, so a change there
// has to be made here and in rswRetainedLink too.
TVK_RSW(rswRetainedIde, "%0:s is in the IDE of %1:s, so its files stay. In that Lazarus: 1. Package, Install/Uninstall Packages... 2. Select %0:s in the list \"Install\" and press \"Uninstall selection\". 3. Press \"Rebuild IDE\" (\"Save and rebuild IDE\" in older versions). 4. Package, Package Links..., tick %2:s, press \"Delete selected\". 5. Press \"Remove again\" here.");
// Needs two arguments, and their order differs from rswRetainedIde: here 0 is the holder of the
// link and 1 is what it links to, which is also the name to tick. The arguments of one text cannot
// be reused for the other.
TVK_RSW(rswRetainedLink, "%0:s still links %1:s, so its files stay. In that Lazarus: Package, Package Links..., tick %1:s, press \"Delete selected\". Then press \"Remove again\" here.");
TVK_RSW(rswSizeBytes, "%d bytes");
TVK_RSW(rswSizeKB, "%d KB");
// Takes a string where the two sizes above take integers, so the caller formats the number first.
// That leaves room for a fraction: "1.5" gives "1.5 MB", which %d could not show.
TVK_RSW(rswSizeMB, "%s MB");

// ---- main window: start-up, log, closing --------------------------------------
TVK_RSW(rswTitle, "Tovrik");
TVK_RSW(rswVersionLabel, "Version %s");
TVK_RSW(rswLookingForBuilds, "Looking for Lazarus builds and compilers.");
TVK_RSW(rswReadCatalog, "Read the catalog.");
// This time and the one in rswTimingPainted both count from the creation of the window, so they
// are not to be added up. With 40 ms for ready and 95 ms for painted, painting came 55 ms after
// ready.
TVK_RSW(rswTimingReady, "Timing: window ready %d ms after it was created");
TVK_RSW(rswTimingPainted, "Timing: window painted %d ms after it was created");
TVK_RSW(rswClosingLog, "The window closes when the current step ends.");
// Tells the user that closing is put off and not refused: the step runs to its end and the window
// closes then. rswKeepOpen is worded as the answer that takes the wish to close back.
TVK_RSW(rswClosingAsk, "A step is still running and cannot be stopped halfway. The window closes when it ends.");
TVK_RSW(rswKeepOpen, "Keep open");

// ---- main window: notices and questions -----------------------------------------
TVK_RSW(rswAskedInPlace, "%s (asked in place of the buttons)");
TVK_RSW(rswRollBackStep, "Roll %s back in %s.");
// Points to the "Sites" dialog because the choice on counting is kept there, next to the sites:
// TZdwSiteSettings reads it with CountMode and writes it with SetCountMode.
TVK_RSW(rswCountedToast, "Installs are counted from now on. Change it under Sites.");
TVK_RSW(rswLineCopied, "The line is on the clipboard.");
// The way back that this text names is the other program-wide choice of the sites dialog, read
// with OfferSendLog and written with SetOfferSendLog.
TVK_RSW(rswOfferOffToast, "The log is no longer offered after a failure. Turn it on again under Sites.");
TVK_RSW(rswUpdateWithdrawnStep, "Update the withdrawn package to the release its site offers now.");

// ---- main window: failures, providers, sending the log ---------------------------
TVK_RSW(rswShowLog, "Show log");
TVK_RSW(rswSendLogButton, "Send log...");
TVK_RSW(rswNotNow, "Not now");
TVK_RSW(rswDontAskAgain, "Don't ask again");
// In this family of Note texts, argument 0 is the subject, 1 the installation, 2 a suffix and 3
// the reason. No space stands between %1:s and %2:s, so the suffix must bring its own, as
// rswWithFpc does, or be empty. With "Foo", "Lazarus 1.2", " (FPC 3.4)" and "no space left." it
// reads "Install of Foo into the IDE of Lazarus 1.2 (FPC 3.4) failed: no space left."
TVK_RSW(rswNoteInstallIde, "Install of %0:s into the IDE of %1:s%2:s failed: %3:s");
// The Ask texts number their arguments differently from the Note texts: 2 is the reason and 3 the
// site the log would go to, with no suffix after the installation. Passing a Note text's arguments
// here would show the suffix as the reason. The question follows the reason after a plain space,
// so the reason has to bring its own full stop.
TVK_RSW(rswAskInstallIde, "The install of %0:s into the IDE of %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
TVK_RSW(rswNoteInstallCompile, "Install and compile of %0:s in %1:s%2:s failed: %3:s");
TVK_RSW(rswAskInstallCompile, "The install and compile of %0:s in %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
TVK_RSW(rswNoteInstall, "Install of %0:s into %1:s%2:s failed: %3:s");
TVK_RSW(rswAskInstall, "The install of %0:s into %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
// Starts at argument 1, since an update names no single package. Argument 0 still has to be there
// to hold its place, which keeps the numbering the same as in the other Note texts. The same goes
// for rswAskUpdate.
TVK_RSW(rswNoteUpdate, "Update in %1:s%2:s failed: %3:s");
TVK_RSW(rswAskUpdate, "The update in %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
TVK_RSW(rswNoteRemove, "Removal of %0:s from %1:s%2:s failed: %3:s");
TVK_RSW(rswAskRemove, "The removal of %0:s from %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
TVK_RSW(rswNoteRollback, "Rollback of %0:s in %1:s%2:s failed: %3:s");
TVK_RSW(rswAskRollback, "The rollback of %0:s in %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
// Argument 0 is the portfolio and not a package: what failed is the install of the things it
// lists, hence the wording "what %0:s lists".
TVK_RSW(rswNotePortfolio, "Install of what %0:s lists into %1:s%2:s failed: %3:s");
TVK_RSW(rswAskPortfolio, "The install of what %0:s lists into %1:s failed: %2:s Send the log to %3:s so it can be looked at?");
// Here the two adjoining %s are filled in order, and the second again follows without a space, so
// it must start with one or be empty. rswNoteGone has the same shape but names no cause: it states
// that files were gone and leaves open what took them.
TVK_RSW(rswNoteAntivirus, "Antivirus removed files from %s%s");
TVK_RSW(rswNoteGone, "Files of %s%s were gone after unpacking");
// Four strings in a fixed order: the package, the project it comes from, a remark in brackets and
// the installation the choice holds for. They are all strings, so a swapped pair still compiles
// and shows up just in the wording.
TVK_RSW(rswProviderTaken, "Take %s from %s (%s) in %s, from now on.");
TVK_RSW(rswProviderCanceled, "Canceled: no project was chosen for %s. Nothing was fetched or linked.");
// The home comes first in the sentence but is argument 2, so that 0 stays the package and 1 the
// one that needs it. The texts from rswProviderNoHome to rswProviderUnreviewed take those same two
// in the same order through plain %s.
TVK_RSW(rswProviderHomeMissing, "The site names %2:s the home of %0:s, which %1:s needs, and the index here does not have it. These projects carry a copy.");
TVK_RSW(rswProviderNoHome, "The site decided that %s, which %s needs, has no home, so no project is taken without your choice.");
// Differs from rswProviderNoHome in what the site has done: there it decided that the package has
// no home, here it has not decided yet. Both end with the user's choice, but just this one
// describes a state that a later decision of the site can change.
TVK_RSW(rswProviderUndecided, "The site has not decided which project is the home of %s, which %s needs, so none is taken without your choice.");
TVK_RSW(rswProviderApplications, "Only applications carry %s, which %s needs. Their package files are mostly copies of other projects'.");
TVK_RSW(rswProviderUnreviewed, "Only projects the site has not reviewed carry %s, which %s needs.");
TVK_RSW(rswProviderWhich, "Which one should %s take it from? The choice is kept for that installation.");
// Counts the projects beyond those offered as answers. With 5 projects and 3 offered, the Many
// text gets 2; with 4 projects this One text is used.
TVK_RSW(rswProviderMoreOne, "1 more project carries it, listed in the log.");
TVK_RSW(rswProviderMoreMany, "%d more projects carry it, listed in the log.");
// The number comes before the project, so the integer is the first argument: 2 and "Foo" give
// "Take 2: Foo".
TVK_RSW(rswProviderTake, "Take %d: %s");
TVK_RSW(rswStarsCountOne, "1 star");
TVK_RSW(rswStarsCountMany, "%d stars");
// The lower-case texts from here to rswProgramsMany are remarks without a capital or a full stop,
// meant to stand beside or after one another. A translation should keep them as fragments too.
TVK_RSW(rswTestedWorks, "builds with this installation");
TVK_RSW(rswTestedFails, "fails with this installation");
TVK_RSW(rswTestedNot, "not tested with it");
TVK_RSW(rswNamedFor, "named for the package");
TVK_RSW(rswCarriesCopy, "carries a copy");
TVK_RSW(rswAnApplication, "an application");
TVK_RSW(rswNotReviewed, "not reviewed");
TVK_RSW(rswProgramsOne, "contains 1 program file");
TVK_RSW(rswProgramsMany, "contains %d program files");
// Shown when there is no site to receive the log: sending one needs a catalog site as its
// destination, which is also why the Ask texts above name a site.
TVK_RSW(rswAddSiteFirst, "Add a catalog site first: the log is sent to one.");
TVK_RSW(rswSendLogStep, "Send the log to %s.");

// ---- main window: jobs ----------------------------------------------------------
TVK_RSW(rswWithdrawnQuestions, "The question that was waiting was withdrawn: another step started. Press the button again to ask it anew.");
TVK_RSW(rswReadmeFailed, "The README could not be read: %s");
// The count picks one of three texts: 1 uses this one, 2 or more rswFoundMany, and 0 rswFoundNone,
// which takes no argument.
TVK_RSW(rswFoundOne, "Found 1 installation.");
TVK_RSW(rswFoundMany, "Found %d installations.");
TVK_RSW(rswFoundNone, "No Lazarus build or compiler was found.");
// Each Canceled text states how far the step got, so it must match the point at which the user
// said no. This one and rswCanceledCommands rule out linking, while rswCanceledSources rules out
// fetching. Showing one of them for a later stop would tell the user something untrue;
// rswCanceledOther makes no such promise.
TVK_RSW(rswCanceledPackages, "Canceled: no package file was chosen. Nothing was linked.");
TVK_RSW(rswCanceledSources, "Canceled: the entries listed were not allowed. Nothing was fetched.");
TVK_RSW(rswCanceledCommands, "Canceled: the build commands were not allowed. Nothing was linked or compiled.");
TVK_RSW(rswCanceledOther, "Canceled: the step was stopped.");
TVK_RSW(rswDone, "Done.");
TVK_RSW(rswAdded, "Added %s.");
TVK_RSW(rswCatalogOne, "The catalog lists 1 package.");
TVK_RSW(rswCatalogMany, "The catalog lists %d packages.");
// Has the 1 written in, yet reads the second count as argument 1, so both texts of the pair can be
// given the same two numbers. With 1 and 3 it reads "The catalog lists 1 package. 3 left out, see
// the log." With 8 and 3, rswCatalogLeftOutMany gives "The catalog lists 8 packages. 3 left out,
// see the log." A plain %d here would show the first number instead.
TVK_RSW(rswCatalogLeftOutOne, "The catalog lists 1 package. %1:d left out, see the log.");
TVK_RSW(rswCatalogLeftOutMany, "The catalog lists %0:d packages. %1:d left out, see the log.");
TVK_RSW(rswNothingInstalled, "Nothing was installed: %s keeps what it has.");
TVK_RSW(rswCompilerPathsAdded, "%s added to the compiler paths of %s");
// The %s is the whole line to add to fpc.cfg. The user adds it by hand, since the program leaves
// that file alone, as rswActPrimaryCompilerHint promises. rswCopyTheLine is the button for it and
// rswLineCopied the notice afterwards.
TVK_RSW(rswIncludeAsk, "Your compiler reads these paths once its fpc.cfg has this line: %s");
TVK_RSW(rswCopyTheLine, "Copy the line");
TVK_RSW(rswInstalledIde, "%s installed into the IDE of %s");
TVK_RSW(rswInstalledCompiled, "%s installed into %s and compiled");
TVK_RSW(rswInstalledInto, "%s installed into %s");
TVK_RSW(rswNewerInstalled, "Newer releases installed.");
// Reports a removal that did not finish: the files stay for as long as a link to them exists.
// rswRetainedIde and rswRetainedLink give the steps that clear the link, after which "Remove
// again" can complete it.
TVK_RSW(rswStillHolds, "Lazarus still holds %s: its files stay.");
TVK_RSW(rswRemovedFrom, "%s removed from %s");
TVK_RSW(rswReportsKeptOne, "1 report was not sent and kept for later.");
TVK_RSW(rswReportsKeptMany, "%d reports were not sent and kept for later.");
// The longer variant of rswReportsKeptOne, for the case where a missing token is what keeps the
// reports back. It sends the user to Sites, which rswSitesButton opens; the shorter texts name no
// remedy, so they suit other causes.
TVK_RSW(rswReportsAskOne, "1 report was not sent and kept for later. Sending needs your API token for the site, set under Sites.");
TVK_RSW(rswReportsAskMany, "%d reports were not sent and kept for later. Sending needs your API token for the site, set under Sites.");
TVK_RSW(rswSitesButton, "Sites...");
TVK_RSW(rswReportsSent, "Build reports sent.");
// Quotes the caption in rswUpdateAll, as rswActHoldHint does. Changing or translating that caption
// means changing these two as well, or the user looks for a button that is not there.
TVK_RSW(rswHeld, "%s is held. Update all skips it.");
TVK_RSW(rswReleased, "%s is no longer held.");
TVK_RSW(rswRolledBack, "%s rolled back in %s");
TVK_RSW(rswPortfolioAdded, "%s added to %s");
TVK_RSW(rswPortfolioInstalled, "What %s lists is installed in %s");
TVK_RSW(rswCleanedUp, "Cleaned up: %s freed");
// Used where rswInstalledInto would hide a difference: the package came from outside the catalog
// lists, and the text says that it carries a mark for this from now on.
TVK_RSW(rswInstalledUnlisted, "%s installed into %s. It is marked unlisted.");
TVK_RSW(rswLogSaved, "The site saved the log.");
TVK_RSW(rswLogSent, "Log sent, thank you.");
TVK_RSW(rswCountAsk, "Count this install for the package's popularity? Nothing about you is sent or kept.");
TVK_RSW(rswCountYes, "Yes, count installs");
TVK_RSW(rswNo, "No");
TVK_RSW(rswRemoveAgain, "Remove again");
TVK_RSW(rswClose, "Close");
TVK_RSW(rswUpdatesOne, "1 package can be updated.");
TVK_RSW(rswUpdatesMany, "%d packages can be updated.");
TVK_RSW(rswUpdateAll, "Update all");
TVK_RSW(rswCommandsTitle, "Run what the package files name?");
TVK_RSW(rswCommandsIntro, "Compiling runs what these package files name:");
// Heads entries that are listed for information and that the answer does not cover, in contrast to
// those under rswCommandsIntro, for which the user gives or refuses leave.
TVK_RSW(rswCommandsShown, "%s, %s (shown, not asked about):");
// Names three separate things: build commands, a compiler program and build macros. The first two
// run as programs with the user's rights, while macros can change the compiler's options. A
// shorter wording that loses one of them would ask for consent to something the user was not told
// about.
TVK_RSW(rswCommandsWarning, "A build command and a compiler program run with your rights. Build macros can add any compiler option. Allow them only if you trust these packages.");
TVK_RSW(rswCommandsYes, "Run them and compile");
TVK_RSW(rswCancel, "Cancel");
TVK_RSW(rswSourcesTitle, "Also fetch these?");
TVK_RSW(rswSourcesIntro, "This install also fetches:");
TVK_RSW(rswSourcesOn, "%s on %s");
TVK_RSW(rswSourcesWarning, "Fetch them only if you trust where they come from.");
TVK_RSW(rswSourcesYes, "Fetch and install");
TVK_RSW(rswReplaceTitle, "Replace a package of your own?");
// The colon at the end leads on to the folder shown below it. The order is installation, package,
// version; rswReplaceQuestion starts with the package and its version and has the source last, so
// the two need different arguments.
TVK_RSW(rswReplaceIntro, "%s already links %s %s from a folder of your own:");
TVK_RSW(rswReplaceQuestion, "Link the catalog's %s %s (from %s) instead?");
// Quotes the caption in rswKeepMine, so the two must change together. It also says that keeping
// the link does not stop the install: the rest goes on and uses the user's copy to meet its needs.
TVK_RSW(rswReplaceKeepNote, "\"Keep mine\" leaves your link as it is, and the rest of this install uses your copy.");
TVK_RSW(rswReplaceYes, "Use the catalog's copy");
TVK_RSW(rswKeepMine, "Keep mine");
// The Step texts describe a job as a full sentence with a full stop, while the matching notices,
// such as rswInstalledIde, tell the result and have none. Both take the package first and the
// installation second.
TVK_RSW(rswInstallIdeStep, "Install %s into the IDE of %s.");
TVK_RSW(rswInstallCompileStep, "Install and compile %s in %s.");
TVK_RSW(rswInstallStep, "Install %s into %s.");
TVK_RSW(rswCompilerPathsStep, "Add %s to the compiler paths of %s.");
TVK_RSW(rswRemoveStep, "Remove %s from %s.");
TVK_RSW(rswUpdateAllStep, "Update every package that has a newer release.");

// ---- worker ------------------------------------------------------------------
TVK_RSW(rswUnexpectedFailure, "The step failed in an unexpected way.");
TVK_RSW(rswErrorLine, "Error: %s");

// ---- report table and the choice of package files ----------------------------
TVK_RSW(rswPackagesCaption, "Package files found");
TVK_RSW(rswPackagesIntro, "This source holds several package files. Tick the ones to install.");
TVK_RSW(rswPackagesColumn, "Package file");
TVK_RSW(rswPackagesNote, "No catalog has checked them.");
TVK_RSW(rswPackagesAction, "Install these");

// ---- installations ---------------------------------------------------------------
TVK_RSW(rswUsedBy, "used by %s");
TVK_RSW(rswCompilerOnlyItem, "%s, compiler only");
TVK_RSW(rswTargetAndName, "%s \u00B7 %s");
TVK_RSW(rswAddBuildItem, "Add a Lazarus build...");
TVK_RSW(rswAddIniItem, "Add from an fpcupdeluxe.ini...");
TVK_RSW(rswRescanItem, "Rescan this computer");
TVK_RSW(rswManageItem, "Manage installations...");
TVK_RSW(rswFromItem, "Install from a file, folder or address...");
TVK_RSW(rswCompilerOnlyName, "Compiler only");
// Sets the limit for what the list of installations may do: adding or removing an entry changes
// the list alone. rswRemovedBuild repeats this for a single entry by saying that its folders are
// kept.
TVK_RSW(rswBuildsListNote, "Only this list changes here. Nothing in a Lazarus folder is touched.");
TVK_RSW(rswBuildsNoneFound, "Nothing was found. Add a Lazarus build by its folder or from an fpcupdeluxe.ini.");
TVK_RSW(rswChooseLazarusFolder, "Choose the Lazarus folder");
TVK_RSW(rswChooseConfigFolder, "Choose the config folder of this build");
TVK_RSW(rswIniDialogTitle, "Choose an fpcupdeluxe.ini");
// Pairs of label and pattern, with "|" between all the parts: the exact file name, then *.ini,
// then *. A translation may change the labels "Settings files" and "All files" but has to leave
// the patterns and the number of bars as they are, or labels and patterns no longer pair up.
TVK_RSW(rswIniDialogFilter, "fpcupdeluxe.ini|fpcupdeluxe.ini|Settings files|*.ini|All files|*");
TVK_RSW(rswAddBuildStep, "Add the build in %s.");
TVK_RSW(rswAddIniStep, "Add the build that %s names.");
// Covers a name that matches nothing among the builds added by hand. Builds found by a scan are
// not meant, so the text says "added by hand" and does not claim that no such build exists.
TVK_RSW(rswNoHandBuild, "No build added by hand has the name %s");
TVK_RSW(rswRemovedBuild, "Removed \"%s\" from the list. Its folders are kept.");
TVK_RSW(rswWithdrawnForBuild, "The question that was waiting was withdrawn: another installation was chosen. Press the button again to ask it anew.");

// ---- window chrome and the About box ---------------------------------------------
TVK_RSW(rswAboutItem, "About %s");
TVK_RSW(rswProjectLinkHint, "Opens the source code and the releases in your browser.");
TVK_RSW(rswIssuesLinkCaption, "Report a fault or ask for a feature");
TVK_RSW(rswIssuesLinkHint, "Opens %s in your browser.");
TVK_RSW(rswNoBrowser, "Could not open a browser. The page is at %s");
TVK_RSW(rswLookLight, "Colors: light");
TVK_RSW(rswLookDark, "Colors: dark");
TVK_RSW(rswLookAuto, "Colors: auto");
TVK_RSW(rswLookHint, "Light or dark colors, or the ones your system has (auto). Click to change.");
// Explains the three states by quoting their captions, so it has to follow any change to those. It
// keeps "tested", which is about building, apart from "reviewed", which is about the site having
// looked at the package. "Not tested" is no verdict: the package may still build.
// rswUnreviewedHelpHint is the counterpart, and each points to the other by its place above or
// below the list.
TVK_RSW(rswTestedHelpHint, "\"Works with yours\" means someone reported that the package built with the same Lazarus and FPC versions as the installation you chose. \"Fails with yours\" means a build was reported to fail there. \"Not tested with yours\" means nobody has reported either yet, so the package may still build. This is about building. Whether the site has looked at a package is \"reviewed\": see the ? under the list.");
TVK_RSW(rswUnreviewedHelpHint, "\"Reviewed\" means the catalog site's staff looked at the package before offering it. A package that is \"not reviewed\" is listed by the site, and nobody there has checked it yet. This is not about building. Whether a package builds with your Lazarus is \"tested\": see the ? above the list.");

// ---- catalog list and its rows -------------------------------------------------
TVK_RSW(rswTimingCatalogRead, "Timing: catalog of %d entries read in %d ms");
// Four integers in a row: entries chosen, entries in total, time to choose and time to show. With
// 12, 300, 4 and 9 it reads "12 of 300 entries chosen in 4 ms, list shown in 9 ms". The compiler
// cannot notice a swap.
TVK_RSW(rswTimingFilter, "Timing: %d of %d entries chosen in %d ms, list shown in %d ms");
TVK_RSW(rswLoadSiteError, "Error: %s: %s");
TVK_RSW(rswAllCategories, "All categories");
TVK_RSW(rswCategoryOther, "Other");
TVK_RSW(rswSearchHint, "Search packages");
TVK_RSW(rswUnitHint, "A unit name, such as BGRABitmap");
TVK_RSW(rswAddNamedSite, "Add the %s catalog");
// The texts from here to rswListEmptyUnreviewed explain an empty list, each for its own cause and
// mostly with its own way out. The cause has to be settled first: telling a user without any site
// to clear the search, or one whose packages all wait for review to choose another view, would
// lead nowhere.
TVK_RSW(rswNoSiteYet, "Add a catalog site to see the packages it lists.");
TVK_RSW(rswNothingReviewed, "The site has not reviewed any package yet.");
// Keeps a catalog that was not read apart from one that was read and has nothing to show, since
// just the first is helped by a refresh.
TVK_RSW(rswNotReadYet, "The catalog has not been read yet. Refresh reads it again.");
TVK_RSW(rswAskingUnits, "Asking the sites which packages have this unit.");
TVK_RSW(rswNoSuchUnit, "No listed package has a unit of that name. Unit names are matched as the site knows them.");
// Quotes the caption in rswAllCategories as the way out, so both must be changed together. "Left
// by the choices above" matters: the category may well have packages that the search or the view
// has filtered out.
TVK_RSW(rswNoneInCategory, "No package of the category %s is left by the choices above. Choose \"All categories\" to see the others.");
TVK_RSW(rswNoMatchInView, "No package in this view matches the search. Choose \"All\" above to search every package.");
TVK_RSW(rswNoMatch, "No package matches the search.");
TVK_RSW(rswAllWaitForReview, "Every package here is waiting for review. Check the box below to list them.");
TVK_RSW(rswNoneInView, "No package in this view. Choose \"All\" above.");
TVK_RSW(rswListEmptyUnreviewed, "This site has not reviewed any package yet, so the list is empty. Check \"Show packages not reviewed yet\" below to list every package it has read and tested.");
TVK_RSW(rswPackagesOne, "1 package");
TVK_RSW(rswPackagesMany, "%d packages");
TVK_RSW(rswShownOfTotal, "%d of %d");
// Opens a list of reasons and names, hence the colon. rswLeftOutAgainOne and its Many text serve a
// repeated reading with the same result: they say "as before" and end with a full stop, so the log
// does not fill with the same names.
TVK_RSW(rswLeftOutOne, "Left out 1 entry that cannot be installed from here:");
TVK_RSW(rswLeftOutMany, "Left out %d entries that cannot be installed from here:");
TVK_RSW(rswLeftOutAgainOne, "Left out 1 entry that cannot be installed from here, as before.");
TVK_RSW(rswLeftOutAgainMany, "Left out %d entries that cannot be installed from here, as before.");
// Shortens a long list of names: "A, B" and 10 give "A, B and 10 more". The number is what remains
// after the names shown, so here 12 entries were left out and not 10.
TVK_RSW(rswLeftOutNames, "%s and %d more");
// The reason, the number of entries it covers and their names. The number counts the whole group,
// including names cut short: "no source", 12 and "A, B and 10 more" give "no source (12): A, B and
// 10 more." The full stop is part of this text, so the names must come without one.
TVK_RSW(rswLeftOutGroup, "%s (%d): %s.");
TVK_RSW(rswRowStarsOne, "1 star");
TVK_RSW(rswRowStarsMany, "%d stars");
TVK_RSW(rswRowRating, "★ %s");
TVK_RSW(rswRowOwner, "by %s");
TVK_RSW(rswRowHasUnit, "has unit %s");
TVK_RSW(rswPillWithdrawn, "withdrawn");
TVK_RSW(rswPillWorks, "works with yours");
TVK_RSW(rswPillFails, "fails with yours");
TVK_RSW(rswPillNotTested, "not tested with yours");
TVK_RSW(rswPillBuildsOne, "builds on 1 setup");
TVK_RSW(rswPillBuildsMany, "builds on %d setups");
// The short form of rswPillBuildsMany for a narrow row: it takes the same number and drops the
// word "setups", so one can replace the other without other changes. rswPillProgramsShort stands
// in the same way for rswPillPrograms.
TVK_RSW(rswPillBuildsShort, "builds on %d");
TVK_RSW(rswPillFailsOn, "fails on %d");
TVK_RSW(rswPillNotReviewed, "not reviewed");
TVK_RSW(rswPillPrograms, "contains programs");
TVK_RSW(rswPillProgramsShort, "programs");

// ---- catalog sites dialog and site actions -------------------------------------
TVK_RSW(rswSiteKeyKept, "Signing key: %s. Every index of this site is checked against it.");
TVK_RSW(rswSiteKeyCompare, "Signing key: %s. Compare it with the one the site publishes. It is kept when you press OK, and every index of this site is checked against it.");
// Without a key the index cannot be checked, so it is left unused until the site serves one.
// rswSiteNoKeyYet says the same for a site that has had no key so far, while this text is for a
// key that is to be asked for anew.
TVK_RSW(rswSiteKeyAskedAgain, "The key is asked for again at the next refresh. Until the site serves one, its index is not used.");
TVK_RSW(rswSiteNoKeyYet, "No signing key is kept for this site yet. It is fetched and kept at the next refresh; until then its index is not used.");
TVK_RSW(rswSiteAskingKey, "Asking %s for its signing key...");
// Matches what StopFetch promises in the sites dialog: giving up the wait means that the site is
// not added, and an answer that still arrives is dropped. So the user has to press Add again and
// cannot expect the site to appear later.
TVK_RSW(rswSiteKeyStopped, "The request for the signing key of %s was stopped, so the site was not added. Press Add to ask again.");
TVK_RSW(rswSiteStopButton, "Stop");
// The milder of two warnings about a site without https. rswSiteNotHttps goes further and says
// what can happen on the way and that no token is stored, which is the rule rswSiteTokenNotHttps
// reports when a token is present all the same.
TVK_RSW(rswSiteNotHttpsPrivate, "This site is not https. Use it for testing only.");
TVK_RSW(rswSiteNotHttps, "This site is not https: what it offers can be changed on the way. No token is stored for it.");
TVK_RSW(rswSiteAuthorsFirst, "Add a catalog site first. Its directions for authors open from here.");
TVK_RSW(rswSiteNoBrowser, "Could not open a browser. The page is at %s");
// Names the kind of character and not the token's content, so that the message does not repeat a
// secret on the screen or in a log.
TVK_RSW(rswSiteTokenBadByte, "The token holds a space or control character");
TVK_RSW(rswSiteTokenNotHttps, "A token is stored only for an https site. Clear this token.");
TVK_RSW(rswCheckSetup, "Check the setup.");
TVK_RSW(rswAddedSite, "Added the catalog site %s.");
TVK_RSW(rswAddCatalogButton, "Add the %s catalog");

// ---- entry detail pane ---------------------------------------------------------
TVK_RSW(rswDetailEmpty, "Select a package on the left to see what it is, what it needs, its README and who has built it.");
TVK_RSW(rswVersionsCaption, "Other versions...");
TVK_RSW(rswVersionsHint, "The other releases of this package its site knows. One of them can be installed.");
TVK_RSW(rswAddPortfolioCaption, "Add to a portfolio file...");
TVK_RSW(rswAddPortfolioHint, "A portfolio is a list of installed packages with their exact versions, in a file that sets up another Lazarus, machine or teammate the same way. This adds this package to one.");
TVK_RSW(rswAskCaption, "Ask on the site");
TVK_RSW(rswAskHint, "Asking for a package to be offered happens on the catalog site. This opens the package's page there.");
TVK_RSW(rswRateCaption, "Rate it on the site");
TVK_RSW(rswRateHint, "Rating happens on the catalog site. This opens the package's page there in your browser.");
TVK_RSW(rswPageCaption, "Open its page");
TVK_RSW(rswPageHint, "Opens this package's page on the catalog site in your browser.");
// Goes with rswAskAgain: a choice of project is kept for one package in one installation, and
// dropping it installs nothing. The effect comes with the next install, which puts the question
// again.
TVK_RSW(rswChoiceForgotten, "The project chosen for %s in %s is forgotten. The next install asks again.");

// ---- About card and package boxes ----------------------------------------------
TVK_RSW(rswYoursFpc, "your FPC %s");
TVK_RSW(rswYoursCompiler, "your compiler");
TVK_RSW(rswYoursLazarusFpc, "your Lazarus %s and FPC %s");
TVK_RSW(rswYoursLazarus, "your Lazarus %s");
TVK_RSW(rswYoursNamed, "your %s");
TVK_RSW(rswPillWorks, "works with yours");
TVK_RSW(rswBuildsWith, "Builds with %s");
TVK_RSW(rswReportOne, "1 report");
TVK_RSW(rswReportMany, "%d reports");
TVK_RSW(rswFailedCount, "%d failed");
// Tells that the counts beside it rest on a looser match: just the first two parts of a version
// were compared, so 1.2.0 and 1.2.3 count as the same. rswTestedLoose explains this in full above
// the table of reports.
TVK_RSW(rswCountedLoose, "counted by major.minor");
TVK_RSW(rswPillFails, "fails with yours");
TVK_RSW(rswFailsWith, "Fails with %s: see Tested with");
TVK_RSW(rswPillNotTested, "not tested with yours");
TVK_RSW(rswNotTestedWith, "Not tested with %s yet");
TVK_RSW(rswPillNoInstallation, "no installation chosen");
TVK_RSW(rswChooseInstallation, "Choose where to install to see whether it builds with yours.");
TVK_RSW(rswPillApplication, "application");
TVK_RSW(rswApplicationText, "The site counts this project as an application. Its package files are mostly copies of other projects'.");
TVK_RSW(rswPillNotReviewed, "not reviewed");
TVK_RSW(rswNotReviewedText, "The site lists this package and has not looked at it yet.");
TVK_RSW(rswRequestOne, "1 member asked for this to be offered.");
TVK_RSW(rswRequestMany, "%d members asked for this to be offered.");
TVK_RSW(rswHideList, "Hide the list");
TVK_RSW(rswShowList, "Show the list");
// Covers a gap between the count and the names the site gives: with 10 program files and 6 names,
// 4 goes in here, so that the list does not look complete.
TVK_RSW(rswMorePrograms, "and %d more the site does not name");
TVK_RSW(rswSameNameOne, "1 other project has the same name.");
TVK_RSW(rswSameNameMany, "%d other projects have the same name.");
TVK_RSW(rswPillWithdrawn, "withdrawn");
// The withdrawal texts split in two ways: with or without a reason from the site, and the release
// offered or the one installed. The reason ends the sentence here, so it has to bring its own full
// stop. Just rswWithdrew adds that the release cannot be installed; the texts about an installed
// one do not say that it was removed.
TVK_RSW(rswWithdrewNote, "The site withdrew this release: %s");
TVK_RSW(rswWithdrew, "The site withdrew this release. It cannot be installed.");
TVK_RSW(rswInstalledWithdrawnNote, "The release you have installed was withdrawn by the site: %s");
TVK_RSW(rswInstalledWithdrawn, "The release you have installed was withdrawn by the site.");
TVK_RSW(rswInstalledIn, "Installed in %s");
TVK_RSW(rswEarlierRelease, "An earlier release, commit %s");
TVK_RSW(rswThisRelease, "This release");
TVK_RSW(rswPillInstalled, "installed");
TVK_RSW(rswInstalledEarlier, "Installed in %s \u00B7 an earlier release, commit %s");
TVK_RSW(rswInstalledThis, "Installed in %s \u00B7 this release");
TVK_RSW(rswNoTag, "no tag");
TVK_RSW(rswCommitText, "commit %s");
TVK_RSW(rswReleaseLabel, "Release");
TVK_RSW(rswDownloadLabel, "Download");
TVK_RSW(rswLicenseLabel, "License");
TVK_RSW(rswCategoryLabel, "Category");
TVK_RSW(rswCategoriesLabel, "Categories");
TVK_RSW(rswSiteLabel, "Site");
TVK_RSW(rswRatingLabel, "Rating");
TVK_RSW(rswChecksumVerified, "checksum verified on download");
TVK_RSW(rswPackageHeading, "Package");
TVK_RSW(rswPackagesCount, "%d packages");
TVK_RSW(rswPackagesHeading, "Packages");
TVK_RSW(rswNoPackageFile, "This entry has no package file to install.");
// Until the download the commands in the package files are not known, so nothing can be said about
// them beforehand. The text promises the order that matters: read after the download, but before
// anything is compiled.
TVK_RSW(rswReadForCommands, "Package files are read for build commands after the download, before anything is compiled.");
TVK_RSW(rswPlanFetchesAlso, "Installing also fetches %s, which is %s. You are asked first.");
TVK_RSW(rswPlanReplacesLink, "%s already links %s %s from a folder of your own: %s. An install asks first whether the catalog's copy takes its place.");
// Takes the package, the number of projects, the project offered first and the installation the
// answer is kept for. rswPlanAskNoHome has the same four in the same order and of the same types;
// just the reason for asking differs.
TVK_RSW(rswPlanAskUnreviewed, "%s is carried only by projects the site has not reviewed (%d). An install asks which one to take, with %s first, and keeps the answer for %s.");
TVK_RSW(rswPlanAskNoHome, "The site names no home for %s here, and %d projects carry it. An install asks which one to take, with %s first, and keeps the answer for %s.");
TVK_RSW(rswPlanSavedReviewed, "%s comes from %s, reviewed, as you chose before.");
TVK_RSW(rswPlanSavedUnreviewed, "%s comes from %s, not reviewed yet, as you chose before.");
TVK_RSW(rswPlanNamedReviewed, "%s comes from %s, reviewed, as you named it.");
TVK_RSW(rswPlanNamedUnreviewed, "%s comes from %s, not reviewed yet, as you named it.");
// The last %s is a clause that follows "because" and is closed by the full stop here, so it must
// start in lower case and end without one. The Plan texts before it give the user's own choice as
// the reason, and the two after it give none.
TVK_RSW(rswPlanBecauseReviewed, "%s comes from %s, reviewed, because %s.");
TVK_RSW(rswPlanBecauseUnreviewed, "%s comes from %s, not reviewed yet, because %s.");
TVK_RSW(rswPlanReviewed, "%s comes from %s, reviewed.");
TVK_RSW(rswPlanUnreviewed, "%s comes from %s, not reviewed yet.");
TVK_RSW(rswCopyOne, "1 other project carries a copy.");
TVK_RSW(rswCopyMany, "%d other projects carry a copy.");
TVK_RSW(rswByAuthor, "By %s");
TVK_RSW(rswCopyHome, "A copy. The site names %s the home of this package: other packages that need it get it from there.");
TVK_RSW(rswCopyNoHome, "A copy of a package another project is the home of.");
TVK_RSW(rswRequiresNothing, "Requires nothing else.");
TVK_RSW(rswRequires, "Requires");
TVK_RSW(rswRequirementMin, "%s %s or newer");
TVK_RSW(rswInTarget, "in %s");
TVK_RSW(rswInTargetOwnFolder, "in %s, from your own folder %s");
TVK_RSW(rswMissingInCatalog, "missing: not in the catalog");
TVK_RSW(rswAskAgain, "Ask again");
TVK_RSW(rswBuildCommandsAsked, "Its package file names what runs at compile time. You are shown it again and asked first.");
TVK_RSW(rswCompilerOptions, "Its package file sets compiler options of its own: %s");
TVK_RSW(rswComesWithProject, "comes with this project");
TVK_RSW(rswFetchedFromCatalog, "will be fetched from the catalog");
TVK_RSW(rswFetchedWith, "will be fetched with %s");
// Names the project the package comes with and adds, in brackets, how many others carry a copy.
// The project itself is not in that number: 3 projects in total call for rswFetchedWithMany with
// 2.
TVK_RSW(rswFetchedWithOne, "will be fetched with %s (1 other project carries a copy)");
TVK_RSW(rswFetchedWithMany, "will be fetched with %s (%d other projects carry a copy)");
TVK_RSW(rswHowChose, "as you chose");
TVK_RSW(rswHowHome, "its home");
// This text and the ones after it down to rswHowUnreviewed pair a reason with its result: none of
// these cases is settled silently, the install asks. rswHowChose and rswHowHome are the settled
// cases and so promise no question.
TVK_RSW(rswHowHomeMissing, "a copy: its home is not in the index, so an install asks which project to take");
TVK_RSW(rswHowNoHome, "the site decided the package has no home, so an install asks which project to take");
TVK_RSW(rswHowUndecided, "its home is not decided yet, so an install asks which project to take");
TVK_RSW(rswHowApplication, "an application: an install asks which project to take");
TVK_RSW(rswHowUnreviewed, "not reviewed yet: an install asks which project to take");
TVK_RSW(rswFromOtherSite, "from another site");

// ---- package actions, hold, roll back, clean up --------------------------------
TVK_RSW(rswActTargetHint, "Choose the Lazarus build or compiler to install into. Each Lazarus and each FPC on this computer keeps its own packages.");
TVK_RSW(rswActUpdateHint, "Install the newer version of the selected package.");
TVK_RSW(rswActUpdateAllHint, "Install every newer release, in each build that uses the package. Held packages are skipped.");
TVK_RSW(rswActHoldHint, "Keep the selected package at the release it has: Update all skips it until the hold is released.");
TVK_RSW(rswActRemoveHint, "Remove the selected package's files. A link that Lazarus still holds is removed in Lazarus first.");
// States the rule for a clean up: looking comes first and removes nothing, and removal follows
// after the user agrees. rswActCleanLookStep and rswActCleanStep name these as two separate jobs
// for that reason.
TVK_RSW(rswActCleanHint, "Shows what nothing uses any more and how much space it takes. Nothing is removed before you say so.");
TVK_RSW(rswActReportHint, "A build report says whether a package compiled with your Lazarus and FPC. \"Install and compile\" keeps one. This sends the kept reports to their catalog sites, so others see what works. Nothing is sent until you press it, and it needs your token under Sites.");
TVK_RSW(rswActInstallInto, "Install into %s");
TVK_RSW(rswActAddToCompilerPaths, "Add to compiler paths of %s");
TVK_RSW(rswActChooseWhere, "Choose where to install...");
TVK_RSW(rswActPrimaryLazarusHint, "Install: download the package and tell this Lazarus where it is, with its own lazbuild. Nothing is compiled yet. Lazarus compiles it when one of your projects uses it.");
TVK_RSW(rswActPrimaryCompilerHint, "Download the package and write its unit paths to this program's own fpc-units.cfg. Your fpc.cfg is not changed.");
TVK_RSW(rswActPrimaryChooseHint, "Choose the Lazarus build or compiler that packages install into.");
TVK_RSW(rswActDesignNote, "%s has parts for the form designer: \"Install into the IDE...\" puts them on the component palette and rebuilds the IDE. The other two buttons only let your projects use its units.");
// The second %s is the caption of the install button, passed in because it changes with the
// installation, as rswActInstallInto and rswActAddToCompilerPaths show. rswActIdeNothingHint has
// the plain word "Install" written in instead.
TVK_RSW(rswActNoDesignNote, "%s has nothing for the form designer. \"%s\" is all it needs: your projects can use its units then.");
TVK_RSW(rswActCompileHint, "Install and compile: the same as Install, then this Lazarus compiles the package now, to show whether it builds with yours. Pick it to check a package before you use it. The result is kept as a build report you can send.");
TVK_RSW(rswActIdeNothingHint, "This package has nothing for the form designer, so there is nothing to put into the IDE. \"Install\" is all it needs.");
TVK_RSW(rswActIdeHint, "Install into the IDE: for packages with components for the form designer. Adds them to this Lazarus and rebuilds its IDE, which takes minutes, so they show on the component palette. You are asked first.");
TVK_RSW(rswActInstalledIn, "Installed in %s");
TVK_RSW(rswActChangeTarget, "Change  %s");
TVK_RSW(rswActInstalledTargetHint, "Each Lazarus and each FPC on this computer keeps its own packages. This switches to another one.");
TVK_RSW(rswActInstalledPackages, "Installed packages");
TVK_RSW(rswActChooseInstallation, "Choose an installation...");
TVK_RSW(rswActChooseInstallationHint, "Choose the Lazarus build or compiler whose packages to show.");
TVK_RSW(rswActReleaseHold, "Release hold");
TVK_RSW(rswActHold, "Hold");
TVK_RSW(rswActRollbackHint, "Link %s again, the release an update replaced.");
// For a button that is disabled. Rolling back links a release that is still on disk and downloads
// nothing, so without those files there is nothing to go back to. rswActRollbackHint, for the
// enabled button, can name the release.
TVK_RSW(rswActRollbackOffHint, "Link the release an update replaced again. Enabled when that release is still on disk.");
TVK_RSW(rswActSendReports, "Send build reports");
TVK_RSW(rswActSendReportsCount, "Send build reports (%d)");
TVK_RSW(rswActRebuildAdds, "This adds the design-time packages of %s to %s and rebuilds that IDE.");
TVK_RSW(rswActNotReviewedYet, "The site has not reviewed %s yet.");
TVK_RSW(rswActRebuildTakes, "The rebuild can take several minutes. Close that IDE first.");
TVK_RSW(rswActRebuildTitle, "Rebuild the Lazarus IDE?");
TVK_RSW(rswActRebuildYes, "Rebuild the IDE");
TVK_RSW(rswActProgramFilesOne, "It contains 1 program file.");
TVK_RSW(rswActProgramFilesMany, "It contains %d program files.");
TVK_RSW(rswActInstallButton, "Install");
TVK_RSW(rswActInstallAsk, "Install %s into %s?");
TVK_RSW(rswActInstallAnyway, "Install it into %s anyway?");
TVK_RSW(rswActUpdateStep, "Update %s.");
TVK_RSW(rswActRemoveAsk, "Remove %s from %s?");
TVK_RSW(rswActRemoveButton, "Remove");
TVK_RSW(rswActSendReportsStep, "Send build reports.");
// Package, release to return to, installation. rswRollBackStep for the same job has just the
// package and the installation, so its second argument is this text's third.
TVK_RSW(rswActRollbackAsk, "Roll %s back to %s in %s?");
TVK_RSW(rswActRollbackButton, "Roll back");
TVK_RSW(rswActCleanLookStep, "Look for what a clean up would remove.");
TVK_RSW(rswActNothingToClean, "Nothing to clean up.");
TVK_RSW(rswActCleanTitle, "Clean up");
// Tells what the list leaves out, so that a missing entry does not look like an oversight:
// releases a rollback may need and anything a Lazarus build links to. Adding either of them to the
// list would make this text untrue and could break a build.
TVK_RSW(rswActCleanIntro, "Nothing uses these any more. Releases kept for a rollback and anything a Lazarus build still links to are not in the list.");
TVK_RSW(rswActCleanWhat, "What");
TVK_RSW(rswActCleanSize, "Size");
TVK_RSW(rswActCleanWhere, "Where");
TVK_RSW(rswActCleanFrees, "Removing them frees %s.");
TVK_RSW(rswActCleanStep, "Clean up.");

// ---- installed tab and audit notices -------------------------------------------

// ---- Tested with and README tabs -----------------------------------------------
TVK_RSW(rswTestedNote, "Each row is a Lazarus, FPC and system on which someone compiled this package.");
TVK_RSW(rswTestedEmpty, "Nobody has reported a build of this package yet. \"Install and compile\" keeps a report that you can send.");
TVK_RSW(rswTestedLazarus, "Lazarus");
TVK_RSW(rswTestedFpc, "FPC");
TVK_RSW(rswTestedSystem, "System");
TVK_RSW(rswTestedProcessor, "Processor");
TVK_RSW(rswTestedWidgetset, "Widgetset");
TVK_RSW(rswTestedBuilt, "Built");
TVK_RSW(rswTestedFailed, "Failed");
TVK_RSW(rswTestedNoMatch, "No report matches %s yet.");
// For the case where no row fits the installation exactly but some agree in major and minor
// version, so bold means a near match here. With rswTestedExact bold means a full match, and with
// rswTestedNoMatch no bold rows are mentioned. The text must fit the way the rows were chosen.
TVK_RSW(rswTestedLoose, "No report has exactly %s. Rows in bold have the same major and minor versions.");
TVK_RSW(rswTestedExact, "Rows in bold match %s.");
TVK_RSW(rswReadmeReading, "Reading the README.");
TVK_RSW(rswReadmeNone, "The site has no README for this package.");
TVK_RSW(rswReadmeSourceFile, "The site's copy of %s from the project's repository");
TVK_RSW(rswReadmeSourceAny, "The site's copy of the project's README");
TVK_RSW(rswReadmeSourceHint, "Where the site read this README: %s");
TVK_RSW(rswReadmeNoBrowser, "Could not open a browser. The link is %s");
// The second argument is the size limit as finished text, with its unit, for instance from
// rswSizeMB. In rswPicturesTooLarge the first argument becomes the number of pictures, so the two
// texts differ in type as well as in meaning there.
TVK_RSW(rswPictureTooLarge, "The picture %s is larger than %s, so it is not shown.");
TVK_RSW(rswPicturesTooLarge, "%d pictures are larger than %s, so they are not shown.");

// ---- portfolios, releases, outside sources, setup check ------------------------

// ---- portfolio plan and save dialog --------------------------------------------

// ---- send-log dialog -----------------------------------------------------------

#undef TVK_RSW
// clang-format on
