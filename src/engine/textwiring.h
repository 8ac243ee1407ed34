#pragma once

#include <memory>

namespace kelp::imagecompo {
class InputableComponent;
}

namespace nov {

class ClickCmdExecutor;
class Decoder;
class ExecSpeed;
class KeyCommandMaps;
class LayerManager;
class MessageHistoryBuffer;
class MessageHistoryCmdExecutor;
class QelReader;
class SelectCmdExecutor;
class SnapshotTaker;
class TextAreaLayerCmdExecutor;
class TextAreaLayerSelector;
class TextWaitMarkManager;
class VirtualFontNameTable;
struct UserMessageSpeed;
namespace textarealayer {
class TextAreaLayer;
class TextAreaLayerType;
} // namespace textarealayer

// The message text side of a player.
struct TextComponents {
    std::shared_ptr<MessageHistoryBuffer> history;
    std::shared_ptr<MessageHistoryCmdExecutor> historyCmdExecutor;
    std::shared_ptr<UserMessageSpeed> messageSpeed;
    std::shared_ptr<VirtualFontNameTable> fontMap;
    std::shared_ptr<textarealayer::TextAreaLayerType> textAreaType;
    std::shared_ptr<textarealayer::TextAreaLayer> defaultTextArea;
    std::shared_ptr<TextAreaLayerSelector> selector;
    std::shared_ptr<TextAreaLayerCmdExecutor> textCmdExecutor;
    std::shared_ptr<TextWaitMarkManager> clickMarks;
    std::shared_ptr<ClickCmdExecutor> clickCmdExecutor;
    std::shared_ptr<TextWaitMarkManager> selectMarks;
    std::shared_ptr<SelectCmdExecutor> selectCmdExecutor;
};

// Builds the message text side: the history buffer (32 KiB, recording) and its commands
// 128-131; the text area layer type; the default text area as protected layer -2, a child of
// the screen area with z 0; the selector (selecting -2); the text area executor as the
// decoder's default executor and for 496-538; the click wait and selection executors (96-99,
// 112-115), each with its own click-wait marks, listening to the screen area.
void wireTextArea(TextComponents& text, kelp::imagecompo::InputableComponent* screenArea,
                  std::shared_ptr<LayerManager> layers, std::shared_ptr<const QelReader> reader,
                  Decoder* decoder, std::shared_ptr<ExecSpeed> speed, KeyCommandMaps* keyMaps,
                  std::shared_ptr<SnapshotTaker> snapshots);

} // namespace nov
