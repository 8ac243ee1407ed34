/*
 * Saves the main window's position, client size, resizable flag and maximized state to the
 * settings store, and restores them when the main window is built. The readers check the stored
 * values against the current display bounds and return a result marked not valid when a check
 * fails. createMainWindow then keeps the scenario's settings for those parts. It reads the
 * scenario's size first, then the stored size, position and maximized state, because the position
 * check uses whichever client size the window will get.
 */
#include "engine/windowplacement.h"

#include "engine/appsettingsbase.h"
#include "platform/window/displaymode.h"
#include "platform/window/mousehider.h"
#include "platform/window/windowjoytokey.h"
#include "platform/window/windowkeyboard.h"
#include "platform/window/windowmouse.h"
#include "platform/window/windowsdl.h"
#include "platform/text/log.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"

#include <SDL.h>
#include <algorithm>
#include <cstdint>

namespace nov {

void savePlacement(const kelp::core::Window* window, const QelReader* reader) {
    if (window == nullptr || !window->exists()) {
        return;
    }
    // Every value is read from the window before the store is opened; nothing is written for a
    // missing or no longer existing window, or when the key cannot be opened.
    const kelp::core::WindowPoint position = window->getPosition();
    const kelp::core::WindowSize size = window->getClientSize();
    const bool resizable = window->isResizable();
    const bool maximized = window->isMaximized();
    AppSettingsWriter store(reader);
    if (!store.registryKey().isOpen()) {
        return;
    }
    // One change of the store: a second player closing at the same time cannot interleave.
    store.registryKey().beginChanges();
    store.writeInt(kMainWindowPosX, position.x);
    store.writeInt(kMainWindowPosY, position.y);
    store.writeInt(kMainWindowClientSizeX, size.width);
    store.writeInt(kMainWindowClientSizeY, size.height);
    store.writeBool(kMainWindowResizable, resizable);
    store.writeBool(kMainWindowMaximized, maximized);
    store.registryKey().commitChanges();
}

StoredPosition readStoredPosition(const QelReader* reader, int clientWidth, int clientHeight) {
    return readStoredPosition(reader, clientWidth, clientHeight, kelp::core::getAllDisplayBounds());
}

StoredPosition readStoredPosition(const QelReader* reader, int clientWidth, int clientHeight,
                                  const std::vector<kelp::core::WindowRect>& displays) {
    AppSettingsReader store(reader);
    if (!store.registryKey().isOpen() || !store.hasValue(kMainWindowPosX) ||
        !store.hasValue(kMainWindowPosY)) {
        return {};
    }
    const int x = store.readInt(kMainWindowPosX, 0);
    const int y = store.readInt(kMainWindowPosY, 0);
    // The caption lies just above the client area.
    const int caption = std::max(kCaptionHeightEstimate, 1);
    const kelp::core::WindowRect strip{x, y - caption, clientWidth, caption};
    if (!kelp::core::rectIsOnSomeDisplay(strip, displays)) {
        return {};
    }
    // The centre is computed in long long so that x near INT32_MAX plus half the width cannot
    // overflow, and a centre outside the int range is rejected before the cast. For x = 100 and a
    // width of 800, the centre x is 500.
    const long long cx = static_cast<long long>(x) + clientWidth / 2;
    const long long cy = static_cast<long long>(y) + clientHeight / 2;
    if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX ||
        !kelp::core::pointIsOnSomeDisplay(static_cast<int>(cx), static_cast<int>(cy), displays)) {
        return {};
    }
    return {x, y, true};
}

bool clientSizeFits(int width, int height, const std::vector<kelp::core::WindowRect>& displays) {
    // Each side must lie between 1 and kMaxWindowExtent, inclusive, whatever the displays.
    if (width < 1 || height < 1 || width > kMaxWindowExtent || height > kMaxWindowExtent) {
        return false;
    }
    // With no display bounds known, only the range check above applies.
    if (displays.empty()) {
        return true;
    }
    // No larger than the area that all displays together span.
    long long left = displays.front().x, top = displays.front().y;
    long long right = left, bottom = top;
    for (const kelp::core::WindowRect& d : displays) {
        left = std::min<long long>(left, d.x);
        top = std::min<long long>(top, d.y);
        right = std::max<long long>(right, static_cast<long long>(d.x) + d.width);
        bottom = std::max<long long>(bottom, static_cast<long long>(d.y) + d.height);
    }
    return width <= right - left && height <= bottom - top;
}

StoredClientSize readStoredClientSize(const QelReader* reader) {
    return readStoredClientSize(reader, kelp::core::getAllDisplayBounds());
}

StoredClientSize readStoredClientSize(const QelReader* reader,
                                      const std::vector<kelp::core::WindowRect>& displays) {
    AppSettingsReader store(reader);
    // A stored size is only used when the stored resizable flag is true; for a fixed-size window
    // the stored size is ignored even if present.
    if (!store.registryKey().isOpen() || !store.hasValue(kMainWindowResizable) ||
        !store.hasValue(kMainWindowClientSizeX) || !store.hasValue(kMainWindowClientSizeY) ||
        !store.readBool(kMainWindowResizable)) {
        return {};
    }
    const int width = store.readInt(kMainWindowClientSizeX, 0);
    const int height = store.readInt(kMainWindowClientSizeY, 0);
    if (!clientSizeFits(width, height, displays)) {
        // An out-of-range size is logged at level 3 and the scenario's size is used instead.
        kelp::core::log(3, "The stored main window size %d x %d is out of range and is ignored.",
                        width, height);
        return {};
    }
    return {width, height, true};
}

bool readStoredMaximized(const QelReader* reader) {
    AppSettingsReader store(reader);
    // The value is returned as readBool gives it; no open-key or presence check is made here.
    return store.readBool(kMainWindowMaximized);
}

kelp::core::WindowSize readWindowOptions(const QelReader* reader) {
    const QelOptionMapPtr options = QelReader::getOptionMap(reader, "MainWindow");
    // Each side falls back to 640 by 480 when the "MainWindow" map lacks the entry.
    return {QelOptionMap::getInt("ClientWidth", options, 640),
            QelOptionMap::getInt("ClientHeight", options, 480)};
}

std::shared_ptr<kelp::core::Window> createMainWindow(const QelReader* reader,
                                                     const std::string& className) {
    const kelp::core::WindowSize requested = readWindowOptions(reader);
    const StoredClientSize stored = readStoredClientSize(reader);

    auto window = std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
    window->setTitle(QelReader::getOptionString("Title", reader, ""));
    window->setIcon("ID_ICON_APP");
    // The scenario's size is always set as the requested size; a valid stored size is then set on
    // top of it as the actual client size.
    window->setRequestedClientSize(requested.width, requested.height);
    window->setFixedFrameStyle();
    if (stored.valid) {
        window->setClientSize(stored.width, stored.height);
    }
    // The position is checked against the size the window will actually get, so a stored size
    // changes which positions pass.
    const kelp::core::WindowSize size =
        stored.valid ? kelp::core::WindowSize{stored.width, stored.height} : requested;
    const StoredPosition position = readStoredPosition(reader, size.width, size.height);
    if (position.valid) {
        window->setPosition(position.x, position.y);
    }
    if (readStoredMaximized(reader)) {
        window->setShowMaximized();
    }
    window->setClassName(className);
    // On failure the window is dropped, null is returned, and none of the input parts below are
    // attached.
    if (!window->create()) {
        kelp::core::log(2, "The main window cannot be created.\n%s", SDL_GetError());
        return nullptr;
    }
    // The input parts are attached only after create succeeds, each built on the created window.
    window->setPart("WindowMouse", std::make_shared<kelp::core::WindowMouse>(*window));
    window->setPart("WindowKeyboard", std::make_shared<kelp::core::WindowKeyboard>(*window));
    window->setPart("WindowJoyToKey", std::make_shared<kelp::core::WindowJoyToKey>(*window));
    window->setPart("WindowMouseHider", std::make_shared<kelp::core::WindowMouseHider>(*window));
    return window;
}

} // namespace nov
