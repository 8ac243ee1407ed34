#pragma once

#include "imagemodel/image.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace kelp::image {

// What identifies a rendered glyph: the font request, the expansion and the character.
struct GlyphKey {
    std::string face;
    int32_t width = 0;
    int32_t size = 0;
    int32_t weight = 0;
    int32_t flags = 0;
    int32_t expansionX = 0;
    int32_t expansionY = 0;
    int32_t strength = 0;
    int32_t code = 0;
    uint32_t hash = 0; // glyphKeyHash of the fields above

    // Compares every field but the hash.
    bool sameGlyph(const GlyphKey& other) const;
};

// The key's 32-bit hash: an FNV-style mix of the face's bytes (each taken as a signed byte),
// the seven numbers and the code.
uint32_t glyphKeyHash(const GlyphKey& key);

// A rendered glyph and its metrics (pixels; y downward).
struct GlyphEntry {
    int32_t refCount = 0; // glyph sources holding the entry as current; such entries stay
    bool vertical = false;
    int32_t advanceX = 0;
    int32_t advanceY = 0;
    int32_t width = 0;   // black box width + 2 * expansion x
    int32_t height = 0;  // black box height + 2 * expansion y
    int32_t originX = 0; // left edge of the box relative to the pen
    int32_t originY = 0; // top edge of the box relative to the pen on the baseline
    bool rendered = false;
    std::shared_ptr<ImageBS> image; // null until rendered, and when rendering failed

    // The advance split along the writing direction.
    int32_t leadAlongLine() const { return vertical ? originY : originX; }
    int32_t extentAlongLine() const { return vertical ? height : width; }
    int32_t trailAlongLine() const {
        const int64_t t =
            vertical ? int64_t(advanceY) - originY - height : int64_t(advanceX) - originX - width;
        return int32_t(uint32_t(uint64_t(t)));
    }
};

// The process-wide cache of rendered glyphs, most recently used first, bounded by entry count
// and by total pixels. Entries are found by their full key; the hash only spreads them.
class GlyphCache {
public:
    static constexpr int32_t kMaxEntries = 2000;
    static constexpr int64_t kMaxPixels = 0x100000;

    struct Node {
        GlyphKey key;
        std::shared_ptr<GlyphEntry> entry;
    };
    using NodeRef = std::list<Node>::iterator;

    GlyphCache() = default;
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The node of key (whose hash must be set), or null.
    Node* find(const GlyphKey& key);
    // Makes node the most recently used.
    void touch(Node* node);
    // Adds an entry as the most recent one and trims when a limit is passed; returns it.
    std::shared_ptr<GlyphEntry> insert(const GlyphKey& key, GlyphEntry entry);
    // Evicts least recently used entries that no glyph source holds, never the most recent one,
    // until both limits are kept or no candidate is left.
    void trim();
    // Drops every entry. Glyph sources and callers that hold an entry or an image keep it.
    void clear();

    int32_t entryCount() const { return int32_t(list_.size()); }
    int64_t totalPixels() const { return totalPixels_; }
    // Counters for tests and benchmarks: find calls, and the finds that hit.
    uint64_t lookups() const { return lookups_; }
    uint64_t hits() const { return hits_; }

private:
    struct KeyHash {
        size_t operator()(const GlyphKey* key) const { return key->hash; }
    };
    struct KeyEqual {
        bool operator()(const GlyphKey* a, const GlyphKey* b) const { return a->sameGlyph(*b); }
    };
    static int64_t pixelsOf(const GlyphEntry& e) { return int64_t(e.width) * e.height; }

    std::list<Node> list_;
    std::unordered_map<const GlyphKey*, NodeRef, KeyHash, KeyEqual> map_;
    int64_t totalPixels_ = 0;
    uint64_t lookups_ = 0;
    uint64_t hits_ = 0;
};

// The one cache of the process.
GlyphCache& glyphCache();

} // namespace kelp::image
