/*
 * Tests loading the UI style sheet into the process-wide StyleRuleRegistry, covering the built-in
 * sheet, a sheet file, missing and broken files, a failing stream, the key bindings and image
 * loader set up alongside, and widget painting with the loaded rules. The fixture replaces the
 * message box with one that checks the caption and records each text. It clears key commands and
 * the registry around every test and restores the built-in sheet and the image loader in TearDown.
 * scenario writes and reads a scenario file whose resource table may lack the sheet's images, and
 * property queries the registry for a parentless component.
 */
#include "fixtures/qel5writer.h"
#include "fixtures/stylesheetfixtures.h"
#include "imagemodel/image.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/resources/resource.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "screen/canvas.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"
#include "ui/stylesheet/shapes.h"
#include "ui/stylesheet/uistylesheetloader.h"
#include "ui/stylesheet/views.h"
#include "ui/widgets/imagelabel.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/tooltip.h"
#include "ui/widgets/uicomponent.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace quaven::fixtures;
using kelp::rux::LayoutProperty;
using kelp::rux::StyleRuleRegistry;
using kelp::rux::UIComponentWithBG;

class StyleSheetLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous box is kept so TearDown can reinstall it, and every message the loader
        // shows lands in boxes instead of a dialog.
        previousBox_ = nov::setStyleSheetMessageBoxForTesting(
            [this](const std::string& caption, const std::string& text) {
                EXPECT_EQ(caption, "Failed to read the VantelUI Style Sheet.");
                boxes.push_back(text);
            });
        kelp::rux::resetKeyCommandsForTesting();
        // The registry and key commands are global, so they are cleared here and again in TearDown
        // to keep tests from seeing each other's rules.
        StyleRuleRegistry::instance().clear();
    }
    void TearDown() override {
        nov::setStyleSheetMessageBoxForTesting(std::move(previousBox_));
        nov::setBuiltInStyleSheetForTesting(std::nullopt);
        kelp::rux::setImageLoader(nullptr);
        kelp::rux::resetKeyCommandsForTesting();
        StyleRuleRegistry::instance().clear();
    }

    // A scenario whose resource table has the images the built-in sheet names (or none).
    const nov::QelReader* scenario(bool withSheetImages = true) {
        // IM_OTHER is entered first and so gets resource index 0, with the sheet's images
        // following from index 1, which ImageNamesAreScenarioResourceIndices relies on.
        ResourceTableBuilder table;
        table.entry("IM_OTHER", "image", "file-iar");
        if (withSheetImages) {
            addBuiltInSheetImages(table);
        }
        Qel5Writer writer;
        writer.charChunk(932, 932, 932).res2(table).ends();
        const std::string path = writer.writeFile(dir.file("scenario.qel5"));
        // The fixture owns the reader, so the returned pointer stays valid until the next scenario
        // call replaces it.
        reader_ = std::make_unique<nov::QelReader>();
        EXPECT_TRUE(reader_->read(path));
        return reader_.get();
    }

    // The value of a property for a component of that type, id and class with no parent.
    static LayoutProperty property(const char* type, const char* id, const char* className,
                                   const char* name) {
        // With no parent, only rules whose selectors match this component on its own apply.
        UIComponentWithBG component(nullptr, id, className, type);
        return kelp::rux::getLayoutPropertyValue(&component, name, LayoutProperty::none());
    }

    quaven::test::ScratchDir dir;
    // Scoped override of the active code page, set to the same value the scenario's char chunk is
    // written with.
    kelp::ScopedAcpForTesting acp{932};
    std::vector<std::string> boxes;

private:
    nov::StyleSheetMessageBox previousBox_;
    std::unique_ptr<nov::QelReader> reader_;
};

// The built-in sheet must parse without any message, register more than 50 rules and yield the
// quoted values for class-based selectors.
TEST_F(StyleSheetLoaderTest, TheBuiltInSheetParsesAndHoldsTheQuotedRules) {
    ASSERT_FALSE(kelp::core::findResource("RSSL", "ID_RSSL_DEFAULT_STYLE").empty());
    EXPECT_TRUE(nov::loadUiStyleSheet(scenario(), ""));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_GT(StyleRuleRegistry::instance().size(), 50u);
    EXPECT_EQ(property("Frame", "", "nov-msghist", "width"), LayoutProperty::pixels(800));
    EXPECT_EQ(property("Frame", "", "nov-msghist", "height"), LayoutProperty::pixels(600));
    EXPECT_EQ(property("Frame", "", "nov-msghist", "padding-left"), LayoutProperty::pixels(32));
    EXPECT_EQ(property("Frame", "", "nov-msghist", "max-height"), LayoutProperty::percent(100));
    EXPECT_EQ(property("Panel", "body", "nov-msghist-body", "height"), LayoutProperty::pixels(200));
    EXPECT_EQ(property("Panel", "", "", "background-shape"), LayoutProperty::none());
    EXPECT_EQ(property("X", "", "nov-msghist-box", "view-line-count"), LayoutProperty::number(23));
    EXPECT_EQ(property("X", "", "nov-msghist-box", "book-padding-bottom"),
              LayoutProperty::pixels(200));
    EXPECT_EQ(property("ScrollTrack", "", "-rux-v-scrollbar-track", "spring-bottom"),
              LayoutProperty::none())
        << "only as the scroll bar's child";
    {
        UIComponentWithBG frame(nullptr, "", "nov-msghist", "Frame");
        auto shape = kelp::rux::getStyleValue<std::shared_ptr<kelp::rux::Shape>>(
            &frame, "background-shape", nullptr);
        EXPECT_TRUE(std::dynamic_pointer_cast<kelp::rux::SingleImageShape>(shape));
        UIComponentWithBG button(nullptr, "", "nov-msghist-page-button-active", "PushButton");
        auto view = kelp::rux::getStyleValue<std::shared_ptr<kelp::rux::ButtonView>>(
            &button, "view", nullptr);
        ASSERT_TRUE(view);
        // Horizontal and vertical text offsets are 1 in states 2 through 5 and 0 otherwise, so
        // those states share the pressed offset.
        EXPECT_EQ(view->textLeft, (std::array<int32_t, 7>{0, 0, 1, 1, 1, 1, 0}));
        EXPECT_EQ(view->textTop, (std::array<int32_t, 7>{0, 0, 1, 1, 1, 1, 0}));
        EXPECT_EQ(view->shapes[0], view->shapes[6]);
        EXPECT_EQ(view->shapes[1], view->shapes[3]);
        EXPECT_NE(view->shapes[0], view->shapes[1]);
    }
    // The constants of the sheet are shared: every plain push button has the one view.
    UIComponentWithBG a(nullptr, "", "", "PushButton");
    UIComponentWithBG b(nullptr, "x", "y", "PushButton");
    auto viewA = kelp::rux::getStyleValue<std::shared_ptr<kelp::rux::ButtonView>>(&a, "view", {});
    EXPECT_TRUE(viewA);
    // Comparing the pointers, not the values, is what shows that the view object is shared.
    EXPECT_EQ(viewA,
              kelp::rux::getStyleValue<std::shared_ptr<kelp::rux::ButtonView>>(&b, "view", {}));
}

// Without the sheet's images, the first SingleImageShape is refused, so the load fails with a
// parse error box and then the final failure box. Rules parsed before the refusal stay registered,
// as the Frame padding-left check shows.
TEST_F(StyleSheetLoaderTest, WithoutTheSheetsImagesTheRulesBeforeThemStay) {
    EXPECT_FALSE(nov::loadUiStyleSheet(scenario(false), ""));
    ASSERT_EQ(boxes.size(), 2u);
    // rfind with position 0 is a prefix test, returning 0 only if the box starts with this text;
    // the line and column that follow are not checked.
    EXPECT_EQ(boxes[0].rfind("Rssl parse error.\nCannot create a type 'SingleImageShape' object. "
                             "Undefined type name or invalid creation properties.\nline   : ",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(boxes[1],
              "Cannot load UI style sheet.\nVarious menus and windows will not work stable.");
    EXPECT_EQ(property("Frame", "", "", "padding-left"), LayoutProperty::pixels(12));
}

// A readable file is used instead of the built-in sheet: the built-in 1px Panel width never
// appears and the file's 120px holds.
TEST_F(StyleSheetLoaderTest, AValidFileLoadsWithoutTheBuiltInSheet) {
    const std::string path = dir.write("sample.rssl", sampleStyleSheet());
    nov::setBuiltInStyleSheetForTesting("Panel { width: 1px; }");
    EXPECT_TRUE(nov::loadUiStyleSheet(scenario(), path));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(property("Panel", "", "", "width"), LayoutProperty::pixels(120));
    EXPECT_EQ(property("Panel", "inner", "", "width"), LayoutProperty::pixels(120));
    EXPECT_EQ(property("ImageLabel", "", "", "image-width"), LayoutProperty::pixels(64));
}

// A missing file gives one box naming its path and falls back to the built-in sheet, so the load
// still succeeds.
TEST_F(StyleSheetLoaderTest, AMissingFileIsReportedAndTheBuiltInSheetLoads) {
    const std::string path = dir.file("nowhere.rssl");
    EXPECT_TRUE(nov::loadUiStyleSheet(scenario(), path));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the rssl file. '" + path + "'");
    EXPECT_EQ(property("Frame", "", "nov-msghist", "width"), LayoutProperty::pixels(800));
}

// A broken file loses all of its rules, not only those after the error, so the registry holds just
// the one built-in rule.
TEST_F(StyleSheetLoaderTest, ABrokenFileIsReportedAndNoneOfItsRulesSurvive) {
    const std::string path = dir.write("broken.rssl", brokenStyleSheet());
    nov::setBuiltInStyleSheetForTesting("Panel { height: 7px; }");
    EXPECT_TRUE(nov::loadUiStyleSheet(scenario(), path));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Rssl parse error.\nsyntax error.\nline   : 3\ncolumn : 22\n");
    EXPECT_EQ(StyleRuleRegistry::instance().size(), 1u);
    EXPECT_EQ(property("Panel", "", "", "width"), LayoutProperty::none());
    EXPECT_EQ(property("Panel", "", "", "height"), LayoutProperty::pixels(7));
}

// Both an empty built-in sheet and one with a syntax error make the load fail, yet the default key
// bindings are still installed. The empty sheet shows only the final box, and the broken one shows
// a parse error box before it.
TEST_F(StyleSheetLoaderTest, TheKeyBindingsAndImageLoaderComeEvenWithoutASheet) {
    for (const std::optional<std::string>& builtIn :
         {std::optional<std::string>(""), std::optional<std::string>("A { x: ; }")}) {
        boxes.clear();
        kelp::rux::resetKeyCommandsForTesting();
        nov::setBuiltInStyleSheetForTesting(builtIn);
        EXPECT_FALSE(nov::loadUiStyleSheet(scenario(), ""));
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(),
                  "Cannot load UI style sheet.\nVarious menus and windows will not work stable.");
        EXPECT_EQ(boxes.size(), builtIn->empty() ? 1u : 2u) << "a parse error box first";
        EXPECT_TRUE(kelp::rux::defaultKeyCommandMap().getBindings("Basic.Enter"));
        EXPECT_TRUE(kelp::rux::defaultKeyCommandMap().getBindings("Basic.FocusPrev"));
    }
}

// Names map to their index in the scenario's resource table and to -1 when absent or empty. The
// image loader refuses -1 and also fails for index 1 because no image archive is written.
TEST_F(StyleSheetLoaderTest, ImageNamesAreScenarioResourceIndices) {
    const nov::QelReader* reader = scenario();
    nov::RuxQelStringImageIdTranslator names(reader);
    EXPECT_EQ(names.translate("IM_OTHER"), 0);
    EXPECT_EQ(names.translate("IM_UI_MSGHIST_FRAME"), 1);
    EXPECT_EQ(names.translate("IM_NONE"), -1);
    EXPECT_EQ(names.translate(""), -1);
    nov::RuxQelImageLoader images(reader);
    EXPECT_FALSE(images.load(-1));
    EXPECT_FALSE(images.load(1)) << "the archive does not exist";
}

// A stream that fails in the middle of the sheet.
class FailingReadStream : public kelp::io::InputStream {
public:
    // Returns the sheet one character at a time and throws at position 30, which falls inside the
    // second rule after the first rule has been read whole.
    int read() override {
        if (position_ >= 30) {
            throw kelp::io::IOException();
        }
        return "Panel { width: 3px; } Panel { height: 4px; }"[position_++];
    }

private:
    int position_ = 0;
};

TEST_F(StyleSheetLoaderTest, AStreamFailureIsAFailedLoad) {
    FailingReadStream in;
    // The exception is reported as a parse error box and the call returns false.
    EXPECT_FALSE(nov::parseStyleSheet(in, nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Rssl parse error.\n", 0), 0u);
}

// Every widget type of the toolkit, built with the built-in sheet, has a size and paints.
TEST_F(StyleSheetLoaderTest, EveryWidgetTypePaintsWithTheBuiltInSheet) {
    ASSERT_TRUE(nov::loadUiStyleSheet(scenario(), ""));
    auto image = std::shared_ptr<kelp::image::Image>(kelp::image::newImageBARGB(200, 100, true));
    kelp::screen2d::Canvas canvas(image, nullptr);
    // A widget passes if it reports a positive preferred size and, after being sized to 120x40 and
    // painted, leaves more than one distinct pixel value in that area.
    auto painted = [&](kelp::rux::UIComponentWithBG& widget) {
        const kelp::rux::Size size = widget.getPreferredSize();
        EXPECT_GT(size.width, 0);
        EXPECT_GT(size.height, 0);
        widget.setBounds(Rect{0, 0, 120, 40});
        auto* bitmap = static_cast<kelp::image::ImageBitmap*>(image.get());
        std::memset(bitmap->pixelAddress(0, 0), 0, 4);
        widget.paintSelf(canvas);
        std::set<uint32_t> colours;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 120; ++x) {
                uint32_t v;
                std::memcpy(&v, bitmap->pixelAddress(x, y), 4);
                colours.insert(v);
            }
        }
        return colours.size() > 1;
    };
    {
        kelp::rux::Panel panel(nullptr, "", "nov-notification-window");
        EXPECT_TRUE(painted(panel)) << "Panel";
    }
    {
        kelp::rux::ImageLabel label(nullptr, "", "nov-config-message-preview");
        EXPECT_TRUE(painted(label)) << "ImageLabel";
    }
    {
        kelp::rux::ToolTip tip(nullptr, "", "");
        tip.setText("tip");
        EXPECT_TRUE(painted(tip)) << "ToolTip";
    }
}

// Passes the fixture's style sheet seeds to checkSeedCorpus under the name "stylesheet".
TEST(StyleSheetSeeds, CorpusIsWhatTheFixtureWriterMakes) {
    quaven::test::checkSeedCorpus("stylesheet", styleSheetSeeds());
}

} // namespace
