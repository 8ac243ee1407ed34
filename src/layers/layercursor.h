#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/settingitem.h"
#include "scenario/contextholder.h"
#include "screen/screen2dinput.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace kelp::imagecompo {
class Component;
class ScreenInputComponent;
} // namespace kelp::imagecompo

namespace nov {

class LayerManager;

// Where the layer cursor's cursors come from and how one is shown. Cursors are opaque handles
// that the back end owns until it goes; null means the cursor does not exist.
class LayerCursorBackend {
public:
    // The system cursors by the layer cursor's own numbering: 0 arrow, 1 cross, 2 hand, 3 I-beam,
    // 4 wait, 5 help, 6 size all, 7 size north-east / south-west, 8 size north / south, 9 size
    // north-west / south-east, 10 size west / east.
    static constexpr std::int32_t kSystemCursorCount = 11;

    virtual ~LayerCursorBackend() = default;
    // The program's cursor resource of that name, or null.
    virtual void* loadResourceCursor(const std::string& name) = 0;
    // The system cursor of the number, or null when the system has none.
    virtual void* loadSystemCursor(std::int32_t number) = 0;
    virtual void setCursor(void* cursor) = 0;
};

// The back end on SDL: system cursors from SDL_CreateSystemCursor, resource cursors from BMP
// images of resource type "CURSOR" (hot spot at the top-left corner), shown by SDL_SetCursor.
// SDL has no help cursor. Without a video system nothing loads.
std::unique_ptr<LayerCursorBackend> makeSdlLayerCursorBackend();

// The mouse cursors of the layers: a cursor index 0-99 per layer id, or one cursor for every
// layer. Whenever the pointer moves, the cursor of the layer under it is shown: the cursor of
// its index from the program's resources "ID_CURSOR_%02d", with system cursors for the indexes
// 0-10 that have no resource; cursor zero for a layer without an entry or with an index that
// did not load; the default cursor ("ID_CURSOR_DEFAULT", else the arrow) where no layer is. The
// setting "LayerCursorEnabled" switches it off: then the arrow shows everywhere. The entries
// outlive their layers. Saved as the record "LyCM": the tags "LyCM" and "LxCM", u8 all layers,
// i32 all-layers index, i32 count, then per entry in ascending layer id i32 layer id and i32
// cursor index.
class LayerCursorManager : public ContextHolder, public kelp::screen2d::Screen2DInputListener {
public:
    static constexpr std::int32_t kMaxIndex = 99;
    static constexpr std::size_t kMaxEntries = 65535;

    // Hears the pointer through input (when given) after the root component has.
    LayerCursorManager(std::unique_ptr<LayerCursorBackend> backend,
                       kelp::screen2d::Screen2DInput* input,
                       kelp::imagecompo::ScreenInputComponent* root, LayerManager* layers);
    ~LayerCursorManager() override;
    LayerCursorManager(const LayerCursorManager&) = delete;
    LayerCursorManager& operator=(const LayerCursorManager&) = delete;

    // Loads the cursor of the index into the table unless it is there, negative or above 99.
    void loadCursor(std::int32_t index);
    // The cursor for a component (see the class comment).
    void* cursorFor(const kelp::imagecompo::Component* component) const;
    // Shows the cursor for the point of the root component (the arrow while disabled).
    void updateCursor(std::int32_t x, std::int32_t y);
    // updateCursor at the root component's last pointer position.
    void updateCursor();

    bool isEnabled() const { return enabled_; }
    // A change shows the right cursor at once.
    void setEnabled(bool enabled);

    // Command 416's pieces: the all-layers cursor, and the cursor of one layer or of a range of
    // layers (each new entry only while the map holds fewer than 65535).
    void setAllLayersCursor(std::int32_t index);
    void setLayerCursor(std::int32_t layerId, std::int32_t index);
    void setLayerCursors(std::int32_t first, std::int32_t last, std::int32_t index);
    // Command 417's pieces.
    void clearAllLayersCursor();
    void clearLayerCursor(std::int32_t layerId);
    void clearLayerCursors(std::int32_t first, std::int32_t last);

    void* currentCursor() const { return current_; }
    void* arrowCursor() const { return arrow_; }
    void* defaultCursor() const { return default_; }
    void* cursorZero() const { return zero_; }
    // The loaded cursor of the index, or null.
    void* tableCursor(std::int32_t index) const;
    const std::map<std::int32_t, std::int32_t>& layerCursors() const { return layerCursors_; }
    bool allLayers() const { return allLayers_; }
    std::int32_t allLayersIndex() const { return allLayersIndex_; }

    void mouseMove(std::int32_t x, std::int32_t y, std::int32_t buttons) override;

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    // False for foreign tags, an all-layers index outside 0-99 or more than 65535 entries; a
    // short record throws kelp::io::IOFormatException.
    bool load(kelp::io::InputStream& in) override;
    bool afterLoad() override { return true; }

private:
    // Stores an entry when there is room (a present entry is replaced only then).
    bool putEntry(std::int32_t layerId, std::int32_t index);
    void show(void* cursor);

    std::unique_ptr<LayerCursorBackend> backend_;
    kelp::screen2d::Screen2DInput* input_;
    kelp::imagecompo::ScreenInputComponent* root_;
    LayerManager* layers_;
    bool enabled_ = true;
    void* arrow_ = nullptr;
    void* default_ = nullptr;
    void* zero_ = nullptr;
    void* current_ = nullptr;
    std::map<std::int32_t, std::int32_t> layerCursors_;
    bool allLayers_ = false;
    std::int32_t allLayersIndex_ = 0;
    std::map<std::int32_t, void*> table_;
};

// "LayerCursorEnabled": the layer cursor's switch.
class SettingItemLayerCursorEnabled : public SettingItemBool {
public:
    explicit SettingItemLayerCursorEnabled(LayerCursorManager* manager)
        : SettingItemBool("LayerCursorEnabled", ""), manager_(manager) {}

    bool getBool() const override { return manager_ != nullptr && manager_->isEnabled(); }
    void setBool(bool value) override;

private:
    LayerCursorManager* manager_;
};

// Command 416 sets cursors (tag 4 the index; with tag 3 true for every layer, tag 0 for one
// layer, tags 1 and 2 for a range of layer ids) and command 417 clears them (tag 3 true every
// cursor, tag 0 one layer's, tags 1 and 2 a range). A range walks only what it can change, so
// the widest range ends quickly.
class LayerCursorCmdExecutor : public NoBlockCodeCmdExecutorImpl<LayerCursorCmdExecutor> {
public:
    static const CodeCmdEntry<LayerCursorCmdExecutor> kCommandTable[];

    explicit LayerCursorCmdExecutor(LayerCursorManager* manager) : manager_(manager) {}

    void cmdSet();
    void cmdClear();

private:
    LayerCursorManager* manager_;
};

} // namespace nov
