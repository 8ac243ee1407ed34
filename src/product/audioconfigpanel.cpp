/*
 * Builds the audio settings page from the scenario's "AudioClasses" list and keeps it in step with
 * the audio manager. build reads the entries and sorts them so that each class follows its
 * ancestors. It then nests one row of widgets per class inside the row of the nearest shallower
 * class, taking the first slider and toggle states from the manager's class records. onChange
 * writes slider and toggle changes straight to the manager, and onAction handles the row buttons,
 * finding the row by the class id carried as the action's first parameter. The destructor undoes
 * what the test buttons did.
 */
#include "product/audioconfigpanel.h"

#include "media/audio/audiomanager.h"
#include "platform/text/messagecatalog.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/textlabel.h"

#include <algorithm>

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;

namespace {

// Sliders run from 0 to this value; it is also the volume a class shows when it has no record, and
// the default test volume.
constexpr std::int32_t kVolumeMax = 10000;
// The slider's unit step is 2% of the range; the step commands move by the block increment, 4%.
constexpr std::int32_t kUnitIncrement = 200;
constexpr std::int32_t kBlockIncrement = 400;
// Caps classDepth, so a label's style suffix runs from "-l0" to "-l10".
constexpr std::int32_t kMaxDepth = 10;

bool isClassIndex(std::int32_t index) {
    return index >= 0 && index < nov::AudioManager::kClassCount;
}

// Gives -1 when there is no manager or no record for the index; -1 fails isClassIndex, which ends
// every parent walk.
std::int32_t parentOf(nov::AudioManager* audio, std::int32_t index) {
    const nov::AudioManager::SoundClass* c =
        audio != nullptr ? audio->getSoundClass(index) : nullptr;
    return c != nullptr ? c->parent : -1;
}

// Builds widget ids per class, so idOf("panel", 3) gives "sound-class3-panel".
std::string idOf(const char* what, std::int32_t classId) {
    return "sound-class" + std::to_string(classId) + "-" + what;
}

} // namespace

AudioConfigPanel::AudioConfigPanel(InputableComponent* parent, std::string id,
                                   std::string className)
    : Panel(parent, std::move(id), std::move(className)) {}

AudioConfigPanel::~AudioConfigPanel() {
    if (!audio_) {
        return;
    }
    // Only entries whose test button was pressed changed the manager's state.
    for (const Entry& entry : entries_) {
        if (!entry.tested) {
            continue;
        }
        const std::shared_ptr<nov::Sound> sound = audio_->findSound(entry.testSoundId);
        // The id may belong to another sound by now, so only the sound the panel created, still
        // alive through the weak pointer, is stopped.
        if (sound && sound == entry.testSound.lock()) {
            sound->stop();
            if (sound->releaseWhenStopped()) {
                audio_->removeSound(entry.testSoundId);
            }
        }
        // The test muted the class's other sounds; they are unmuted even when the test sound is
        // already gone.
        audio_->setClassSoundsEnabled(entry.classId, true);
    }
}

std::vector<AudioConfigPanel::Entry> AudioConfigPanel::readClasses(const nov::QelReader* reader) {
    std::vector<Entry> out;
    const nov::QelOptionTuplePtr list = nov::QelReader::getOptionTuple(reader, "AudioClasses");
    if (!list) {
        return out;
    }
    for (const nov::QelOptionPtr& item : list->items()) {
        const nov::QelOptionMapPtr map = nov::asMap(item);
        if (!map) {
            continue;
        }
        // Entries without an integer Id or a string Name are skipped; the others keep list order.
        const nov::QelOptionIntegerPtr id = nov::asInteger(nov::QelOptionMap::find("Id", map));
        const nov::QelOptionStringPtr name = nov::asString(nov::QelOptionMap::find("Name", map));
        if (!id || !name) {
            continue;
        }
        Entry e;
        e.classId = id->value();
        e.name = name->text();
        // Absent keys give test sound id 0 and test volume kVolumeMax.
        e.testSoundId = nov::QelOptionMap::getInt("TestAudioId", map, 0);
        e.testResource = nov::QelOptionMap::getResourceIndex("TestResource", map);
        e.testVolume = nov::QelOptionMap::getInt("TestVolume", map, kVolumeMax);
        out.push_back(std::move(e));
    }
    return out;
}

std::uint64_t AudioConfigPanel::treeKey(nov::AudioManager* audio, std::int32_t classId) {
    std::uint64_t key = 0;
    // The manager refuses cycles of parents; the bound only keeps the walk finite.
    std::int32_t c = classId;
    // Each step shifts the key one byte right and puts the current class in the top byte, so the
    // root ends in the top byte and the class itself in the lowest. Example: class 5 with parent 2
    // puts 2 and then 5 in the top two bytes. That key sorts after 2 alone and before any higher
    // root, so a parent precedes its children and siblings go by index.
    for (int steps = 0; isClassIndex(c) && steps < nov::AudioManager::kClassCount; ++steps) {
        key = (key >> 8) | (std::uint64_t(c) << 56);
        c = parentOf(audio, c);
    }
    return key;
}

std::int32_t AudioConfigPanel::classDepth(nov::AudioManager* audio, std::int32_t classId) {
    std::int32_t depth = 0;
    // Counting starts at the parent, so a root or an invalid id has depth 0.
    std::int32_t c = isClassIndex(classId) ? parentOf(audio, classId) : -1;
    while (isClassIndex(c) && depth < kMaxDepth) {
        ++depth;
        c = parentOf(audio, c);
    }
    return depth;
}

void AudioConfigPanel::build(const nov::QelReader* reader,
                             std::shared_ptr<nov::AudioManager> audio) {
    audio_ = std::move(audio);
    nov::AudioManager* manager = audio_.get();
    entries_ = readClasses(reader);
    // The sort is stable, so entries with equal keys, such as repeated ids or invalid ids that all
    // get 0, keep list order.
    std::stable_sort(entries_.begin(), entries_.end(), [manager](const Entry& a, const Entry& b) {
        return treeKey(manager, a.classId) < treeKey(manager, b.classId);
    });

    struct Open {
        std::int32_t classId;
        std::int32_t depth;
        kelp::rux::Panel* row;
        kelp::rux::Panel* children;
    };
    // Stack of open rows, deepest last. The sentinel's children panel is this panel itself, so
    // depth-0 rows go straight into the page.
    std::vector<Open> stack{{-1, -1, nullptr, this}};
    for (Entry& entry : entries_) {
        const std::int32_t id = entry.classId;
        const std::int32_t depth = classDepth(manager, id);
        // Closes the open rows at the same or greater depth, leaving the nearest shallower one as
        // parent; the sentinel is never popped. Example: for sorted classes 0, 1 (parent 0) and 2,
        // class 1 keeps row 0 open and nests in it, and class 2 pops both rows and goes back to
        // the page.
        while (stack.size() > 1 && stack.back().depth >= depth) {
            stack.pop_back();
        }
        Open& top = stack.back();
        // A row gets its children panel only when its first child arrives, so leaf rows have none.
        if (top.children == nullptr) {
            top.children = makeComponent<kelp::rux::Panel>(top.row, idOf("children", top.classId),
                                                           "nov-config-sound-class-children")
                               .get();
        }
        auto row = makeComponent<kelp::rux::Panel>(top.children, idOf("panel", id),
                                                   "nov-config-sound-class-panel");
        auto controls = makeComponent<kelp::rux::Panel>(row.get(), idOf("ctrl", id),
                                                        "nov-config-sound-class-ctrl");
        auto label = makeComponent<kelp::rux::TextLabel>(controls.get(), idOf("text", id),
                                                         "nov-config-sound-class-text-l" +
                                                             std::to_string(depth));
        // A class name the catalogue knows shows in the catalogue's language.
        label->setText(kelp::MessageCatalog::translate(entry.name.c_str()));
        // The class id goes in the action's first parameter, which onAction uses to find the
        // entry.
        auto button = [&](const char* what, const char* style, const std::string& text,
                          std::int32_t command) {
            auto b = makeComponent<kelp::rux::PushButton>(controls.get(), idOf(what, id), style);
            b->setText(text);
            b->repaint();
            b->setActionCommand(command, id, 0);
            b->addActionListener(this);
            return b;
        };
        // Creation order sets the order inside the control panel: Max, slider, Min, toggle, test.
        button("max", "nov-config-sound-class-max", kelp::MessageCatalog::translate("Max"),
               kMaximum);
        auto slider = makeComponent<kelp::rux::Slider>(controls.get(), idOf("volume", id),
                                                       "nov-config-sound-class-volume");
        slider->setMinimum(0);
        slider->setMaximum(kVolumeMax);
        slider->setUnitIncrement(kUnitIncrement);
        slider->setBlockIncrement(kBlockIncrement);
        button("min", "nov-config-sound-class-min", kelp::MessageCatalog::translate("Min"),
               kMinimum);
        auto toggle = makeComponent<kelp::rux::ToggleButton>(controls.get(), idOf("enabled", id),
                                                             "nov-config-sound-class-enabled");
        auto test = button("test", "nov-config-sound-class-test",
                           kelp::MessageCatalog::translate("Sound"), kTest);

        // Without a manager or a record, the row starts at full volume and switched on.
        const nov::AudioManager::SoundClass* record =
            manager != nullptr && isClassIndex(id) ? manager->getSoundClass(id) : nullptr;
        // The first states are set before the listeners are added, so any change event they raise
        // does not reach onChange and write back to the manager.
        slider->setValue(record != nullptr ? record->volume : kVolumeMax);
        slider->addChangeListener(this);
        toggle->setSelected(record != nullptr ? record->enabled : true);
        toggle->addChangeListener(this);
        // A class with no test resource gets a hidden, disabled test button, and the state change
        // is announced to the button's listeners.
        if (entry.testResource < 0) {
            test->setVisible(false);
            test->storeEnabled(false);
            test->fireStateChanged();
        }
        // These are raw pointers; the widgets belong to the component tree under this panel.
        entry.toggle = toggle.get();
        entry.slider = slider.get();
        // Pushed with no children panel; one is made only if a deeper class follows.
        stack.push_back(Open{id, depth, row.get(), nullptr});
    }
}

AudioConfigPanel::Entry* AudioConfigPanel::findEntry(std::int32_t classId) {
    for (Entry& e : entries_) {
        if (e.classId == classId) {
            return &e;
        }
    }
    return nullptr;
}

void AudioConfigPanel::onChange(const kelp::core::ChangeEvent& event) {
    if (!audio_) {
        return;
    }
    for (const Entry& e : entries_) {
        // The stored pointers are converted to the pointer types the event source is compared as;
        // the scan goes on through every entry.
        if (event.source == static_cast<kelp::rux::AbstractButton*>(e.toggle) &&
            isClassIndex(e.classId)) {
            audio_->setClassEnabled(e.classId, e.toggle->isSelected());
        } else if (event.source == static_cast<kelp::rux::UIComponent*>(e.slider) &&
                   (event.what & kelp::rux::kValueChanged) != 0) {
            audio_->setClassVolume(e.classId, e.slider->getValue());
        }
    }
}

void AudioConfigPanel::onAction(const kelp::core::ActionEvent& event) {
    if (!audio_) {
        return;
    }
    // Finds the first entry with that id, so with repeated ids every matching row's buttons act on
    // the first row's slider.
    Entry* e = findEntry(event.param1);
    if (e == nullptr) {
        return;
    }
    kelp::rux::Slider& slider = *e->slider;
    switch (event.command) {
    case kTest:
        if (e->testResource < 0) {
            return;
        }
        // Removes whatever sound holds the test id, then mutes the class's other sounds so that
        // only the test sound is heard; the destructor lifts the mute.
        audio_->removeSound(e->testSoundId);
        audio_->setClassSoundsEnabled(e->classId, false);
        audio_->createSound(e->testSoundId, e->classId, e->testResource, e->testVolume, 0, 0);
        // Marks the entry so that the destructor stops the sound and unmutes the class.
        e->tested = true;
        e->testSound = audio_->findSound(e->testSoundId);
        if (std::shared_ptr<nov::Sound> sound = e->testSound.lock()) {
            sound->play(true, true);
        }
        break;
    case kStepDown:
        // The step commands move by the block increment, 400, not by the unit increment.
        slider.setValue(slider.getValue() - slider.getBlockIncrement());
        break;
    case kStepUp:
        slider.setValue(slider.getValue() + slider.getBlockIncrement());
        break;
    case kMinimum:
        slider.setValue(slider.getMinimum());
        break;
    case kMaximum:
        slider.setValue(slider.getMaximum());
        break;
    default:
        break;
    }
}

} // namespace quavensys
