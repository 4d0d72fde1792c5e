// The detail pane's About card: the selected entry painted and measured by
// one routine, the rectangles of its clickable parts, its scroll box and link
// buttons, and the two caches that spare a repaint the catalog's questions
// (the requirement memos) and the measuring of every package box (the
// package heights). The form design places it as the tab AboutTab; the
// window hands it where the shared facts are kept and tells it when they
// change.
#pragma once

#include <boost/json.hpp>

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdIndex.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkFont.h"

class QImage;
class QPushButton;
class QScrollArea;
class TZdwInstalledPane;

class TZdwDetailPane : public QWidget {
 public:
  explicit TZdwDetailPane(QWidget* parent = nullptr);
  ~TZdwDetailPane() override;
  TZdwDetailPane(const TZdwDetailPane&) = delete;
  TZdwDetailPane& operator=(const TZdwDetailPane&) = delete;

  // What the card shows, as the window keeps it: read at every draw, so the
  // window may replace any of it at any time; what invalidates the caches
  // it reports through CatalogChanged and ForgetAbout.
  struct TFacts {
    TCatalogEntry* const* SelectedEntry = nullptr;
    const std::unique_ptr<TCatalog>* Catalog = nullptr;
    // The selected installation's inventory, default widget set and saved
    // provider choices.
    const TKnownPackageList* Inventory = nullptr;
    const std::string* Widgetset = nullptr;
    const std::unique_ptr<pas::StringList>* ProviderChoices = nullptr;
    const int32_t* SiteCount = nullptr;
    // Entries that share their name with another, identity=label.
    const pas::StringList* OwnerLabels = nullptr;
    // The latest install plan and the plan key it was made for.
    const std::unique_ptr<boost::json::object>* Plan = nullptr;
    const std::string* PlanFor = nullptr;
    const std::unique_ptr<boost::json::array>* Managed = nullptr;
    std::function<const QImage*()> InstalledPicture;
    const TZdwInstalledPane* Installed = nullptr;
    std::function<const TBuild*()> SelectedBuild;
    std::function<std::string(const TBuild* build)> TargetText;
    std::function<std::string()> PlanKey;
    std::function<tk::Font()> WindowFont;
    // The clicks the window acts on: an "Ask again" link (the window forgets
    // the saved choice and, when it is gone, calls ForgetAbout), a category
    // pill, a link button.
    std::function<void(const std::string& package)> ForgetChoice;
    std::function<void(const std::string& category)> ChooseCategory;
    std::function<void()> PageLinkClick;
    // The button that adds the entry to a portfolio, placed on the card.
    QPushButton* PortfolioButton = nullptr;
  };
  // Makes the paint box and the link buttons and connects them; once, after
  // the form design stands.
  void BindCard(const TFacts& facts);

  // The link buttons shown for the selected entry.
  void ShowLinks();
  // The selected entry on the card: another entry than the one shown last
  // starts at the top with its program list closed; then laid out and
  // repainted.
  void ShowCard();
  // Measures the card off-screen and sizes its page and places its buttons.
  void LayoutAbout();
  void Repaint();
  // Paints (paint true) or only measures the card at the width on the canvas
  // and returns its height; 0 without a selected entry. Every call rebuilds
  // the marks below, so after a paint they describe the screen.
  int32_t DrawAbout(tk::Canvas& canvas, int32_t width, bool paint);
  // Places the four link buttons (apply) or only counts their rows.
  int32_t PlaceLinks(int32_t width, int32_t top, bool apply);
  // What the first recorded rectangle holding the point stands for; empty
  // outside every one.
  std::string CategoryAt(int32_t x, int32_t y) const;
  std::string ForgetAt(int32_t x, int32_t y) const;
  void DetailPaintPaint(tk::Canvas& canvas);
  void DetailPaintMouseMove(tk::ShiftState shift, int32_t x, int32_t y);
  void DetailPaintMouseUp(tk::MouseButton button, tk::ShiftState shift, int32_t x, int32_t y);

  // ---- the caches' validity -------------------------------------------------
  // The installation or what it holds changed: the requirement memos and
  // the measured package heights go.
  void ForgetAbout();
  // Another catalog took the old one's place: the memos point into the old
  // one, so they go with the heights measured from them.
  void CatalogChanged();

  // ---- what the card recorded, for the window and its tests ---------------------
  // Where the last DrawAbout put the card's clickable parts and buttons.
  struct TMarks {
    std::vector<std::string> CategoryPills;  // the category of each pill, in paint order
    std::vector<tk::Rect> CategoryRects;     // and its hit rectangle
    tk::Rect ListToggleRect;                 // "Show the list"; empty when not painted
    std::vector<tk::Rect> ForgetRects;       // the "Ask again" links
    std::vector<std::string> ForgetKeys;     // and the package behind each
    int32_t ReleaseTop = 0;                  // card y of the Release fact
    int32_t LinksTop = 0;                    // card y of the row of link buttons
    bool LinksBelow = false;                 // the links go on rows of their own
  };
  const TMarks& Marks() const { return marks_; }
  const std::string& ShownIdentity() const { return shownIdentity_; }
  bool ShowProgramList() const { return showProgramList_; }
  // The archive's program files listed (the toggle's state), for the next layout.
  void SetShowProgramList(bool show) { showProgramList_ = show; }
  // The measured height of each package box of the entry they were measured for.
  const std::vector<int32_t>& PackageHeights() const { return packageHeights_; }
  size_t MemoCount() const { return memos_.count(); }
  // The table the card resolves system colours through when it mixes them;
  // the canvas it paints on should resolve them the same way.
  const tk::SystemColors& CardColors() const { return colors_; }
  tk::CustomControl* DetailPaint() const { return paint_; }
  QWidget* AskButton() const { return askButton_; }
  QWidget* RateButton() const { return rateButton_; }
  QWidget* PageButton() const { return pageButton_; }

  // The two catalog questions behind a requirement row, asked only when a
  // memo is made; empty, the engine's RequirementState and ChooseProvider
  // answer. Tests and benchmarks put counting ones in place.
  std::function<int32_t(const TCatalog& catalog, const TKnownPackageList& known,
                        const std::string& name, const std::string& min, bool compilerOnly,
                        const std::string& site)>
      RequirementStateHook;
  std::function<TCatalogPackage*(const TCatalog& catalog, const std::string& name,
                                 const std::string& min, const std::string& site,
                                 const TBuild* build, const std::string& widgetset,
                                 const pas::StringList* saved, int32_t& others, int32_t& how)>
      ChooseProviderHook;

  // One DrawAbout call: the canvas, mode and metrics its sections share.
  class TAboutCard;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Tests put recorded marks and heights in place as a paint would.
  friend struct TZdwDetailPaneProbe;

  // What a requirement row knows of its requirement in the selected
  // installation: asked of the catalog once, then painted from here.
  struct TRequirementMemo {
    // In the order of the engine's RequirementState answers.
    enum class TState : uint8_t { Present, ProviderExists, Missing };
    TState State = TState::Present;
    bool Resolved = false;                // the provider fields are computed
    TCatalogPackage* Provider = nullptr;  // the package an install would fetch, owned by Catalog
    int32_t Others = 0;                   // other projects that carry a copy
    int32_t How = 0;                      // why it was chosen, as ChooseProvider says
  };
  // Memos sorted by their key (lower-case name|minimum|site|compiler-only),
  // owned here. The key leaves the installation out: ForgetAbout empties the
  // memos whenever the installation or what it holds changes, and
  // CatalogChanged when the catalog they point into goes.
  class TRequirementMemos {
   public:
    TRequirementMemo* Find(const std::string& key);
    TRequirementMemo& Add(const std::string& key, const TRequirementMemo& memo);
    void clear() { items_.clear(); }
    size_t count() const { return items_.size(); }

   private:
    std::vector<std::pair<std::string, std::unique_ptr<TRequirementMemo>>> items_;
  };

  // ---- the facts, as the card reads them ---------------------------------------
  const TCatalogEntry* SelectedEntry() const { return *facts_.SelectedEntry; }
  const TBuild* SelectedBuild() const { return facts_.SelectedBuild(); }
  const TCatalog* Catalog() const { return facts_.Catalog->get(); }
  const TKnownPackageList& Inventory() const { return *facts_.Inventory; }
  const std::string& Widgetset() const { return *facts_.Widgetset; }
  const pas::StringList* ProviderChoices() const { return facts_.ProviderChoices->get(); }
  int32_t SiteCount() const { return *facts_.SiteCount; }
  const pas::StringList& OwnerLabels() const { return *facts_.OwnerLabels; }
  const boost::json::object* Plan() const { return facts_.Plan->get(); }
  const std::string& PlanFor() const { return *facts_.PlanFor; }
  const boost::json::array* Managed() const { return facts_.Managed->get(); }
  const QImage* InstalledPicture() const { return facts_.InstalledPicture(); }
  const TZdwInstalledPane& Installed() const { return *facts_.Installed; }
  std::string TargetText(const TBuild* build) const { return facts_.TargetText(build); }
  std::string PlanKey() const { return facts_.PlanKey(); }
  tk::Font WindowFont() const { return facts_.WindowFont(); }

  TFacts facts_;
  QScrollArea* box_ = nullptr;
  QWidget* page_ = nullptr;
  QPushButton* versions_ = nullptr;
  tk::CustomControl* paint_ = nullptr;
  QWidget* askButton_ = nullptr;
  QWidget* rateButton_ = nullptr;
  QWidget* pageButton_ = nullptr;
  TMarks marks_;
  std::string shownIdentity_;  // the entry the card last showed
  bool showProgramList_ = false;
  // Filled by the measure pass of a layout and read by the paints after it:
  // good for the entry named beside them until ForgetAbout.
  std::vector<int32_t> packageHeights_;
  std::string heightsFor_;
  TRequirementMemos memos_;
  tk::SystemColors colors_;
  bool layingAbout_ = false;
};
