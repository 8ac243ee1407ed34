// Stored window sizes that no window can have.
#include "engine/appsettingsbase.h"
#include "engine/windowplacement.h"
#include "fixtures/qel5writer.h"
#include "platform/frame/appsdl.h"
#include "platform/window/windowsdl.h"
#include "scenario/qelreader.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using kelp::core::WindowRect;
using quaven::fixtures::OptionNode;
using quaven::fixtures::Qel5Writer;

class StoredSizeTest : public ::testing::Test {
protected:
    // Points the XDG config directories into the scratch directory, so the settings that store()
    // writes land there, then reads a 400 x 300 scenario into the shared reader.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", dir.file("sys").c_str(), 1);
        ASSERT_TRUE(reader.read(scenario(400, 300)));
    }
    // Builds a scenario whose "MainWindow" option holds the given client size and returns the path
    // written; the file name carries the width, so scenarios of different widths get different
    // files.
    std::string scenario(int width, int height) {
        OptionNode registry = OptionNode::map();
        registry.add("Manufacturer", OptionNode::string("Maker"));
        registry.add("Application", OptionNode::string("Game"));
        OptionNode options = OptionNode::map();
        options.add("Registry", registry);
        options.add("MainWindow", OptionNode::map()
                                      .add("ClientWidth", OptionNode::integer(width))
                                      .add("ClientHeight", OptionNode::integer(height)));
        return Qel5Writer()
            .charChunk(932, 932, 932)
            .optn(options)
            .ends()
            .writeFile(dir.file("s" + std::to_string(width) + ".qel5"));
    }
    // Writes a stored client size, with resizable on, through a settings writer tied to the
    // fixture's reader; readStoredClientSize and createMainWindow later read it back.
    void store(int width, int height) {
        nov::AppSettingsWriter store(&reader);
        store.writeInt(nov::kMainWindowClientSizeX, width);
        store.writeInt(nov::kMainWindowClientSizeY, height);
        store.writeBool(nov::kMainWindowResizable, true);
    }

    quaven::test::ScratchDir dir;
    nov::QelReader reader;
};

TEST_F(StoredSizeTest, SizesOutsideTheLimitsAreIgnored) {
    // The two displays span x 0 to 4480 and y -200 to 1240, a box of 4480 x 1440, so this is the
    // largest size that is accepted here.
    const std::vector<WindowRect> twoDisplays = {{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}};
    struct Case {
        int width, height;
        bool valid;
    };
    // Rejected cases: one pixel past the box on either axis, past 16384, zero, negative, and the
    // lowest int.
    const Case cases[] = {
        {800, 600, true},   {4480, 1440, true}, // both displays side by side
        {4481, 600, false}, {800, 1441, false}, {16385, 600, false},           {800, 16385, false},
        {0, 600, false},    {800, -1, false},   {-2147483647 - 1, 600, false},
    };
    quaven::test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        store(c.width, c.height);
        // Each rejected size must add a debug line, and each accepted size must add none.
        const std::size_t before = log.debugLines().size();
        const auto size = nov::readStoredClientSize(&reader, twoDisplays);
        EXPECT_EQ(size.valid, c.valid);
        EXPECT_EQ(log.debugLines().size() > before, !c.valid);
    }
    // Without known displays only the window system's own limit counts.
    store(16384, 16384);
    // With an empty display list, 16384 on both axes passes and 16385 fails.
    EXPECT_TRUE(nov::readStoredClientSize(&reader, {}).valid);
    store(16385, 300);
    EXPECT_FALSE(nov::readStoredClientSize(&reader, {}).valid);
}

TEST_F(StoredSizeTest, WindowOpensAtTheScenarioSizeInstead) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    // SDL setenv leaves a video driver already chosen in place; init must succeed before any
    // window is made.
    ASSERT_TRUE(kelp::core::initSdlApp(0, nullptr).init());
    // The stored height of 16385 is rejected, so the window takes the scenario's 400 x 300 without
    // showing a message box.
    store(640, 16385);
    quaven::test::LogCapture log;
    auto window = nov::createMainWindow(&reader, "");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->getClientSize(), (kelp::core::WindowSize{400, 300}));
    EXPECT_TRUE(log.boxes().empty());
    window->destroy();
}

TEST_F(StoredSizeTest, AWindowThatCannotBeMadeIsReportedWithTheReason) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_TRUE(kelp::core::initSdlApp(0, nullptr).init());
    nov::QelReader tooLarge;
    // A scenario width of 20000 leaves no size to fall back to, so creation fails.
    ASSERT_TRUE(tooLarge.read(scenario(20000, 300)));
    quaven::test::LogCapture log;
    EXPECT_FALSE(nov::createMainWindow(&tooLarge, ""));
    ASSERT_EQ(log.boxes().size(), 1u);
    // rfind at position 0 tests for a prefix; the next check requires text after it.
    EXPECT_EQ(log.boxes()[0].rfind("The main window cannot be created.\n", 0), 0u)
        << log.boxes()[0];
    EXPECT_GT(log.boxes()[0].size(), std::string("The main window cannot be created.\n").size())
        << "with the reason";
}

} // namespace
