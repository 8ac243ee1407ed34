/*
 * Each call appends a line to log, which tests compare in order, and each per-handle call touches
 * only one slot of handles. open takes the lowest closed slot, or appends one, and returns its
 * index. close resets that slot to defaults, so the next open can reuse it. Every per-handle
 * method checks good() first, so a negative, out-of-range or closed handle changes nothing and
 * makes queries return -1 or false. Length and sample rate are fixed values for any open handle,
 * so tests can recognise them.
 */
#pragma once

#include "media/audio/audioplayer.h"
#include "scenario/qelreader.h"

#include <map>
#include <string>
#include <vector>

namespace quaven::test {

// An audio player that records what it is asked. Resources open when their name does not
// begin with "bad"; names beginning with "loop" loop for ever. Handles count up from 0 and are
// reused after close, as the real player does.
class FakePlayer : public nov::AudioPlayer {
public:
    // The defaults are restored on close and on open, so a reused slot carries nothing from its
    // former sound. A volume or fadeTo of -1 means it was never set.
    struct Handle {
        bool open = false;
        std::string name;
        bool loops = false;
        bool playing = false;
        std::int32_t volume = -1;
        std::int32_t pan = 0;
        std::int32_t pitch = 0;
        std::int32_t position = 0;
        std::int32_t fadeTo = -1;
        std::int32_t fadeMs = 0;
    };

    // It logs only "probe", without the name, and takes no slot.
    bool probe(const nov::QelReader&, const nov::ResourceEntry* entry, bool* loops) override {
        log.push_back("probe");
        // A null entry is refused here, before any dereference.
        if (!opens(entry)) {
            return false;
        }
        *loops = loopsForever(entry);
        return true;
    }
    std::int32_t open(const nov::QelReader&, const nov::ResourceEntry* entry,
                      bool* loops) override {
        if (!opens(entry)) {
            log.push_back("open failed");
            return -1;
        }
        // With slots 0 and 1 open and 0 then closed, the next open returns 0 again.
        std::size_t h = 0;
        while (h < handles.size() && handles[h].open) {
            ++h;
        }
        if (h == handles.size()) {
            handles.emplace_back();
        }
        handles[h] = Handle{};
        handles[h].open = true;
        handles[h].name = std::string(entry->name);
        // On failure the caller's loops flag is left untouched. It is written only here, after a
        // slot was taken.
        handles[h].loops = loopsForever(entry);
        *loops = handles[h].loops;
        log.push_back("open " + handles[h].name + " " + std::to_string(h));
        return static_cast<std::int32_t>(h);
    }
    void close(std::int32_t h) override {
        log.push_back("close " + std::to_string(h));
        if (good(h)) {
            handles[h] = Handle{};
        }
    }
    void play(std::int32_t h, bool fromStart, bool* loops) override {
        // Play and stop log even for bad handles, so tests see every request. Only a good handle
        // changes state and gets loops written.
        log.push_back(std::string(fromStart ? "play from start " : "play ") + std::to_string(h));
        if (good(h)) {
            handles[h].playing = true;
            *loops = handles[h].loops;
        }
    }
    void stop(std::int32_t h) override {
        log.push_back("stop " + std::to_string(h));
        if (good(h)) {
            handles[h].playing = false;
        }
    }
    // The setters do not log; tests read the slot fields instead.
    void setVolume(std::int32_t h, std::int32_t v) override {
        if (good(h)) {
            handles[h].volume = v;
        }
    }
    void setPan(std::int32_t h, std::int32_t pan) override {
        if (good(h)) {
            handles[h].pan = pan;
        }
    }
    void setFrequency(std::int32_t h, std::int32_t pitch) override {
        if (good(h)) {
            handles[h].pitch = pitch;
        }
    }
    bool isPlaying(std::int32_t h) override { return good(h) && handles[h].playing; }
    void setPosition(std::int32_t h, std::int32_t frames) override {
        if (good(h)) {
            handles[h].position = frames;
        }
    }
    std::int32_t getPosition(std::int32_t h) override { return good(h) ? handles[h].position : -1; }
    std::int32_t getLength(std::int32_t h) override { return good(h) ? 44100 : -1; }
    std::int32_t getSampleRate(std::int32_t h) override { return good(h) ? 22050 : -1; }
    void fadeVolume(std::int32_t h, std::int32_t v, std::int32_t ms) override {
        if (good(h)) {
            handles[h].fadeTo = v;
            handles[h].fadeMs = ms;
        }
    }

    bool good(std::int32_t h) const {
        return h >= 0 && static_cast<std::size_t>(h) < handles.size() && handles[h].open;
    }
    // Unlike the good()-guarded calls, this throws std::out_of_range past the end and does not
    // check that the slot is open.
    Handle& at(std::int32_t h) { return handles.at(static_cast<std::size_t>(h)); }

    std::vector<Handle> handles;
    std::vector<std::string> log;

private:
    static bool opens(const nov::ResourceEntry* entry) {
        // substr on a name shorter than three characters yields the whole name, so "ba" still
        // opens.
        return entry != nullptr && entry->name.substr(0, 3) != "bad";
    }
    static bool loopsForever(const nov::ResourceEntry* entry) {
        // Not null-checked: it is called only after opens() accepted the entry.
        return entry->name.substr(0, 4) == "loop";
    }
};

} // namespace quaven::test
