#pragma once

#include "platform/frame/eventmessage.h"
#include "ui/widgets/uicomponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {
class PushButton;
class Slider;
class TextLabel;
class ToggleButton;
} // namespace kelp::rux
namespace nov {
class AudioManager;
class QelReader;
class Sound;
} // namespace nov

namespace quavensys {

// The sound classes of the scenario's "AudioClasses" as a tree of rows: each row shows the
// class name, "Max", a volume slider, "Min", an on/off toggle and a test-sound button, and child
// classes sit inside their parent's row. Sliders and toggles change the audio manager's class
// volume and switch at once.
class AudioConfigPanel : public kelp::rux::Panel,
                         public kelp::core::ChangeListener,
                         public kelp::core::ActionListener {
public:
    // Action command numbers; the action's first parameter is the class id.
    enum Command : std::int32_t {
        kTest = 1,
        kStepDown = 2,
        kStepUp = 3,
        kMinimum = 4,
        kMaximum = 5,
    };

    struct Entry {
        std::int32_t classId = 0;
        std::string name;
        std::int32_t testSoundId = 0;
        std::int32_t testResource = -1;
        std::int32_t testVolume = 10000;
        kelp::rux::ToggleButton* toggle = nullptr;
        kelp::rux::Slider* slider = nullptr;
        // Set once the test button has played the class's test sound: the sound it made (a
        // scenario sound may take its id later) and the silenced class.
        bool tested = false;
        std::weak_ptr<nov::Sound> testSound;
    };

    AudioConfigPanel(kelp::imagecompo::InputableComponent* parent, std::string id,
                     std::string className);
    // Stops the test sounds that the panel played and gives their classes' sounds back their
    // switch; the scenario's sounds of the same ids play on.
    ~AudioConfigPanel() override;

    // Builds the rows from the scenario's "AudioClasses"; the manager's class records give the
    // sliders' and toggles' first states.
    void build(const nov::QelReader* reader, std::shared_ptr<nov::AudioManager> audio);

    void onChange(const kelp::core::ChangeEvent& event) override;
    void onAction(const kelp::core::ActionEvent& event) override;

    const std::vector<Entry>& entries() const { return entries_; }

    // The usable "AudioClasses" entries in list order (those with an integer "Id" and a
    // string "Name").
    static std::vector<Entry> readClasses(const nov::QelReader* reader);
    // The tree-order key of a class: its index in the lowest byte position below its parents'.
    static std::uint64_t treeKey(nov::AudioManager* audio, std::int32_t classId);
    // The number of ancestors of the class, limited to 0..10.
    static std::int32_t classDepth(nov::AudioManager* audio, std::int32_t classId);

private:
    Entry* findEntry(std::int32_t classId);

    std::vector<Entry> entries_;
    std::shared_ptr<nov::AudioManager> audio_;
};

} // namespace quavensys
