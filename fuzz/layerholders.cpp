// Loads arbitrary bytes as the save record of one of the layers' holders in the game list: the
// first byte picks the layer cursor ("LyCM") or the user layer attributes (bindings of layer
// attributes to settings), over colour layers 1 to 4 and an observable setting "S". What loads
// is saved again, and that record must load back. The loaded state keeps its bounds: at most
// 65535 cursor entries and an all-layers index of 0-99, only finite factors, and one observer
// count per bound setting that matches its bindings.
#include "fixtures/layerholderseeds.h"
#include "layers/colorlayer.h"
#include "layers/layercursor.h"
#include "layers/layermanager.h"
#include "platform/frame/messagepump.h"
#include "services/userlayerattributes.h"
#include "services/usersettingmanager.h"
#include "holderrecords.h"
#include "silence.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Every cursor exists: a handle per resource name or system number.
class HandleBackend : public nov::LayerCursorBackend {
public:
    void* loadResourceCursor(const std::string& name) override { return &resources_[name]; }
    void* loadSystemCursor(std::int32_t number) override { return &system_[number]; }
    void setCursor(void* /*cursor*/) override {}

private:
    std::map<std::string, char> resources_;
    std::map<std::int32_t, char> system_;
};

struct Holders {
    Holders() {
        for (std::int32_t id = 1; id <= 4; ++id) {
            layers.addLayer(nov::makeComponentLayer<nov::ColorLayer>(), false, id);
        }
        settings->addItem(s);
    }
    nov::ContextHolder& pick(std::uint8_t selector) {
        if (selector % 2 == quaven::fixtures::kLayerCursorRecord) {
            return cursor;
        }
        return attributes;
    }
    void checkBounds() const {
        if (cursor.layerCursors().size() > nov::LayerCursorManager::kMaxEntries ||
            (cursor.allLayers() &&
             (cursor.allLayersIndex() < 0 ||
              cursor.allLayersIndex() > nov::LayerCursorManager::kMaxIndex))) {
            std::abort();
        }
        std::map<std::string, std::int32_t> counted;
        for (const auto& binding : attributes.bindings()) {
            if (!std::isfinite(binding.factor)) {
                std::abort();
            }
            ++counted[binding.settingName];
        }
        if (counted != attributes.observedSettings()) {
            std::abort();
        }
    }

    nov::LayerManager layers;
    std::shared_ptr<nov::UserSettingManager> settings = std::make_shared<nov::UserSettingManager>();
    std::shared_ptr<nov::SettingItemAnyInt> s = std::make_shared<nov::SettingItemAnyInt>(
        "S", nov::SettingItemType::IntLinear, 50, "", 0, 100, "", "");
    nov::LayerCursorManager cursor{std::make_unique<HandleBackend>(), nullptr, nullptr, &layers};
    nov::UserLayerAttributeManager attributes{settings, &layers};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::silenceMessages();
    if (size == 0) {
        return 0;
    }
    static Holders* holders = new Holders();
    nov::ContextHolder& holder = holders->pick(data[0]);
    if (quaven::fuzz::loadHolderRecord(holder, data + 1, size - 1)) {
        holders->checkBounds();
        quaven::fuzz::saveAndLoadBack(holder);
    }
    holders->checkBounds();
    kelp::core::MessagePump::instance().deliverAll();
    return 0;
}
