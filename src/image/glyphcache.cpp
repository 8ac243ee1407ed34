/*
 * Keeps glyph entries in a std::list ordered most recently used first, indexed by an
 * unordered_map. The map's keys are pointers to the GlyphKey stored inside each list node, hashed
 * by its precomputed hash and compared with sameGlyph. Splicing a list node does not move it, so
 * those pointers stay valid. totalPixels_ tracks the sum of width times height over all entries
 * and drives trimming together with the entry count.
 */
#include "image/glyphcache.h"

namespace kelp::image {

bool GlyphKey::sameGlyph(const GlyphKey& o) const {
    return code == o.code && size == o.size && width == o.width && weight == o.weight &&
           flags == o.flags && expansionX == o.expansionX && expansionY == o.expansionY &&
           strength == o.strength && face == o.face;
}

uint32_t glyphKeyHash(const GlyphKey& key) {
    constexpr uint32_t P = 0x01000193;
    uint32_t h = 0x811C9DC5;
    for (char c : key.face) {
        h *= P;
        // Each face byte is sign-extended before mixing.
        h ^= uint32_t(int32_t(static_cast<signed char>(c)));
    }
    h *= P;
    for (int32_t v : {key.width, key.size, key.weight, key.flags, key.expansionX, key.expansionY,
                      key.strength}) {
        h = (h ^ uint32_t(v) ^ 0xDEADBEEFu) * P;
    }
    return h ^ uint32_t(key.code) ^ 0xDEADBEEFu;
}

GlyphCache::~GlyphCache() {
    clear();
}

GlyphCache::Node* GlyphCache::find(const GlyphKey& key) {
    ++lookups_;
    // The lookup uses the hash already stored in the key; it is not recomputed.
    auto it = map_.find(&key);
    if (it == map_.end()) {
        return nullptr;
    }
    ++hits_;
    return &*it->second;
}

void GlyphCache::touch(Node* node) {
    auto it = map_.find(&node->key);
    if (it != map_.end()) {
        // splice relinks the node without copying it, so the map's key pointer and iterator remain
        // valid.
        list_.splice(list_.begin(), list_, it->second);
    }
}

std::shared_ptr<GlyphEntry> GlyphCache::insert(const GlyphKey& key, GlyphEntry entry) {
    if (auto it = map_.find(&key); it != map_.end()) {
        // The same glyph again: keep one entry, the newer one.
        const NodeRef old = it->second;
        totalPixels_ -= pixelsOf(*old->entry);
        map_.erase(it);
        list_.erase(old);
    }
    list_.push_front(Node{key, std::make_shared<GlyphEntry>(std::move(entry))});
    // The map key points at the node's own copy of the key, not at the caller's.
    map_.emplace(&list_.front().key, list_.begin());
    totalPixels_ += pixelsOf(*list_.front().entry);
    auto result = list_.front().entry;
    if (entryCount() > kMaxEntries || totalPixels_ > kMaxPixels) {
        trim();
    }
    return result;
}

void GlyphCache::trim() {
    if (list_.empty()) {
        return;
    }
    auto it = std::prev(list_.end());
    while (entryCount() > kMaxEntries || totalPixels_ > kMaxPixels) {
        // Stops at the front node, so the newest entry is never evicted. Held entries are skipped,
        // so a limit can still be exceeded when the loop ends.
        if (it == list_.begin()) {
            break;
        }
        // The next node is taken before erase, because erase invalidates it.
        auto newer = std::prev(it);
        if (it->entry->refCount <= 0) {
            totalPixels_ -= pixelsOf(*it->entry);
            map_.erase(&it->key);
            list_.erase(it);
        }
        it = newer;
    }
}

void GlyphCache::clear() {
    map_.clear();
    list_.clear();
    totalPixels_ = 0;
}

GlyphCache& glyphCache() {
    static GlyphCache cache;
    return cache;
}

} // namespace kelp::image
