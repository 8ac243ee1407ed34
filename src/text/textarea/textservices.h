#pragma once

#include "platform/frame/eventmessage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The few player services that the text areas rely on. The player services keep them up to
// date; the text areas only read them.
namespace nov {

// The user's message speed as a percentage of each character's wait (100 at start).
struct UserMessageSpeed {
    std::int32_t percentage = 100;
};

// Virtual font names and the real faces the user mapped them to. Components that draw text
// listen for changes and make their glyphs again.
class VirtualFontMap {
public:
    // The mapped face, or the name itself when it is not mapped.
    std::string resolveFontName(const std::string& name) const;
    // Maps a name (an empty face removes the mapping) and tells every listener, through the
    // message queue, with this map as the source.
    void setMapping(const std::string& name, const std::string& face);

    // Appends unless present.
    void addListener(kelp::core::ChangeListener* listener);
    void removeListener(kelp::core::ChangeListener* listener);

private:
    std::map<std::string, std::string> faces_;
    std::vector<kelp::core::ChangeListener*> listeners_;
};

// Where the click-wait marks take their frame from while they follow a countdown: a progress
// from 0 to 10000.
class TextWaitMarkProgress {
public:
    virtual ~TextWaitMarkProgress() = default;
    virtual std::int32_t progress() const = 0;
};

// Takes the snapshot that a later save writes; with pushHistory the previous one goes to the
// rewind history first. Whether a snapshot exists afterwards.
class SnapshotTaker {
public:
    virtual ~SnapshotTaker() = default;
    virtual bool takeSnapshot(bool pushHistory) = 0;
};

} // namespace nov
