// The Installed tab: each row with its release, folder and pills, the note
// of what can be updated, the empty texts and the tab caption, and the
// notices of withdrawn releases and of packages a site no longer offers,
// the latter told once per set across runs of the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "engine/zdBuilds.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"
#include "platform/tkPropStorage.h"
#include "platform/tkScale.h"

namespace tvk_test {
namespace {

namespace json = boost::json;

const tk::SystemColors kRowColors;

json::object ManagedRow(const std::string& name) {
  return json::object{{"name", name},
                      {"version", "1.0"},
                      {"tag", "v1.0"},
                      {"commit", "0123456789abcdef0123"},
                      {"folder", "/store/" + name},
                      {"site", "https://site.example"},
                      {"key", "owner/" + name},
                      {"manifest", "m-" + name}};
}

json::object OutdatedOf(const std::string& name, const std::string& installed,
                        const std::string& latest, bool held = false) {
  return json::object{{"manifest", "m-" + name},
                      {"name", name},
                      {"installed_tag", installed},
                      {"latest_tag", latest},
                      {"held", held}};
}

class InstalledRows : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    MakeForm();
    GiveBuilds();
  }

  void SetRows(std::initializer_list<json::object> rows,
               std::initializer_list<json::object> outdated = {}) {
    form_->Managed = std::make_unique<json::array>();
    for (const json::object& row : rows) form_->Managed->push_back(row);
    form_->Outdated = std::make_unique<json::array>();
    for (const json::object& row : outdated) form_->Outdated->push_back(row);
  }

  void InIde(const std::string& name) {
    auto package = std::make_unique<TKnownPackage>();
    package->Name = name;
    package->InIDE = true;
    form_->Inventory.push_back(std::move(package));
  }

  // The texts drawn for a row, in order.
  std::vector<std::string> Drawn(int32_t index, int32_t width, bool selected = false) {
    canvas_.Ops.clear();
    form_->Installed().InstalledListDrawItem(canvas_, index, {0, 0, width, 76},
                                             selected ? tk::OwnerDrawState{tk::odSelected} : 0,
                                             kRowColors);
    std::vector<std::string> texts;
    for (const tk::CanvasOp& op : canvas_.Ops)
      if (op.Op == tk::CanvasOp::opTextOut) texts.push_back(op.Text);
    return texts;
  }
  const tk::CanvasOp* TextOp(const std::string& text) const {
    for (const tk::CanvasOp& op : canvas_.Ops)
      if (op.Op == tk::CanvasOp::opTextOut && op.Text == text) return &op;
    return nullptr;
  }
  int Count(tk::CanvasOp::Kind kind) const {
    return static_cast<int>(
        std::count_if(canvas_.Ops.begin(), canvas_.Ops.end(),
                      [kind](const tk::CanvasOp& op) { return op.Op == kind; }));
  }

  void SetAudit(std::initializer_list<json::object> rows) {
    form_->Audit = std::make_unique<json::array>();
    for (const json::object& row : rows) form_->Audit->push_back(row);
  }
  static json::object Withdrawn(const std::string& name, const std::string& note) {
    return {{"kind", "withdrawn"},   {"name", name}, {"key", "owner/" + name},
            {"commit", "c-" + name}, {"note", note}, {"site", "https://site.example"}};
  }
  static json::object Gone(const std::string& name) {
    return {{"kind", "removed"},
            {"name", name},
            {"key", "owner/" + name},
            {"commit", "c-" + name},
            {"site", "https://site.example"}};
  }

  tk::FixedMeasurer measurer_;
  tk::RecordingCanvas canvas_{measurer_};
};

TEST_F(InstalledRows, RowsShowEveryPillInOrder) {
  json::object all = ManagedRow("indy");
  for (const char* flag : {"withdrawn", "removed", "held", "unlisted"}) all[flag] = true;
  all["rollback_tag"] = "v0.9";
  json::object plain = ManagedRow("synapse");
  plain["tag"] = "";
  plain["commit"] = "abc12";  // shorter than 12: shown whole
  plain["version"] = "";
  // Linked into the installation, but its compile failed or never ended.
  json::object linkedOnly = ManagedRow("lnet");
  linkedOnly["not_compiled"] = true;
  SetRows({all, plain, linkedOnly},
          {OutdatedOf("indy", "v1.0", "v1.3"), OutdatedOf("synapse", "", "")});
  InIde("INDY");  // case is ignored

  EXPECT_EQ(Drawn(0, 1400),
            (std::vector<std::string>{"v1.0 \u00B7 0123456789ab", "indy", "1.0", "/store/indy",
                                      "withdrawn", "no longer on the site", "held", "in the IDE",
                                      "unlisted", "v1.3 available", "can roll back to v0.9"}));
  EXPECT_EQ(Count(tk::CanvasOp::opRoundRect), 7);
  // The release stands at the right edge, less the padding; the pills in
  // the small font on the third line, each a capsule of its own height.
  const int32_t pad = tk::Scale96ToFont(12);
  const tk::CanvasOp* release = TextOp("v1.0 \u00B7 0123456789ab");
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->R.Left + measurer_.TextWidth(release->OpFont, release->Text), 1400 - pad);
  EXPECT_EQ(TextOp("indy")->OpFont.Style, tk::fsBold);
  EXPECT_EQ(TextOp("held")->OpFont.Height(), -tk::Scale96ToFont(11));
  for (const tk::CanvasOp& op : canvas_.Ops)
    if (op.Op == tk::CanvasOp::opRoundRect) {
      EXPECT_EQ(op.RX, op.R.Height());
    }
  // Tints: red, amber, the highlight, green, each mixed into the window.
  const auto pillBrush = [&](size_t nth) {
    size_t seen = 0;
    for (const tk::CanvasOp& op : canvas_.Ops)
      if (op.Op == tk::CanvasOp::opRoundRect && seen++ == nth) return op.OpBrush.BrushColor;
    return tk::Color{};
  };
  const tk::Color window = tk::systemColor(tk::scWindow);
  EXPECT_EQ(pillBrush(0), zdw::Mix(window, tk::rgb(218, 54, 51), 0.16, kRowColors));
  EXPECT_EQ(pillBrush(2), zdw::Mix(window, tk::rgb(210, 140, 20), 0.16, kRowColors));
  EXPECT_EQ(pillBrush(3), zdw::Mix(window, tk::systemColor(tk::scHighlight), 0.16, kRowColors));
  EXPECT_EQ(pillBrush(5), zdw::Mix(window, tk::rgb(46, 160, 67), 0.16, kRowColors));
  // An unselected row ends in a hairline; the ground is the window's.
  EXPECT_EQ(canvas_.Ops.front().OpBrush.BrushColor, window);
  EXPECT_EQ(Count(tk::CanvasOp::opLine), 1);

  EXPECT_EQ(Drawn(1, 1400), (std::vector<std::string>{"abc12", "synapse", "/store/synapse",
                                                      "newer release available"}));
  EXPECT_EQ(Drawn(2, 1400), (std::vector<std::string>{"v1.0 \u00B7 0123456789ab", "lnet", "1.0",
                                                      "/store/lnet", "linked, not compiled"}));
  EXPECT_EQ(TextOp("linked, not compiled")->OpFont.Height(), -tk::Scale96ToFont(11));

  // Selected: the highlight, no hairline, every pill in the selected look.
  Drawn(0, 1400, true);
  EXPECT_EQ(canvas_.Ops.front().OpBrush.BrushColor, tk::systemColor(tk::scHighlight));
  EXPECT_EQ(Count(tk::CanvasOp::opLine), 0);
  EXPECT_EQ(pillBrush(0), pillBrush(5));
  EXPECT_EQ(TextOp("held")->OpFont.FontColor, tk::systemColor(tk::scHighlightText));

  // A pill that does not fit is left out; a shorter one after it still fits.
  const int32_t upToHeld = 2 * pad + measurer_.TextWidth(TextOp("held")->OpFont, "withdrawn") +
                           3 * tk::Scale96ToFont(16) + 2 * tk::Scale96ToFont(6) +
                           measurer_.TextWidth(TextOp("held")->OpFont, "held") +
                           measurer_.TextWidth(TextOp("held")->OpFont, "unlisted") +
                           tk::Scale96ToFont(6);
  const std::vector<std::string> narrow = Drawn(0, upToHeld);
  EXPECT_EQ(std::vector<std::string>(narrow.begin() + 4, narrow.end()),
            (std::vector<std::string>{"withdrawn", "held", "unlisted"}));

  // Nothing for an index outside the rows, or without rows.
  EXPECT_TRUE(Drawn(3, 1400).empty());
  EXPECT_TRUE(Drawn(-1, 1400).empty());
  form_->Managed.reset();
  EXPECT_TRUE(Drawn(0, 1400).empty());
}

TEST_F(InstalledRows, NoteLinesOnceAndTheHeldLine) {
  json::object twin = ManagedRow("indy-design");
  twin["manifest"] = "m-indy";  // two rows of one manifest give one line
  SetRows({ManagedRow("indy"), twin, ManagedRow("synapse"), ManagedRow("lnet")},
          {OutdatedOf("indy", "v1.0", "v1.3"), OutdatedOf("synapse", "v2", "v3", true),
           OutdatedOf("lnet", "v1", "")});
  form_->Installed().ShowInstalled();
  auto* note = Find<QLabel>("OutdatedLabel");
  EXPECT_EQ(note->text().toStdString(),
            "indy: v1.0 is installed, v1.3 is available.\n"
            "synapse: v2 is installed, v3 is available. It is held, so Update all skips it.\n"
            "lnet: a newer release is available.");
  EXPECT_FALSE(note->isHidden());
  auto* tabs = Find<QTabWidget>("Pages");
  EXPECT_EQ(tabs->tabText(tabs->indexOf(Find<QWidget>("InstalledTab"))).toStdString(),
            "Installed (4)");
  EXPECT_FALSE(Find<QWidget>("InstalledList")->isHidden());
  EXPECT_TRUE(Find<QWidget>("InstalledEmpty")->isHidden());

  SetRows({ManagedRow("lnet")});
  form_->Installed().ShowInstalled();
  EXPECT_TRUE(note->text().isEmpty());
  EXPECT_TRUE(note->isHidden());
}

TEST_F(InstalledRows, EmptyTextsAndCaption) {
  auto* label = Find<QLabel>("InstalledEmptyLabel");
  auto* tabs = Find<QTabWidget>("Pages");
  const auto caption = [&] {
    return tabs->tabText(tabs->indexOf(Find<QWidget>("InstalledTab"))).toStdString();
  };
  form_->Installed().ShowInstalled();  // the rows are not read yet
  EXPECT_EQ(label->text().toStdString(), "Reading what is installed in Lazarus 3.4 (FPC 3.2.2).");
  SetRows({});
  form_->Installed().ShowInstalled();
  EXPECT_EQ(label->text().toStdString(),
            "Nothing installed from here in Lazarus 3.4 (FPC 3.2.2) yet. Pick a package on the "
            "Catalog tab, or install from a portfolio below.");
  EXPECT_EQ(caption(), "Installed");
  EXPECT_FALSE(Find<QWidget>("InstalledEmpty")->isHidden());
  EXPECT_TRUE(Find<QWidget>("InstalledList")->isHidden());
  form_->BuildIndex = -1;
  form_->Installed().ShowInstalled();
  EXPECT_EQ(label->text().toStdString(),
            "Choose an installation above to see what is installed there.");
  EXPECT_EQ(caption(), "Installed");
}

TEST_F(InstalledRows, AuditSignaturesAndTheWithdrawnButtons) {
  SetRows({ManagedRow("indy"), ManagedRow("synapse")}, {OutdatedOf("indy", "v1.0", "v1.3")});
  const auto buttons = [&] {
    const TInfoBarMessage* m = Message(*form_->Notices().NoticeBar(), "withdrawn");
    return m ? m->Captions : std::vector<std::string>{};
  };

  // Held, or nothing newer: Show only.
  json::object held = OutdatedOf("indy", "v1.0", "v1.3", true);
  held["installed_withdrawn"] = true;
  form_->Outdated->push_back(held);
  SetAudit({Withdrawn("indy", "")});
  form_->Installed().ShowAudit();
  EXPECT_EQ(StripText(*form_->Notices().NoticeBar(), "withdrawn"),
            "1 installed package was withdrawn by the site: indy.");
  EXPECT_EQ(buttons(), std::vector<std::string>{"Show"});
  EXPECT_EQ(form_->Installed().UpdateIdentity(), "https://site.example|owner/indy");

  // The same situation again is not shown again in this run.
  form_->Notices().NoticeBar()->Hide("withdrawn");
  form_->Installed().ShowAudit();
  EXPECT_EQ(CountKey("withdrawn"), 0);

  // Two withdrawn: both named, the first note that has one, Update offered
  // for an updatable one and aimed at the first.
  json::object updatable = OutdatedOf("synapse", "v2", "v3");
  updatable["installed_withdrawn"] = true;
  form_->Outdated->push_back(updatable);
  SetAudit({Withdrawn("indy", ""), Withdrawn("synapse", "It had a fault"),
            Withdrawn("lnet", "Later note.")});
  form_->Installed().ShowAudit();
  EXPECT_EQ(
      StripText(*form_->Notices().NoticeBar(), "withdrawn"),
      "3 installed packages were withdrawn by the site: indy, synapse, lnet. It had a fault.");
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Show", "Update"}));
  EXPECT_EQ(Message(*form_->Notices().NoticeBar(), "withdrawn")->Results,
            (std::vector<tk::ModalResult>{tk::mrYes, tk::mrNo}));
  EXPECT_EQ(form_->Installed().UpdateIdentity(), "https://site.example|owner/indy");
  EXPECT_EQ(CountKey("gone"), 0);
  const std::string signature = form_->Installed().AuditSignature();
  EXPECT_EQ(signature,
            "withdrawnowner/indyc-indy;withdrawnowner/synapsec-synapse;"
            "withdrawnowner/lnetc-lnet;");

  // "Show" goes to the first withdrawn row on the Installed tab.
  json::object second = ManagedRow("synapse");
  second["withdrawn"] = true;
  SetRows({ManagedRow("indy"), second});
  form_->Installed().ShowInstalled();
  Message(*form_->Notices().NoticeBar(), "withdrawn")->Strip->Buttons[0]->click();
  ServePending();
  auto* tabs = Find<QTabWidget>("Pages");
  EXPECT_EQ(tabs->currentWidget(), Find<QWidget>("InstalledTab"));
  ASSERT_NE(form_->SelectedRow(), nullptr);
  EXPECT_EQ(JsonText(*form_->SelectedRow(), "name"), "synapse");

  // A changed commit is a new situation.
  SetAudit({Withdrawn("indy", "")});
  (*form_->Audit)[0].as_object()["commit"] = "c-other";
  form_->Installed().ShowAudit();
  EXPECT_NE(form_->Installed().AuditSignature(), signature);
  EXPECT_EQ(CountKey("withdrawn"), 1);
}

// Told once per set of packages, also after a restart; a changed set is
// told again. The second window reads the first one's window.ini.
TEST_F(InstalledRows, GoneNoticeOncePerSetAcrossARestart) {
  SetRows({ManagedRow("indy"), ManagedRow("lnet")});
  SetAudit({Gone("indy"), Gone("lnet")});
  form_->Installed().ShowAudit();
  EXPECT_EQ(StripText(*form_->Notices().NoticeBar(), "gone"),
            "2 installed packages are no longer offered by the site: indy, lnet. What you have "
            "keeps working.");
  EXPECT_EQ(form_->Installed().GoneSignature(), "owner/indy;owner/lnet;");
  ASSERT_NE(Message(*form_->Notices().NoticeBar(), "gone"), nullptr);
  Message(*form_->Notices().NoticeBar(), "gone")->Strip->Buttons[0]->click();  // "Show"
  ServePending();
  EXPECT_EQ(CountKey("gone"), 0);

  // A new run of the window on the same window.ini.
  form_.reset();
  MakeForm();
  GiveBuilds();
  EXPECT_EQ(tk::IniPropStorage(IniPath(), "Window").ReadString("ToldGone", ""),
            "owner/indy;owner/lnet;");
  SetRows({ManagedRow("indy"), ManagedRow("lnet")});
  SetAudit({Gone("indy"), Gone("lnet"), Withdrawn("synapse", "")});
  form_->Installed().ShowAudit();
  EXPECT_EQ(CountKey("gone"), 0);
  EXPECT_EQ(CountKey("withdrawn"), 1);  // this one is shown in every run

  // Removing one of them changes the set: told again, now as one; closing
  // the notice counts as an answer.
  SetAudit({Gone("lnet")});
  form_->Installed().ShowAudit();
  EXPECT_EQ(StripText(*form_->Notices().NoticeBar(), "gone"),
            "1 installed package is no longer offered by the site: lnet. What you have keeps "
            "working.");
  TInfoBarStrip* strip = Message(*form_->Notices().NoticeBar(), "gone")->Strip;
  ASSERT_NE(strip, nullptr);
  if (!strip->CloseButton->isHidden())
    strip->CloseButton->click();
  else
    form_->NoticeAnswer(form_->Notices().NoticeBar(), "gone", tk::mrClose);
  ServePending();
  EXPECT_EQ(tk::IniPropStorage(IniPath(), "Window").ReadString("ToldGone", ""), "owner/lnet;");

  form_.reset();
  MakeForm();
  SetAudit({Gone("lnet")});
  form_->Installed().ShowAudit();
  EXPECT_EQ(CountKey("gone"), 0);
}

TEST_F(InstalledRows, SelectionHidesTheRowNoticesAndDeleteRemoves) {
  SetRows({ManagedRow("indy"), ManagedRow("lnet")});
  form_->Installed().ShowInstalled();
  form_->Notices().Ask("Remove indy?", tk::MsgDlgType::mtConfirmation, {tk::mrYes, "Remove"},
                       "remove");
  form_->Notices().Tell("rolled", tk::MsgDlgType::mtInformation, "rollback");
  form_->Installed().InstalledListSelect();
  EXPECT_EQ(CountKey("remove") + CountKey("rollback"), 0);

  // Delete acts only while Remove is enabled, and only without modifiers.
  auto* remove = Find<QPushButton>("RemoveButton");
  int clicks = 0;
  QObject::connect(remove, &QPushButton::clicked, [&] { ++clicks; });
  remove->setEnabled(false);
  uint16_t key = tk::VK_DELETE;
  EXPECT_FALSE(form_->Installed().InstalledListKeyDown(key, 0));
  EXPECT_EQ(key, tk::VK_DELETE);
  remove->setEnabled(true);
  EXPECT_FALSE(form_->Installed().InstalledListKeyDown(key, tk::ssShift));
  EXPECT_TRUE(form_->Installed().InstalledListKeyDown(key, 0));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(clicks, 1);
}

TEST_F(InstalledRows, SelectedRowIsKeptAcrossARefill) {
  SetRows({ManagedRow("indy"), ManagedRow("lnet"), ManagedRow("synapse")});
  form_->Installed().ShowInstalled();
  form_->Installed().InstalledBox().SetItemIndex(1);
  SetRows({ManagedRow("aaa"), ManagedRow("indy"), ManagedRow("lnet")});
  form_->Installed().ShowInstalled();
  ASSERT_NE(form_->SelectedRow(), nullptr);
  EXPECT_EQ(JsonText(*form_->SelectedRow(), "name"), "lnet");
}

// The tab as a person sees it, drawn with the real fonts through the list.
TEST_F(InstalledRows, TabPicture) {
  json::object all = ManagedRow("indy");
  for (const char* flag : {"withdrawn", "held"}) all[flag] = true;
  all["rollback_tag"] = "v0.9";
  json::object gone = ManagedRow("synapse");
  gone["removed"] = true;
  gone["unlisted"] = true;
  SetRows({all, gone, ManagedRow("lnet")},
          {OutdatedOf("indy", "v1.0", "v1.3"), OutdatedOf("lnet", "", "")});
  InIde("lnet");
  form_->resize(1100, 720);
  form_->show();
  Find<QTabWidget>("Pages")->setCurrentWidget(Find<QWidget>("InstalledTab"));
  form_->Installed().ShowInstalled();
  form_->Installed().InstalledBox().SetItemIndex(1);
  ASSERT_TRUE(Settle());
  const uint64_t before = form_->Installed().InstalledBox().RowsPainted();
  QWidget* tab = Find<QWidget>("InstalledTab");
  const QImage image = tab->grab().toImage();
  SavePicture(image, "InstalledTab");
  EXPECT_GE(form_->Installed().InstalledBox().RowsPainted(), before + 3);

  // Each row is as high as the list's rows; the selected one is in the
  // highlight colour, the others on the window's.
  tk::ListBox& list = form_->Installed().InstalledBox();
  const QPoint origin = list.View()->viewport()->mapTo(tab, QPoint(0, 0));
  const auto probe = [&](int32_t row) {
    const tk::Rect r = list.ItemRect(row);
    return image.pixelColor(origin.x() + 2, origin.y() + r.Top + 2);
  };
  EXPECT_EQ(list.ItemHeight(), form_->RowHeight());
  EXPECT_EQ(probe(1), tk::toQColor(tk::systemColor(tk::scHighlight), list.Colors()));
  EXPECT_EQ(probe(0), tk::toQColor(tk::systemColor(tk::scWindow), list.Colors()));
  EXPECT_FALSE(Find<QLabel>("OutdatedLabel")->isHidden());
}

}  // namespace
}  // namespace tvk_test
