/*
 * Tests FilesOpen, the dialog logic that scans local folders for recordings of the selected tab's
 * kind and hands the ticked paths to the main window. Hooks scripts the folder browser and records
 * each hand-over. The Folder helper builds the files to scan. Tests call Open, SelectTab,
 * ScanFolder or ChooseFolder, tick entries and call AddFiles, then check the page texts, the full
 * paths from Found and the message-box texts.
 */
#include "core/filesopen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/scriptedmessageboxes.h"
#include "support/tempdir.h"

namespace qirano {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

struct Hooks : FilesOpenHooks {
    // An unset folder stands for a cancelled browser: false, with chosen untouched.
    bool ChooseFolder(const std::string& start, std::string& chosen) override {
        starts.push_back(start);
        if (!folder) return false;
        chosen = *folder;
        return true;
    }
    void FilesAdded(const std::vector<std::string>& paths) override { added.push_back(paths); }
    std::optional<std::string> folder;
    Texts starts;
    std::vector<Texts> added;
};

class FilesOpenTest : public ::testing::Test {
  protected:
    // Empty files of these names in `sub` (made when missing).
    std::string Folder(const std::string& sub, const Texts& names) {
        const fs::path d = dir.path() / sub;
        fs::create_directories(d);
        for (const auto& n : names)
            if (n.back() == '/')
                fs::create_directories(d / n);
            else
                dir.Write(sub + "/" + n, {});
        return d.string();
    }
    Texts PageTexts(int tab) {
        Texts t;
        for (const auto& item : logic.Page(tab).Items())
            t.push_back(item.text);
        return t;
    }

    testing::TempDir dir;
    ScriptedMessageBoxes boxes;
    Hooks hooks;
    FilesOpen logic{boxes, hooks};
};

TEST_F(FilesOpenTest, FolderScanByTab) {
    // Besides recordings the list has side files, a wrong extension, a text file, a folder named
    // like a recording and a hidden folder.
    const Texts files = {"inf_a.mp4", "inf_a.mp4.ecc", "inf_a.mp4.xls", "evt_b.mp4",
                         "pak_c.mp4", "moe_d.mp4",     "imp_e.mp4",     "man_f.mp4",
                         "inf_g.avi", "notes.txt",     "inf_dir.mp4/",  ".hidden_evt_h.mp4/"};
    struct Case {
        const char* title;
        std::string sub;
        int tab;
        Texts want;
    };
    const Case cases[] = {
        {"continuous: inf_ and pak_, no side files", "plain", 0, {"inf_a.mp4", "pak_c.mp4"}},
        {"event: evt_, moe_ and imp_", "plain", 1, {"evt_b.mp4", "imp_e.mp4", "moe_d.mp4"}},
        {"manual", "plain", 2, {"man_f.mp4"}},
        // The test looks at the whole path: a folder holding "man_" makes
        // every .mp4 in it a manual recording.
        {"folder named like a kind",
         "my man_files",
         2,
         {"evt_b.mp4", "imp_e.mp4", "inf_a.mp4", "man_f.mp4", "moe_d.mp4", "pak_c.mp4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string folder = Folder(c.sub, files);
        logic.Open();
        logic.SelectTab(c.tab);
        // ScanFolder returns the number of entries it added.
        EXPECT_EQ(logic.ScanFolder(folder), static_cast<int>(c.want.size()));
        EXPECT_EQ(PageTexts(c.tab), c.want);
        ASSERT_EQ(logic.Found(c.tab).size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(logic.Found(c.tab)[i], folder + "/" + c.want[i]);
        EXPECT_EQ(logic.FolderField(), folder);
        EXPECT_EQ(boxes.Texts(), Texts{});
    }
}

TEST_F(FilesOpenTest, ChoosingAgainAppendsAndEmptyFoldersSayWhy) {
    const std::string a = Folder("a", {"evt_1.mp4", "evt_2.mp4"});
    const std::string b = Folder("b", {"evt_3.mp4"});
    const std::string empty = Folder("empty", {});
    logic.Open();
    logic.SelectTab(1);
    hooks.folder = a;
    // Each choice appends to the page, so choosing a again lists its two files a second time.
    EXPECT_EQ(logic.ChooseFolder(), 2);
    hooks.folder = b;
    EXPECT_EQ(logic.ChooseFolder(), 1);
    hooks.folder = a;
    EXPECT_EQ(logic.ChooseFolder(), 2);
    EXPECT_EQ(PageTexts(1),
              (Texts{"evt_1.mp4", "evt_2.mp4", "evt_3.mp4", "evt_1.mp4", "evt_2.mp4"}));
    EXPECT_EQ(logic.Found(1)[2], b + "/evt_3.mp4");
    // The browser starts at the folder chosen before, with "" for the first choice.
    EXPECT_EQ(hooks.starts, (Texts{"", a, b}));
    // An empty folder on a filled tab: no message, nothing added.
    hooks.folder = empty;
    EXPECT_EQ(logic.ChooseFolder(), 0);
    EXPECT_EQ(boxes.Texts(), Texts{});
    EXPECT_EQ(logic.Page(1).Count(), 5);
    // On an empty tab the tab's own message.
    for (int tab : {0, 1, 2}) {
        logic.Open();
        logic.SelectTab(tab);
        boxes.shown.clear();
        EXPECT_EQ(logic.ChooseFolder(), 0);
        EXPECT_EQ(boxes.Texts(), Texts{kMsgNoneOfKind[static_cast<size_t>(tab)]});
    }
    // Cancelled, or a folder that is not there.
    boxes.shown.clear();
    hooks.folder.reset();
    EXPECT_EQ(logic.ChooseFolder(), 0);
    // A folder that does not exist gets an information box.
    hooks.folder = (dir.path() / "missing").string();
    EXPECT_EQ(logic.ChooseFolder(), 0);
    EXPECT_EQ(boxes.Texts(), (Texts{kMsgFolderCancelled, kMsgNoSuchFolder}));
    EXPECT_EQ(boxes.shown[1].icon, MsgIcon::Information);
    // The folder last chosen on a tab stays across openings.
    logic.Open();
    logic.SelectTab(1);
    // The empty folder, the last one actually scanned on tab 1, is kept; the cancel and the
    // missing folder did not replace it.
    EXPECT_EQ(logic.LastFolder(1), empty);
    EXPECT_EQ(logic.FolderField(), "");
    EXPECT_TRUE(logic.Page(1).Empty());
}

TEST_F(FilesOpenTest, AddingHandsTheTickedPathsInListOrder) {
    const std::string a = Folder("a", {"inf_1.mp4", "inf_2.mp4", "inf_3.mp4", "pak_4.mp4"});
    logic.Open();
    // Nothing found and nothing ticked both give the same message and return 0.
    EXPECT_EQ(logic.AddFiles(), 0);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNothingToAdd});
    boxes.shown.clear();
    ASSERT_EQ(logic.ScanFolder(a), 4);
    EXPECT_EQ(logic.AddFiles(), 0);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNothingToAdd});
    boxes.shown.clear();
    // Ticked out of order, yet handed over in list order.
    logic.Page(0).SetTicked(3, true);
    logic.Page(0).SetTicked(1, true);
    EXPECT_EQ(logic.AddFiles(), 2);
    ASSERT_EQ(hooks.added.size(), 1u);
    EXPECT_EQ(hooks.added[0], (Texts{a + "/inf_2.mp4", a + "/pak_4.mp4"}));
    EXPECT_EQ(boxes.Texts(), Texts{kMsgFilesListed});
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    // Other tabs are not handed over.
    logic.SelectTab(1);
    boxes.shown.clear();
    // Only the current tab's ticks are handed over.
    EXPECT_EQ(logic.AddFiles(), 0);
    EXPECT_EQ(boxes.Texts(), Texts{kMsgNothingToAdd});
}

TEST_F(FilesOpenTest, RootFolderPathsHaveOneSeparator) {
    // The root holds no recordings here, but every path built from it has one
    // separator; a trailing separator on any folder is not doubled either.
    const std::string a = Folder("a", {"man_1.mp4"});
    logic.Open();
    logic.SelectTab(2);
    ASSERT_EQ(logic.ScanFolder(a + "/"), 1);
    EXPECT_EQ(logic.Found(2)[0], a + "/man_1.mp4");
    // Only a name ending in exactly ".mp4", lowercase, qualifies; side files and the doubled
    // extension are refused.
    EXPECT_TRUE(QualifiesForTab("/man_1.mp4", RecordingKind::Manual));
    EXPECT_FALSE(QualifiesForTab("/man_1.mp4.ecc", RecordingKind::Manual));
    EXPECT_FALSE(QualifiesForTab("/x/man_1.mp4.xls.mp4", RecordingKind::Manual));
    EXPECT_FALSE(QualifiesForTab("/man_1.MP4", RecordingKind::Manual));
}

}  // namespace
}  // namespace qirano
