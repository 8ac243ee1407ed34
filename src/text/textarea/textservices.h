#pragma once

#include "enginecore/virtualfontnametable.h"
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

// Where the click-wait marks take their frame from while they follow a countdown: a progress
// from 0 to 10000.
class TextWaitMarkProgress {
public:
    virtual ~TextWaitMarkProgress() = default;
    virtual std::int32_t progress() const = 0;
};

// Takes the snapshot that a later save writes; with pushHistory (a save point) the previous one
// goes to the rewind history first, unless the reader would find nothing between the two
// places. Whether a snapshot exists afterwards.
class SnapshotTaker {
public:
    virtual ~SnapshotTaker() = default;
    virtual bool takeSnapshot(bool pushHistory) = 0;
    // The save point of a page clear: a save point reached after it on the same page, before
    // the reader is asked for anything, takes its place instead of keeping it as a place of
    // its own to go back to. The page clear takes the place before it only when that place
    // showed the reader nothing (no text written, nothing asked); right after a save point that
    // took the place of a page clear's page with text on it, the page clear shows that the save
    // point began a new page, and that page stays to go back to.
    virtual bool takePageSnapshot() = 0;
};

} // namespace nov
