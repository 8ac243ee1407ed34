/*
 * Keeps layer attributes in step with scenario settings and offers binding as two script commands.
 * bindSetting vets a binding, counts it in observed_ so the manager observes each setting name
 * once, writes the current value and appends the binding; onSettingItemChanged then rewrites every
 * binding of the changed setting. Bindings leave through unbindLayer (command 189 or the layer
 * manager's delete callback) or reset, each lowering the count so the observer goes with the last
 * binding of a name. save writes the binding list and load replays it through bindSetting, so the
 * layers and settings must already exist when a record is loaded.
 */
#include "services/userlayerattributes.h"

#include "layers/layermanager.h"
#include "platform/animation/animationtarget.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/log.h"
#include "scenario/codereader.h"
#include "scenario/streamwriters.h"
#include "services/usersettingmanager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace nov {

namespace {

// Length limit handed to readSizedString for each saved setting name.
constexpr std::uint32_t kNameLimit = 1048576;
// Bindings a player keeps at most. Each new binding is checked against every one before it, so
// the limit also keeps a record's load quick whatever its count says.
constexpr std::size_t kMaxBindings = 4096;

// Scales the setting's integer as a double: a value of 3 with factor 0.5 sets the attribute to
// 1.5, then applies it at once; a null target is skipped.
void writeValue(kelp::animation::AnimationTargetElement* target, std::int32_t attributeId,
                const SettingItem& item, double factor) {
    if (target == nullptr) {
        return;
    }
    target->setAttribute(attributeId, double(item.getValue()) * factor);
    target->applyAttributes();
}

} // namespace

// Registering for layer deletion is what drops bindings, and their raw target pointers, when a
// layer goes; with no layer manager bindSetting finds no layer, so nothing can be bound.
UserLayerAttributeManager::UserLayerAttributeManager(std::shared_ptr<UserSettingManager> settings,
                                                     LayerManager* layers)
    : layers_(layers), settings_(std::move(settings)) {
    if (layers_ != nullptr) {
        layers_->addDeleteListener(this);
    }
}

// Detaches from every setting still observed and from the layer manager so neither calls back into
// this object; a setting no longer found by name is skipped.
UserLayerAttributeManager::~UserLayerAttributeManager() {
    for (const auto& [name, count] : observed_) {
        if (SettingItemObservable* observable = findObservable(name)) {
            observable->removeObserver(this);
        }
    }
    if (layers_ != nullptr) {
        layers_->removeDeleteListener(this);
    }
}

// Null when there is no manager, the name is unknown, or the item is not a SettingItemObservable.
SettingItemObservable* UserLayerAttributeManager::findObservable(const std::string& name) const {
    if (!settings_) {
        return nullptr;
    }
    return dynamic_cast<SettingItemObservable*>(settings_->findItem(name).get());
}

void UserLayerAttributeManager::bindSetting(std::int32_t attributeId,
                                            const std::string& settingName, std::int32_t layerId,
                                            double factor) {
    // The duplicate check runs first, so binding the same layer and attribute again is ignored
    // even with another setting or factor.
    for (const Binding& binding : bindings_) {
        if (binding.layerId == layerId && binding.attributeId == attributeId) {
            return;
        }
    }
    if (bindings_.size() >= kMaxBindings) {
        kelp::core::log(3, "No more than %zu layer attributes can follow settings.", kMaxBindings);
        return;
    }
    if (!std::isfinite(factor)) {
        kelp::core::log(3,
                        "A layer attribute cannot follow the setting \"%s\" with a factor that "
                        "is not finite.",
                        settingName.c_str());
        return;
    }
    std::shared_ptr<ManagedLayer> layer =
        layers_ != nullptr ? layers_->findLayer(layerId) : nullptr;
    kelp::animation::AnimationTargetElement* target = layer ? layer->getAnimationTarget() : nullptr;
    if (target == nullptr) {
        return;
    }
    std::shared_ptr<SettingItem> item = settings_ ? settings_->findItem(settingName) : nullptr;
    // Checked before observeSetting, so observed_ only holds names that resolve to observable
    // items.
    if (dynamic_cast<SettingItemObservable*>(item.get()) == nullptr) {
        return;
    }
    observeSetting(settingName);
    writeValue(target, attributeId, *item, factor);
    bindings_.push_back(Binding{settingName, layerId, attributeId, factor, target});
}

// Counts bindings per name: two layers bound to one setting give a count of 2 but a single
// observer registration.
void UserLayerAttributeManager::observeSetting(const std::string& name) {
    auto found = observed_.find(name);
    if (found != observed_.end()) {
        ++found->second;
        return;
    }
    if (SettingItemObservable* observable = findObservable(name)) {
        observed_.emplace(name, 1);
        observable->addObserver(this);
    }
}

// Names never observed are ignored; the observer is removed and the entry erased only when the
// count falls to 0.
void UserLayerAttributeManager::unobserveSetting(const std::string& name) {
    auto found = observed_.find(name);
    if (found == observed_.end()) {
        return;
    }
    if (--found->second <= 0) {
        if (SettingItemObservable* observable = findObservable(name)) {
            observable->removeObserver(this);
        }
        observed_.erase(found);
    }
}

// The counts are released before erase_if, while the layer's bindings and their names are still
// present.
void UserLayerAttributeManager::unbindLayer(std::int32_t layerId) {
    for (const Binding& binding : bindings_) {
        if (binding.layerId == layerId) {
            unobserveSetting(binding.settingName);
        }
    }
    std::erase_if(bindings_, [layerId](const Binding& b) { return b.layerId == layerId; });
}

// Bindings are matched by the item's name, so each binding of the changed setting gets the new
// value times its own factor.
void UserLayerAttributeManager::onSettingItemChanged(SettingItemObservable& observable) {
    auto* item = dynamic_cast<SettingItem*>(&observable);
    if (item == nullptr) {
        return;
    }
    const std::string& name = item->getName();
    // A copy: an attribute write may erase layers, and with them bindings.
    const std::vector<Binding> bindings = bindings_;
    for (const Binding& binding : bindings) {
        if (binding.settingName == name) {
            writeValue(binding.target, binding.attributeId, *item, binding.factor);
        }
    }
}

void UserLayerAttributeManager::onLayerDeleted(std::int32_t id, ManagedLayer* /*layer*/) {
    unbindLayer(id);
}

// Releasing each binding's count empties observed_, since every count there comes from a binding.
bool UserLayerAttributeManager::reset() {
    for (const Binding& binding : bindings_) {
        unobserveSetting(binding.settingName);
    }
    bindings_.clear();
    return true;
}

// The factor is saved as its raw 64-bit pattern, so load restores the exact double; the target
// pointer is not saved because bindSetting looks it up again.
void UserLayerAttributeManager::save(kelp::io::OutputStream& out) {
    writeI32(out, static_cast<std::int32_t>(bindings_.size()));
    for (const Binding& binding : bindings_) {
        writeSizedString(out, binding.settingName);
        writeI32(out, binding.layerId);
        writeI32(out, binding.attributeId);
        kelp::io::writeU64(out, std::bit_cast<std::uint64_t>(binding.factor));
    }
}

// A count above kMaxBindings throws before any binding is read; bindings rejected by bindSetting
// (missing layer or setting, duplicates, non-finite factor) are dropped without failing the load.
// Ids are read as u32 and cast back to the i32 save wrote.
bool UserLayerAttributeManager::load(kelp::io::InputStream& in) {
    const std::uint32_t count = kelp::io::readU32(in);
    if (count > kMaxBindings) {
        throw kelp::io::IOFormatException();
    }
    // Read one binding at a time: the count only bounds the loop.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = kelp::io::readSizedString(in, kNameLimit);
        const auto layerId = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto attributeId = static_cast<std::int32_t>(kelp::io::readU32(in));
        const double factor = std::bit_cast<double>(kelp::io::readU64(in));
        bindSetting(attributeId, name, layerId, factor);
    }
    return true;
}

// ---- commands

const CodeCmdEntry<UserLayerAttributeCmdExecutor> UserLayerAttributeCmdExecutor::kCommandTable[] = {
    {188, false, &UserLayerAttributeCmdExecutor::cmdBind},
    {189, false, &UserLayerAttributeCmdExecutor::cmdUnbind},
    {0, false, nullptr},
};

// Unknown tags are evaluated and discarded to keep the reader in step. Without a name, layer and
// attribute nothing is bound. The factor is numerator over denominator: 1 and 4 give 0.25, while a
// denominator of 0 gives an infinity or NaN that bindSetting logs and rejects.
void UserLayerAttributeCmdExecutor::cmdBind() {
    CodeReader& code = reader();
    std::string name;
    std::optional<std::int32_t> layerId;
    std::optional<std::int32_t> attributeId;
    double numerator = 1.0;
    double denominator = 1.0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            name = code.readNativeString();
            break;
        case 1:
            layerId = code.evaluateInt();
            break;
        case 2:
            attributeId = code.evaluateInt();
            break;
        case 3:
            numerator = code.evaluateReal();
            break;
        case 4:
            denominator = code.evaluateReal();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    if (manager_ != nullptr && !name.empty() && layerId && attributeId) {
        manager_->bindSetting(*attributeId, name, *layerId, numerator / denominator);
    }
}

// Only tag 0 counts; without it no layer is unbound.
void UserLayerAttributeCmdExecutor::cmdUnbind() {
    CodeReader& code = reader();
    std::optional<std::int32_t> layerId;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            layerId = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (manager_ != nullptr && layerId) {
        manager_->unbindLayer(*layerId);
    }
}

} // namespace nov
