/*
 * Fills only the empty fields of a TextComponents, so it can run on a record that already holds
 * some parts, which are then kept and reused. The history, speed record, font table and reader
 * make up one service bundle for the text area type. The selector, both wait-mark managers and the
 * executors share the layer manager. The four executors are registered with the decoder last, once
 * each of them exists.
 */
#include "engine/textwiring.h"

#include "enginecore/decoder.h"
#include "layers/layermanager.h"
#include "screen/inputablecomponent.h"
#include "text/history/messagehistorybuffer.h"
#include "text/history/messagehistorycmdexecutor.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/selectcmdexecutor.h"
#include "text/textarea/textareacmdexecutor.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textservices.h"
#include "text/textarea/textwaitmark.h"

namespace nov {

void wireTextArea(TextComponents& text, kelp::imagecompo::InputableComponent* screenArea,
                  std::shared_ptr<LayerManager> layers, std::shared_ptr<const QelReader> reader,
                  Decoder* decoder, std::shared_ptr<ExecSpeed> speed, KeyCommandMaps* keyMaps,
                  std::shared_ptr<SnapshotTaker> snapshots) {
    if (!text.history) {
        text.history =
            std::make_shared<MessageHistoryBuffer>(MessageHistoryBuffer::kDefaultCapacity);
    }
    if (!text.historyCmdExecutor) {
        text.historyCmdExecutor = std::make_shared<MessageHistoryCmdExecutor>(text.history);
    }
    if (!text.messageSpeed) {
        text.messageSpeed = std::make_shared<UserMessageSpeed>();
    }
    if (!text.fontMap) {
        text.fontMap = std::make_shared<VirtualFontNameTable>();
    }
    // The bundle is rebuilt on every call but only used when the type is made; an existing
    // textAreaType keeps the services it was made with.
    textarealayer::TextAreaServices services;
    services.speed = text.messageSpeed;
    services.history = text.history;
    services.fontMap = text.fontMap;
    services.resources = reader;
    if (!text.textAreaType) {
        text.textAreaType =
            std::make_shared<textarealayer::TextAreaLayerType>(reader.get(), nullptr, services);
    }
    // The type is registered on every call, including when it already existed.
    if (layers) {
        layers->registerLayerType(text.textAreaType);
    }
    if (!text.defaultTextArea) {
        text.defaultTextArea = text.textAreaType->create();
        // The area joins the screen area only when there is a layer manager, addLayer accepts it
        // and a screen area is given. Otherwise it is still stored in text, but it is not added as
        // a child and its z is not set.
        if (layers && layers->addLayer(text.defaultTextArea, true, -2) && screenArea != nullptr) {
            text.defaultTextArea->setZ(0);
            screenArea->addChild(text.defaultTextArea.get());
        }
    }
    if (!text.selector) {
        text.selector = std::make_shared<TextAreaLayerSelector>(layers);
        // The selector is reset only when it is first made; a reused selector keeps its state.
        text.selector->reset();
    }
    if (!text.textCmdExecutor) {
        text.textCmdExecutor =
            std::make_shared<TextAreaLayerCmdExecutor>(layers, text.selector, speed, snapshots);
    }
    if (!text.clickMarks) {
        text.clickMarks =
            std::make_shared<TextWaitMarkManager>(reader.get(), layers, text.selector);
    }
    if (!text.clickCmdExecutor) {
        text.clickCmdExecutor = std::make_shared<ClickCmdExecutor>(
            screenArea, speed, text.clickMarks, reader.get(), keyMaps);
    }
    // The click and selection waits get two separate managers built with the same arguments, so
    // each keeps its own marks.
    if (!text.selectMarks) {
        text.selectMarks =
            std::make_shared<TextWaitMarkManager>(reader.get(), layers, text.selector);
    }
    if (!text.selectCmdExecutor) {
        text.selectCmdExecutor = std::make_shared<SelectCmdExecutor>(
            text.selector, layers, screenArea, speed, text.selectMarks, reader.get(), keyMaps);
    }
    // Without a decoder every part is still built and stored, but no executor is registered.
    if (decoder != nullptr) {
        decoder->registerExecutor(*text.historyCmdExecutor);
        decoder->registerExecutor(*text.textCmdExecutor);
        decoder->registerExecutor(*text.clickCmdExecutor);
        decoder->registerExecutor(*text.selectCmdExecutor);
    }
}

} // namespace nov
