/*
 * Writes the requested screen options into the global screen settings before the window's screen
 * is built, so the screen is made from the updated record. It then builds the input root on that
 * screen and a frame presenter over the root, and hooks the presenter into the application's main
 * loop. The presenter's deleter unhooks it from the loop, so releasing holder.framePresenter is
 * enough to stop the loop from calling it.
 */
#include "engine/screenwiring.h"

#include "engine/appbase.h"
#include "engine/appsettingsbase.h"
#include "engine/componentholder.h"
#include "platform/frame/mainloop.h"
#include "platform/window/window.h"
#include "scenario/qelreader.h"
#include "screen/screen2dbywindow.h"
#include "screen/screencomponentfliper.h"
#include "screen/screeninputcomponent.h"
#include "screen/screensettings.h"

namespace nov {

namespace {

void readFullscreenValues(const QelReader* reader) {
    AppSettingsReader store(reader);
    if (!store.registryKey().isOpen()) {
        return; // the record keeps its values
    }
    // A value the store lacks stays nullopt rather than 0, so applyFullscreenRegistryValues can
    // tell an absent entry from a stored zero.
    auto value = [&](const char* name) -> std::optional<std::int32_t> {
        if (!store.hasValue(name)) {
            return std::nullopt;
        }
        return store.readInt(name, 0);
    };
    kelp::screen2d::FullscreenRegistryValues values;
    values.width = value("FullscreenWidth");
    values.height = value("FullscreenHeight");
    values.bits = value("FullscreenBits");
    values.freq = value("FullscreenFreq");
    values.stretchMethod = value("FullscreenStretchMethod");
    // The edits go to a copy that is assigned back in one step, so the global record changes only
    // after all five values have been applied.
    kelp::screen2d::ScreenSettings copy = kelp::screen2d::screenSettings();
    kelp::screen2d::applyFullscreenRegistryValues(copy, values);
    kelp::screen2d::screenSettings() = copy;
}

} // namespace

void wireScreen(ComponentHolder& holder) {
    if (holder.app == nullptr || !holder.app->getWindow()) {
        return;
    }
    const std::shared_ptr<kelp::core::Window>& window = holder.app->getWindow();
    // DirectDraw is only ever switched on here; without the request the setting keeps whatever
    // value it already had.
    if (holder.app->directDrawRequested()) {
        kelp::screen2d::screenSettings().useDirectDraw = true;
    }
    readFullscreenValues(holder.reader.get());

    holder.screen = std::make_shared<kelp::screen2d::Screen2DByWindow>(window);

    holder.inputRoot =
        kelp::imagecompo::makeComponent<kelp::imagecompo::ScreenInputComponent>(holder.screen);
    holder.inputRoot->setVisible(true);
    holder.inputRoot->setKeyEnabled(true);

    // The presenter leaves the main loop before it goes, and goes before the root.
    kelp::core::MainLoop* loop = &holder.app->getMainLoop();
    // Built with new and a custom deleter instead of make_shared, because only a deleter can
    // capture the loop and run removeTimeWaitObject before the object is freed.
    holder.framePresenter = std::shared_ptr<kelp::imagecompo::ScreenComponentFliper>(
        new kelp::imagecompo::ScreenComponentFliper(holder.inputRoot.get()),
        [loop](kelp::imagecompo::ScreenComponentFliper* presenter) {
            loop->removeTimeWaitObject(presenter);
            delete presenter;
        });
    loop->addTimeWaitObject(holder.framePresenter.get());
}

} // namespace nov
