#include "engine/windowplacement.h"

#include "engine/appsettingsbase.h"
#include "platform/window/displaymode.h"
#include "platform/window/mousehider.h"
#include "platform/window/windowjoytokey.h"
#include "platform/window/windowkeyboard.h"
#include "platform/window/windowmouse.h"
#include "platform/window/windowsdl.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"

#include <algorithm>
#include <cstdint>

namespace nov {

void savePlacement(const kelp::core::Window* window, const QelReader* reader) {
    if (window == nullptr || !window->exists()) {
        return;
    }
    const kelp::core::WindowPoint position = window->getPosition();
    const kelp::core::WindowSize size = window->getClientSize();
    const bool resizable = window->isResizable();
    const bool maximized = window->isMaximized();
    AppSettingsWriter store(reader);
    if (!store.registryKey().isOpen()) {
        return;
    }
    store.writeInt(kMainWindowPosX, position.x);
    store.writeInt(kMainWindowPosY, position.y);
    store.writeInt(kMainWindowClientSizeX, size.width);
    store.writeInt(kMainWindowClientSizeY, size.height);
    store.writeBool(kMainWindowResizable, resizable);
    store.writeBool(kMainWindowMaximized, maximized);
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
    const long long cx = static_cast<long long>(x) + clientWidth / 2;
    const long long cy = static_cast<long long>(y) + clientHeight / 2;
    if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX ||
        !kelp::core::pointIsOnSomeDisplay(static_cast<int>(cx), static_cast<int>(cy), displays)) {
        return {};
    }
    return {x, y, true};
}

StoredClientSize readStoredClientSize(const QelReader* reader) {
    AppSettingsReader store(reader);
    if (!store.registryKey().isOpen() || !store.hasValue(kMainWindowResizable) ||
        !store.hasValue(kMainWindowClientSizeX) || !store.hasValue(kMainWindowClientSizeY) ||
        !store.readBool(kMainWindowResizable)) {
        return {};
    }
    return {store.readInt(kMainWindowClientSizeX, 0), store.readInt(kMainWindowClientSizeY, 0),
            true};
}

bool readStoredMaximized(const QelReader* reader) {
    AppSettingsReader store(reader);
    return store.readBool(kMainWindowMaximized);
}

kelp::core::WindowSize readWindowOptions(const QelReader* reader) {
    const QelOptionMapPtr options = QelReader::getOptionMap(reader, "MainWindow");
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
    window->setRequestedClientSize(requested.width, requested.height);
    window->setFixedFrameStyle();
    if (stored.valid) {
        window->setClientSize(stored.width, stored.height);
    }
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
    if (!window->create()) {
        return nullptr;
    }
    window->setPart("WindowMouse", std::make_shared<kelp::core::WindowMouse>(*window));
    window->setPart("WindowKeyboard", std::make_shared<kelp::core::WindowKeyboard>(*window));
    window->setPart("WindowJoyToKey", std::make_shared<kelp::core::WindowJoyToKey>(*window));
    window->setPart("WindowMouseHider", std::make_shared<kelp::core::WindowMouseHider>(*window));
    return window;
}

} // namespace nov
