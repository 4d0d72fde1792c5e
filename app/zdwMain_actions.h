// The main window's actions: the catalog sites, the installations (the
// target menu and its dialogs) and installing from an outside source. Their
// buttons and menu items are spread over the window, so the actions are no
// pane of their own: the window hands them the controls they drive and where
// its shared facts (installations, sites, the worker) are kept, and they
// start their jobs through it.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/zdwWorker.h"
#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "platform/tkFileDialog.h"

class QAbstractButton;
class QCheckBox;
class QWidget;
class TZdwBuildsForm;
class TZdwNotices;
namespace tk {
class PopupMenu;
}

class TZdwActions {
 public:
  // The window's controls the actions drive.
  struct TPlaces {
    QWidget* Window = nullptr;  // owns the dialogs
    QAbstractButton* SitesButton = nullptr;
    QAbstractButton* AnotherSiteButton = nullptr;
    QAbstractButton* AddSiteButton = nullptr;
    QAbstractButton* ShowAllButton = nullptr;
    QAbstractButton* RefreshButton = nullptr;
    QCheckBox* UnreviewedCheck = nullptr;
    // The two buttons that open the target menu.
    QAbstractButton* TargetButton = nullptr;
    QAbstractButton* InstalledTarget = nullptr;
  };
  // The window's facts, read when an action runs, and what the actions have
  // the window do.
  struct TFacts {
    const TBuildList* Builds = nullptr;
    const int32_t* BuildIndex = nullptr;
    const int32_t* SiteCount = nullptr;
    // Raised while the window sets its filters itself.
    bool* SettingFilters = nullptr;
    const std::unique_ptr<TZdwWorker>* Worker = nullptr;
    TZdwNotices* Notices = nullptr;
    std::function<bool()> Busy;
    // Not busy and not closing.
    std::function<bool()> Idle;
    std::function<const TBuild*()> SelectedBuild;
    std::function<std::string(const TBuild* build)> TargetText;
    std::function<std::unique_ptr<TZdwJob>(TJobKind kind)> NewJob;
    std::function<void(std::unique_ptr<TZdwJob> job)> Start;
    std::function<void(TLogKind kind, const std::string& text)> Log;
    std::function<void()> LoadCatalog;
    std::function<void()> ApplyFilter;
    // Switches to the installation of the index, its versions learnt anew.
    std::function<void(int32_t index)> ChooseBuild;
  };
  // Connects the controls; once, after the form design stands.
  TZdwActions(const TPlaces& places, const TFacts& facts);
  ~TZdwActions();
  TZdwActions(const TZdwActions&) = delete;
  TZdwActions& operator=(const TZdwActions&) = delete;

  // ---- catalog sites ------------------------------------------------------------
  void RefreshClick();
  void SitesClick();
  // Whether any configured site lists its unreviewed packages too; hasSites
  // tells whether any site is configured at all.
  bool AnySiteWantsAll(bool& hasSites) const;
  void AddDefaultSiteClick();

  // ---- installations --------------------------------------------------------------
  // The target menu, made anew for the installations the window knows.
  void BuildInstallationsMenu();
  // Opens the target menu under the sender.
  void TargetClick(QWidget* sender);
  void TargetItemClick(int32_t tag);
  void RescanClick();
  void AddBuildClick();
  void AddIniClick();
  void ManageClick();
  void RemoveBuildClick(const TBuild* build);
  // The Installations dialog, while open, shows the list and the busy state
  // anew.
  void ShowBuildsDialog();
  // The choice of package files the worker asks for.
  bool ChoosePackages(pas::StringList& names);
  // Installing from a file, folder or address.
  void FromClick();

 private:
  // Tests read the menu and the dialogs' state as the window left them.
  friend struct TZdwActionsProbe;

  void UnreviewedChange();
  void ShowAllClick();

  const TBuild* SelectedBuild() const { return facts_.SelectedBuild(); }
  bool Busy() const { return facts_.Busy(); }
  std::unique_ptr<TZdwJob> NewJob(TJobKind kind) const { return facts_.NewJob(kind); }
  template <typename Request>
  std::unique_ptr<TZdwJob> NewJob(Request request) const {
    std::unique_ptr<TZdwJob> job = NewJob(Request::kKind);
    job->Asked<Request>() = std::move(request);
    return job;
  }
  void Start(std::unique_ptr<TZdwJob> job) { facts_.Start(std::move(job)); }
  void Log(TLogKind kind, const std::string& text) const { facts_.Log(kind, text); }

  TPlaces places_;
  TFacts facts_;
  // The context of the connections: they go with the actions.
  QObject context_;
  std::unique_ptr<tk::PopupMenu> targetMenu_;
  TZdwBuildsForm* buildsForm_ = nullptr;
  tk::FileDialogRequest iniDialog_;
};
