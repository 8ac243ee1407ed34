/*
 * Maps layer ids to mouse cursor indexes and shows, on each pointer move, the cursor of the layer
 * under the pointer. The SDL back end turns a name or a system number into an opaque cursor handle
 * and owns every handle it made. LayerCursorManager loads each index at most once into table_. It
 * keeps per-layer entries in layerCursors_, with allLayers_ overriding them. It resolves the hit
 * component through LayerManager and hands the handle to the back end. The scenario commands 416
 * and 417 read tagged arguments and call the manager's set and clear methods, each of which
 * re-shows the cursor at once.
 */
#include "layers/layercursor.h"

#include "layers/layermanager.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/resources/resource.h"
#include "scenario/codereader.h"
#include "scenario/streamwriters.h"
#include "screen/screeninputcomponent.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace nov {

namespace {

constexpr char kTag[4] = {'L', 'y', 'C', 'M'};
constexpr char kSecondTag[4] = {'L', 'x', 'C', 'M'};
constexpr std::int32_t kHandNumber = 2;

// Cursors belong to SDL's video subsystem: none is made while it is not running (SDL would ask
// the mouse of the video driver that ran last, which has quit), and those made go with it when
// it quits.
bool videoRunning() {
    // SDL_WasInit returns the subset of the given flags that is running, so any nonzero value
    // means video is up.
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

class SdlLayerCursorBackend : public LayerCursorBackend {
public:
    ~SdlLayerCursorBackend() override {
        // (SDL frees only cursors of its running video subsystem: those that went with it are
        // passed over.)
        for (SDL_Cursor* cursor : cursors_) {
            // Every handle given out by keep is in this list, so the back end frees each cursor it
            // made exactly once.
            SDL_FreeCursor(cursor);
        }
    }

    void* loadResourceCursor(const std::string& name) override {
        const std::span<const std::uint8_t> bytes = kelp::core::findResource("CURSOR", name);
        // The resource lookup happens before the video check, but either failing yields null,
        // which callers treat as "no such cursor".
        if (bytes.empty() || !videoRunning()) {
            return nullptr;
        }
        // A read-only stream over the resource bytes; passing 1 to SDL_LoadBMP_RW closes that
        // stream whether or not the load succeeds.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        SDL_Surface* surface = rw != nullptr ? SDL_LoadBMP_RW(rw, 1) : nullptr;
        if (surface == nullptr) {
            return nullptr;
        }
        // The hot spot is at (0, 0). Only the cursor is kept, so the surface is freed here on both
        // the success and the failure path.
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 0, 0);
        SDL_FreeSurface(surface);
        return keep(cursor);
    }

    void* loadSystemCursor(std::int32_t number) override {
        // The table follows the layer cursor's numbering, not SDL's order. Entry 5 holds
        // SDL_NUM_SYSTEM_CURSORS as a marker for "no such cursor", which the check below turns
        // into null.
        static constexpr SDL_SystemCursor kSystem[kSystemCursorCount] = {
            SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND,
            SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_WAIT,      SDL_NUM_SYSTEM_CURSORS,
            SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZENS,
            SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,
        };
        if (number < 0 || number >= kSystemCursorCount ||
            kSystem[number] == SDL_NUM_SYSTEM_CURSORS || !videoRunning()) {
            return nullptr;
        }
        return keep(SDL_CreateSystemCursor(kSystem[number]));
    }

    void setCursor(void* cursor) override {
        // A null handle leaves whatever cursor SDL is showing unchanged.
        if (cursor != nullptr) {
            SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
        }
    }

private:
    // Records the handle so the destructor frees it; a failed creation (null) is passed through
    // without being recorded.
    void* keep(SDL_Cursor* cursor) {
        if (cursor != nullptr) {
            cursors_.push_back(cursor);
        }
        return cursor;
    }

    std::vector<SDL_Cursor*> cursors_;
};

std::string resourceName(std::int32_t index) {
    char name[32];
    // Two digits with a leading zero, so index 7 gives "ID_CURSOR_07" and 99 gives "ID_CURSOR_99".
    // Every index loadCursor accepts fits the buffer.
    std::snprintf(name, sizeof name, "ID_CURSOR_%02d", static_cast<int>(index));
    return name;
}

} // namespace

std::unique_ptr<LayerCursorBackend> makeSdlLayerCursorBackend() {
    return std::make_unique<SdlLayerCursorBackend>();
}

LayerCursorManager::LayerCursorManager(std::unique_ptr<LayerCursorBackend> backend,
                                       kelp::screen2d::Screen2DInput* input,
                                       kelp::imagecompo::ScreenInputComponent* root,
                                       LayerManager* layers)
    : backend_(std::move(backend)), input_(input), root_(root), layers_(layers) {
    // The arrow loads first because both the default cursor and cursor zero fall back to it;
    // without a back end all three stay null.
    if (backend_) {
        arrow_ = backend_->loadSystemCursor(0);
        default_ = backend_->loadResourceCursor("ID_CURSOR_DEFAULT");
    }
    if (default_ == nullptr) {
        default_ = arrow_;
    }
    // Cursor zero goes through the normal path first (resource "ID_CURSOR_00", then the system
    // arrow).
    loadCursor(0);
    zero_ = tableCursor(0);
    if (zero_ == nullptr) {
        zero_ = arrow_;
        // Storing the arrow, even when it is null, marks index 0 as present, so later
        // loadCursor(0) calls do not retry it.
        table_[0] = arrow_;
    }
    current_ = default_;
    if (input_ != nullptr) {
        // Registration comes last, so no pointer event reaches a half-built manager.
        input_->addListener(this);
    }
}

LayerCursorManager::~LayerCursorManager() {
    if (input_ != nullptr) {
        input_->removeListener(this);
    }
}

void LayerCursorManager::loadCursor(std::int32_t index) {
    // Failed loads are not stored, so a later call for the same index tries again.
    if (index < 0 || index > kMaxIndex || table_.contains(index) || !backend_) {
        return;
    }
    void* cursor = backend_->loadResourceCursor(resourceName(index));
    // Order of lookup: the numbered resource, then the system cursor for 0-10, and for index 2
    // only the "ID_CURSOR_HAND" resource. Example: index 2 with no "ID_CURSOR_02" and no system
    // hand ends at "ID_CURSOR_HAND", while index 50 without "ID_CURSOR_50" gets nothing.
    if (cursor == nullptr && index < LayerCursorBackend::kSystemCursorCount) {
        cursor = backend_->loadSystemCursor(index);
        if (cursor == nullptr && index == kHandNumber) {
            cursor = backend_->loadResourceCursor("ID_CURSOR_HAND");
        }
    }
    if (cursor != nullptr) {
        table_[index] = cursor;
    }
}

void* LayerCursorManager::tableCursor(std::int32_t index) const {
    auto found = table_.find(index);
    return found != table_.end() ? found->second : nullptr;
}

void* LayerCursorManager::cursorFor(const kelp::imagecompo::Component* component) const {
    // A component that is no layer's own component (empty space, a child widget) gets the default
    // cursor, even when the all-layers cursor is set.
    if (component == nullptr || layers_ == nullptr) {
        return default_;
    }
    const std::optional<std::int32_t> layerId = layers_->findLayerIdByComponent(component);
    if (!layerId) {
        return default_;
    }
    std::optional<std::int32_t> index;
    // The all-layers index hides every per-layer entry without erasing them; clearing it brings
    // them back into use.
    if (allLayers_) {
        index = allLayersIndex_;
    } else if (auto entry = layerCursors_.find(*layerId); entry != layerCursors_.end()) {
        index = entry->second;
    }
    if (!index) {
        return zero_;
    }
    void* cursor = tableCursor(*index);
    // An index whose cursor never loaded shows cursor zero. For example, layer 3 set to index 50
    // with no such resource shows zero_.
    return cursor != nullptr ? cursor : zero_;
}

void LayerCursorManager::show(void* cursor) {
    // current_ is updated even without a back end, so currentCursor reports what would be shown.
    current_ = cursor;
    if (backend_) {
        backend_->setCursor(cursor);
    }
}

void LayerCursorManager::updateCursor(std::int32_t x, std::int32_t y) {
    if (!enabled_) {
        show(arrow_);
        return;
    }
    // A deep hit test at the point; with no root component the hit is null and the default cursor
    // shows.
    kelp::imagecompo::InputableComponent* hit =
        root_ != nullptr
            ? root_->hitTestDeep(x, y, nullptr, nullptr, kelp::imagecompo::kHitPosition)
            : nullptr;
    show(cursorFor(hit));
}

void LayerCursorManager::updateCursor() {
    const kelp::imagecompo::Point p =
        root_ != nullptr ? root_->pointerPosition() : kelp::imagecompo::Point{};
    updateCursor(p.x, p.y);
}

void LayerCursorManager::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    updateCursor();
}

void LayerCursorManager::mouseMove(std::int32_t /*x*/, std::int32_t /*y*/,
                                   std::int32_t /*buttons*/) {
    // The coordinates are ignored in favour of the root's hovered component. While disabled
    // nothing happens, since setEnabled already showed the arrow.
    if (enabled_) {
        show(cursorFor(root_ != nullptr ? root_->hovered() : nullptr));
    }
}

bool LayerCursorManager::putEntry(std::int32_t layerId, std::int32_t index) {
    // The size check comes before the insert, so the map never exceeds kMaxEntries; at the limit
    // even an existing layer's entry is left unchanged.
    if (layerCursors_.size() >= kMaxEntries) {
        return false;
    }
    // The cursor is loaded before the entry is stored; an index outside 0-99 is still stored, and
    // cursorFor then shows cursor zero for it.
    loadCursor(index);
    layerCursors_[layerId] = index;
    return true;
}

void LayerCursorManager::setAllLayersCursor(std::int32_t index) {
    loadCursor(index);
    allLayers_ = true;
    allLayersIndex_ = index;
    updateCursor();
}

void LayerCursorManager::setLayerCursor(std::int32_t layerId, std::int32_t index) {
    if (putEntry(layerId, index)) {
        updateCursor();
    }
}

void LayerCursorManager::setLayerCursors(std::int32_t first, std::int32_t last,
                                         std::int32_t index) {
    bool changed = false;
    // 64-bit steps, and no step once the map is full: the widest range ends after at most
    // 65535 new entries.
    for (std::int64_t id = first; id <= last && layerCursors_.size() < kMaxEntries; ++id) {
        // putEntry is called before the OR, so it runs for every id even after an earlier success.
        // A range with first above last runs no step.
        changed = putEntry(static_cast<std::int32_t>(id), index) || changed;
    }
    if (changed) {
        updateCursor();
    }
}

void LayerCursorManager::clearAllLayersCursor() {
    allLayers_ = false;
    allLayersIndex_ = 0;
    layerCursors_.clear();
    updateCursor();
}

void LayerCursorManager::clearLayerCursor(std::int32_t layerId) {
    if (layerCursors_.erase(layerId) != 0) {
        updateCursor();
    }
}

void LayerCursorManager::clearLayerCursors(std::int32_t first, std::int32_t last) {
    // A reversed range would put lower_bound(first) after upper_bound(last) and make the erase
    // range invalid.
    if (last < first) {
        return;
    }
    // Only the entries inside the range are visited.
    auto from = layerCursors_.lower_bound(first);
    // upper_bound makes the range inclusive of last.
    auto to = layerCursors_.upper_bound(last);
    if (from != to) {
        layerCursors_.erase(from, to);
        updateCursor();
    }
}

// Same as clearAllLayersCursor. The enabled switch and the loaded cursor table are kept.
bool LayerCursorManager::reset() {
    allLayers_ = false;
    allLayersIndex_ = 0;
    layerCursors_.clear();
    updateCursor();
    return true;
}

void LayerCursorManager::save(kelp::io::OutputStream& out) {
    out.write(kTag, 4);
    out.write(kSecondTag, 4);
    writeU8(out, allLayers_ ? 1 : 0);
    writeI32(out, allLayersIndex_);
    // The count always fits an i32, because the map never holds more than 65535 entries.
    writeI32(out, static_cast<std::int32_t>(layerCursors_.size()));
    for (const auto& [layerId, index] : layerCursors_) {
        writeI32(out, layerId);
        writeI32(out, index);
    }
}

bool LayerCursorManager::load(kelp::io::InputStream& in) {
    char tag[4];
    char second[4];
    // A short read of the tags throws, while readable but wrong tags return false further down.
    if (in.read(tag, 4) != 4 || in.read(second, 4) != 4) {
        throw kelp::io::IOFormatException();
    }
    if (std::memcmp(tag, kTag, 4) != 0 || std::memcmp(second, kSecondTag, 4) != 0) {
        return false;
    }
    const bool all = kelp::io::readU8(in) != 0;
    // The u32 is cast to i32, so a stored negative index comes back negative and the range check
    // can reject it. It is checked only when the all-layers flag is set.
    const auto allIndex = static_cast<std::int32_t>(kelp::io::readU32(in));
    if (all && (allIndex < 0 || allIndex > kMaxIndex)) {
        return false;
    }
    const auto count = static_cast<std::int32_t>(kelp::io::readU32(in));
    if (count < 0 || static_cast<std::size_t>(count) > kMaxEntries) {
        return false;
    }
    // Every check that returns false runs before the first state change, so a rejected record
    // leaves the manager as it was.
    allLayers_ = all;
    allLayersIndex_ = allIndex;
    if (all) {
        loadCursor(allIndex);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const auto layerId = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto index = static_cast<std::int32_t>(kelp::io::readU32(in));
        loadCursor(index);
        // emplace keeps any entry already present for the layer id, so for a duplicated id the
        // earlier pair wins.
        layerCursors_.emplace(layerId, index);
    }
    updateCursor();
    return true;
}

void SettingItemLayerCursorEnabled::setBool(bool value) {
    // With no manager the setting is ignored and getBool reports false.
    if (manager_ != nullptr) {
        manager_->setEnabled(value);
    }
}

// ---- commands

const CodeCmdEntry<LayerCursorCmdExecutor> LayerCursorCmdExecutor::kCommandTable[] = {
    {416, false, &LayerCursorCmdExecutor::cmdSet},
    {417, false, &LayerCursorCmdExecutor::cmdClear},
    {0, false, nullptr},
};

namespace {

// Each optional stays empty until its tag is read; a repeated tag overwrites the earlier value.
struct CursorArguments {
    std::optional<std::int32_t> layerId;
    std::optional<std::int32_t> first;
    std::optional<std::int32_t> last;
    bool all = false;
    std::optional<std::int32_t> index;
};

CursorArguments readCursorArguments(CodeReader& code, bool withIndex) {
    CursorArguments a;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            a.layerId = code.evaluateInt();
            break;
        case 1:
            a.first = code.evaluateInt();
            break;
        case 2:
            a.last = code.evaluateInt();
            break;
        case 3:
            a.all = code.evaluateBool();
            break;
        case 4:
            if (withIndex) {
                a.index = code.evaluateInt();
                break;
            }
            [[fallthrough]];
        default:
            // Unused tags, including tag 4 when reading for a clear, are still evaluated so the
            // reader stays on the next tag.
            code.evaluateVoid();
            break;
        }
    }
    return a;
}

} // namespace

void LayerCursorCmdExecutor::cmdSet() {
    const CursorArguments a = readCursorArguments(reader(), true);
    // Without an index nothing is set, even if targets were given.
    if (manager_ == nullptr || !a.index) {
        return;
    }
    // One command can combine all three targets. They apply in the order all layers, one layer,
    // range, and each re-shows the cursor.
    if (a.all) {
        manager_->setAllLayersCursor(*a.index);
    }
    if (a.layerId) {
        manager_->setLayerCursor(*a.layerId, *a.index);
    }
    if (a.first && a.last) {
        manager_->setLayerCursors(*a.first, *a.last, *a.index);
    }
}

void LayerCursorCmdExecutor::cmdClear() {
    const CursorArguments a = readCursorArguments(reader(), false);
    if (manager_ == nullptr) {
        return;
    }
    // The clear forms combine the same way. Clearing all also empties the per-layer map, so a
    // layer or range clear after it finds nothing to remove.
    if (a.all) {
        manager_->clearAllLayersCursor();
    }
    if (a.layerId) {
        manager_->clearLayerCursor(*a.layerId);
    }
    if (a.first && a.last) {
        manager_->clearLayerCursors(*a.first, *a.last);
    }
}

} // namespace nov
