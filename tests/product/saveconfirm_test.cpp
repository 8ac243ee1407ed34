// The save confirmation window: the clock, the 24-character comment, the answers, and the date
// list of several candidate files with its preview.
#include "product/saveconfirmwindow.h"
#include "producttest.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/textlabel.h"

namespace {

using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using producttest::acp;
using quavensys::SaveConfirmWindow;

// Fixture for the confirmation window. It holds at most one window at a time in window.
class SaveConfirmTest : public producttest::ProductTest {
protected:
    void TearDown() override {
        // The window is discarded and released before the base TearDown runs, so it is gone before
        // the SDL root it was made under.
        if (window) {
            kelp::rux::discardFrame(window.get());
            window.reset();
        }
        ProductTest::TearDown();
    }
    // Each call makes a new window under the SDL root and replaces the held one. Only the window
    // held last is discarded in TearDown.
    SaveConfirmWindow& make(bool save, bool warning = false) {
        window = makeComponent<SaveConfirmWindow>(sdl.root.get(), save, warning);
        return *window;
    }
    // Formats a time with the same formatter the window uses. The date list is then compared
    // without writing the format out in the test.
    static std::string dateText(std::int64_t time) {
        nov::ContextSummaryDate d(time);
        char buffer[256];
        nov::formatContextSummaryDate(&d, buffer, sizeof buffer);
        return buffer;
    }
    Ref<SaveConfirmWindow> window;
};

TEST_F(SaveConfirmTest, SavingShowsALiveClockAndTakesACommentOfAtMost24Characters) {
    SaveConfirmWindow& w = make(true);
    data.chapter.setText(acp("第一章"));
    // The chapter summarizer's text is set first, so the summaries read from the manager carry it
    // into the chapter label.
    ASSERT_TRUE(w.showCurrentSummaries(*data.manager));
    EXPECT_EQ(w.chapterLabel()->text(), acp("第一章"));
    // The pump lets showing, layout and focus settle before the labels and the comment box's focus
    // are checked.
    w.show(true);
    sdl.pump();
    EXPECT_EQ(w.captionLabel()->text(), acp("セーブ確認"));
    EXPECT_EQ(w.okButton()->text(), acp("セーブ"));
    EXPECT_EQ(w.cancelButton()->text(), acp("キャンセル"));
    EXPECT_TRUE(w.commentEdit()->hasFocus());

    // The clock label follows the save time, but only on a 200 ms tick. At 200 ms it shows :07;
    // the clock then moves to :08, yet at 399 ms the label still says :07, and only at 400 ms does
    // it show :08.
    const std::int64_t t0 = producttest::localTime(2012, 3, 4, 5, 6, 7);
    producttest::g_saveTime = t0;
    advance(200);
    EXPECT_EQ(w.dateLabel()->text(), "2012/03/04 05:06:07");
    producttest::g_saveTime = t0 + 1;
    advance(199);
    EXPECT_EQ(w.dateLabel()->text(), "2012/03/04 05:06:07");
    advance(1);
    EXPECT_EQ(w.dateLabel()->text(), "2012/03/04 05:06:08");

    // 30 double-byte characters typed, five at a time: 24 stay, 48 bytes.
    for (int i = 0; i < 6; ++i) {
        // Six batches of five characters make 30, six more than the comment takes.
        sdl.text("あああああ");
    }
    std::string expected;
    for (int i = 0; i < 24; ++i) {
        expected += acp("あ");
    }
    EXPECT_EQ(w.getComment().size(), 48u);
    EXPECT_EQ(w.getComment(), expected);
}

TEST_F(SaveConfirmTest, OkAndEnterAcceptEscapeCancelAndRightClicksDoNot) {
    enum Input { kOk, kEnter, kCancel, kEscape, kRightInside, kRightOutside, kLeftOutside };
    struct Case {
        Input input;
        bool closed;
        bool accepted;
    };
    // Every right click closes the window without accepting, whether it is inside or outside. A
    // left click outside does nothing.
    const Case cases[] = {
        {kOk, true, true},
        {kEnter, true, true},
        {kCancel, true, false},
        {kEscape, true, false},
        {kRightInside, true, false},
        {kRightOutside, true, false},
        {kLeftOutside, false, false},
    };
    // Both modes are run, so the answers do not depend on save or load mode.
    for (bool save : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "save " << save << " input " << c.input);
            SaveConfirmWindow& w = make(save);
            w.show(true);
            sdl.pump();
            // The centre is taken after the pump, once the window has its laid-out position.
            const auto centre = centreOf(&w);
            switch (c.input) {
            case kOk:
                clickOn(w.okButton());
                break;
            case kEnter:
                sdl.tap(SDLK_RETURN);
                break;
            case kCancel:
                clickOn(w.cancelButton());
                break;
            case kEscape:
                sdl.tap(SDLK_ESCAPE);
                break;
            case kRightInside:
                rightClickAt(centre.x, centre.y);
                break;
            case kRightOutside:
                // Point (3, 3) is taken to lie outside the window.
                rightClickAt(3, 3);
                break;
            case kLeftOutside:
                sdl.click(3, 3);
                break;
            }
            EXPECT_EQ(!w.isOpen(), c.closed);
            EXPECT_EQ(w.accepted(), c.accepted);
            // Each case discards its window so that the next make starts with no window left under
            // the root.
            kelp::rux::discardFrame(window.get());
            window.reset();
        }
    }
}

TEST_F(SaveConfirmTest, SeveralCandidatesAreChosenFromADateListWithAPreview) {
    nov::ContextManager& m = *data.manager;
    // The times fall from index 0 to 2, so item 0 is the newest and is expected first in the list.
    const std::int64_t times[] = {300, 200, 100};
    const char* chapters[] = {"新", "中", "旧"};
    std::vector<SaveConfirmWindow::Candidate> candidates;
    for (int i = 0; i < 3; ++i) {
        // Each quick file gets counter i, its time, a chapter, and comment "c0".."c2". The later
        // checks tell the candidates apart by these values.
        ASSERT_TRUE(data.saveAs(m.quickFileName(i), std::uint32_t(i), times[i], acp(chapters[i]),
                                "c" + std::to_string(i)));
        // A candidate pairs a path with the summaries read back from that file.
        candidates.push_back(
            {m.quickFileName(i), m.readFileSummaries(m.quickFileName(i), nullptr)});
    }
    SaveConfirmWindow& w = make(false);
    w.setCandidates(candidates);
    ASSERT_NE(w.dateList(), nullptr);
    // With a date list, the window has no date label.
    EXPECT_EQ(w.dateLabel(), nullptr);
    ASSERT_EQ(w.dateList()->getItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.dateList()->getItemText(i), dateText(times[i]));
    }
    // The first candidate starts out selected, and its summaries fill the labels.
    EXPECT_EQ(w.selectedCandidate(), 0);
    EXPECT_EQ(w.chapterLabel()->text(), acp("新"));
    EXPECT_EQ(w.getSelectedPath(), m.quickFileName(0));
    w.show(true);
    sdl.pump();

    // The pointer over item 1 of the open list previews it; closing the list without a choice
    // shows the selected candidate again.
    auto* list = static_cast<kelp::rux::UIComponent*>(w.dateList());
    // A rollover change on the open list previews item 1's chapter and comment. The selected path
    // stays on item 0.
    w.onChange({list, 0, kelp::rux::kDropDownRolloverChanged, 1});
    EXPECT_EQ(w.chapterLabel()->text(), acp("中"));
    EXPECT_EQ(w.commentLabel()->text(), "c1");
    EXPECT_EQ(w.getSelectedPath(), m.quickFileName(0));
    // A popup change back to 0 restores the selected candidate's summaries.
    w.onChange({list, 0, kelp::rux::kDropDownPopupChanged, 0});
    EXPECT_EQ(w.chapterLabel()->text(), acp("新"));

    // Choosing item 2.
    w.dateList()->setSelectedIndex(2);
    // The pump delivers the list's change, so the selection and the labels follow item 2.
    sdl.pump();
    EXPECT_EQ(w.getSelectedPath(), m.quickFileName(2));
    EXPECT_EQ(w.chapterLabel()->text(), acp("旧"));
    EXPECT_EQ(w.commentLabel()->text(), "c2");

    // Only the first list counts.
    w.setCandidates({candidates[1]});
    // The second setCandidates is ignored, so the path chosen from the first list stays.
    EXPECT_EQ(w.getSelectedPath(), m.quickFileName(2));
}

TEST_F(SaveConfirmTest, OneCandidateOrAFileHasNoDateListAndNoCandidatesMeansNoData) {
    nov::ContextManager& m = *data.manager;
    // One quick file with an empty chapter and comment "only".
    ASSERT_TRUE(data.saveAs(m.quickFileName(0), 1, 100, "", "only"));
    SaveConfirmWindow& one = make(false);
    // A single candidate gets a date label instead of a list, filled from its summaries.
    one.setCandidates({{m.quickFileName(0), m.readFileSummaries(m.quickFileName(0), nullptr)}});
    EXPECT_EQ(one.dateList(), nullptr);
    EXPECT_EQ(one.dateLabel()->text(), dateText(100));
    EXPECT_EQ(one.commentLabel()->text(), "only");
    EXPECT_FALSE(one.noData());

    SaveConfirmWindow& file = make(false);
    // showFileSummaries returns true for the saved file and false for quick file 5, which was
    // never written.
    EXPECT_TRUE(file.showFileSummaries(m, m.quickFileName(0)));
    EXPECT_FALSE(file.showFileSummaries(m, m.quickFileName(5)));
    EXPECT_EQ(file.dateList(), nullptr);
    // Showing a file's summaries leaves no selected path.
    EXPECT_EQ(file.getSelectedPath(), "");

    SaveConfirmWindow& none = make(false);
    none.setCandidates({});
    // An empty candidate list is what marks the window as having no data.
    EXPECT_TRUE(none.noData());
}

} // namespace
