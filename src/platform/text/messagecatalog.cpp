/*
 * Loads gettext-style binary catalogues, from a resource named "ID_GMO_" plus the domain or from
 * memory, keeps each in a process-wide registry under its domain name, and translates message ids
 * through the domain picked by selectDomain. A Domain reads its bytes in place, checks every table
 * against their size, and converts each translation to the system code page once, when it is
 * built. Lookup tries the hash table first and then a binary search over the originals. A found
 * text is a pointer into the domain's converted strings. An id with no translation is copied into
 * a per-thread ring of 16 strings, and a new miss on that thread overwrites the oldest copy.
 */
#include "platform/text/messagecatalog.h"

#include "platform/text/codepage.h"
#include "platform/resources/resource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kelp {

namespace {

constexpr std::uint32_t kMoMagic = 0x950412DE;
// The last header field read is the hash table offset at bytes 24 to 27, so 28 bytes keep every
// header read in range.
constexpr std::size_t kMinimumSize = 28; // the header fields read
// findByHash divides by slots_ - 2 to get its step, so fewer slots than this would make the
// divisor zero or too small.
constexpr std::uint32_t kMinimumHashSlots = 4;
// Caps the probe loop for a table with no empty slot on the probe path; after that, find falls
// back to the binary search.
constexpr int kMaximumProbes = 20;
constexpr std::size_t kMissRingSize = 16;
constexpr const char* kResourceType = "GMO";
constexpr const char* kResourcePrefix = "ID_GMO_";

// Little-endian whatever the host order. The caller must make sure that offset + 4 lies inside
// bytes.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const std::uint8_t* p = bytes.data() + offset;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The gettext string hash.
std::uint32_t hashString(std::string_view text) {
    std::uint32_t h = 0;
    for (char ch : text) {
        // Example: "ab" gives 0x61 after the first byte and 0x610 + 0x62 = 0x672 after the second;
        // the top nibble folds back only once it fills.
        h = (h << 4) + static_cast<unsigned char>(ch);
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= (g >> 28) * 0x10000010u;
        }
    }
    return h;
}

// One loaded catalogue, read in place. Every table and string is checked against the bytes
// with 64-bit arithmetic: a table that does not fit counts as empty, a string that does not
// fit as missing.
class Domain {
public:
    // bytes_ is set after owned_ has received the vector, so a catalogue handed over as a vector
    // is viewed where it now lives; owned_ must stay declared before bytes_.
    Domain(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t> owned)
        : owned_(std::move(owned)), bytes_(owned_.empty() ? bytes : std::span(owned_)) {
        const std::uint64_t size = bytes_.size();
        const std::uint64_t count = readU32(bytes_, 8);
        const std::uint64_t originals = readU32(bytes_, 12);
        const std::uint64_t translations = readU32(bytes_, 16);
        const std::uint64_t slots = readU32(bytes_, 20);
        const std::uint64_t hash = readU32(bytes_, 24);
        // Counts and offsets are at most 2^32 - 1, so these sums cannot overflow in 64 bits. A
        // table that fails the check leaves count_ at 0, and the domain then finds nothing.
        if (originals + count * 8 <= size) {
            count_ = static_cast<std::uint32_t>(count);
            originals_ = originals;
            if (translations + count * 8 <= size) {
                translations_ = translations;
                hasTranslations_ = true;
            }
        }
        if (slots >= kMinimumHashSlots && hash + slots * 4 <= size) {
            slots_ = static_cast<std::uint32_t>(slots);
            hash_ = hash;
        }
        // Must come last: it uses find and translation, which need the checked fields above.
        convertTranslations();
    }

    std::optional<std::uint32_t> find(std::string_view id) const {
        if (auto index = findByHash(id)) {
            return index;
        }
        return findBySearch(id);
    }

    const std::string* converted(std::uint32_t index) const {
        return index < converted_.size() ? &converted_[index] : nullptr;
    }

private:
    // The string of a descriptor at offset in the bytes, if it lies inside them.
    std::optional<std::string_view> stringAt(std::uint64_t descriptor) const {
        // If the descriptor's string runs past the end of the bytes, it is missing rather than cut
        // short.
        const std::uint64_t length = readU32(bytes_, descriptor);
        const std::uint64_t offset = readU32(bytes_, descriptor + 4);
        if (offset + length > bytes_.size()) {
            return std::nullopt;
        }
        return std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset), length);
    }

    std::optional<std::string_view> original(std::uint32_t index) const {
        return index < count_ ? stringAt(originals_ + std::uint64_t{index} * 8) : std::nullopt;
    }

    std::optional<std::string_view> translation(std::uint32_t index) const {
        if (!hasTranslations_ || index >= count_) {
            return std::nullopt;
        }
        return stringAt(translations_ + std::uint64_t{index} * 8);
    }

    std::optional<std::uint32_t> findByHash(std::string_view id) const {
        if (slots_ == 0) {
            return std::nullopt;
        }
        const std::uint32_t h = hashString(id);
        // Double hashing. With 5 slots and h = 1650 the start is slot 0 and the step is 1 + 1650 %
        // 3 = 1.
        std::uint32_t slot = h % slots_;
        const std::uint32_t step = 1 + h % (slots_ - 2);
        for (int probe = 0; probe < kMaximumProbes; ++probe) {
            const std::uint32_t entry = readU32(bytes_, hash_ + std::uint64_t{slot} * 4);
            // A slot holds an index plus one, so 0 marks an empty slot and ends the search.
            if (entry == 0) {
                return std::nullopt;
            }
            const std::uint32_t index = entry - 1;
            if (auto text = original(index); text && *text == id) {
                return index;
            }
            // The sum is taken in 64 bits so that a slot near 2^32 cannot wrap before the modulo.
            slot = static_cast<std::uint32_t>((std::uint64_t{slot} + step) % slots_);
        }
        return std::nullopt;
    }

    // strcmp order: a stored string ends at its first zero byte; a missing one reads as empty.
    static int compare(std::string_view id, std::optional<std::string_view> stored) {
        std::string_view text = stored.value_or(std::string_view());
        text = text.substr(0, text.find('\0'));
        const std::size_t common = std::min(id.size(), text.size());
        // memcmp is skipped when no bytes are compared, because an empty view's data may be null.
        // Only the sign of the result matters.
        if (int c = common == 0 ? 0 : std::memcmp(id.data(), text.data(), common); c != 0) {
            return c;
        }
        return id.size() < text.size() ? -1 : (id.size() > text.size() ? 1 : 0);
    }

    // This gives correct results only if the originals are sorted in the strcmp order of compare.
    std::optional<std::uint32_t> findBySearch(std::string_view id) const {
        std::uint32_t low = 0;
        std::uint32_t high = count_;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            const int c = compare(id, original(middle));
            if (c == 0) {
                return middle;
            }
            if (c < 0) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return std::nullopt;
    }

public:
    // The value of a field of the header entry (the translation of the empty id), without the
    // blanks before it; empty when there is none.
    std::string headerField(std::string_view field) const {
        // The header is the translation of the empty id, found like any other id.
        auto index = find(std::string_view());
        if (!index) {
            return {};
        }
        auto header = translation(*index);
        if (!header) {
            return {};
        }
        std::string_view text = header->substr(0, header->find('\0'));
        // The condition includes text.size(), so a last line without a line feed is still read;
        // end + 1 past the size ends the loop.
        for (std::size_t line = 0; line <= text.size();) {
            std::size_t end = text.find('\n', line);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view current = text.substr(line, end - line);
            // The field must be followed at once by a colon. With field "Language", the line
            // "Language: ja" gives "ja".
            if (current.starts_with(field) && current.substr(field.size()).starts_with(':')) {
                std::string_view value = current.substr(field.size() + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                    value.remove_prefix(1);
                }
                return std::string(value);
            }
            line = end + 1;
        }
        return {};
    }

    // The charset named by the header's content type.
    std::string headerCharset() const {
        const std::string type = headerField("Content-Type");
        // For example, "text/plain; charset=UTF-8" gives "UTF-8": everything after "charset=" up
        // to the end of the line.
        const std::size_t charset = type.find("charset=");
        return charset == std::string::npos ? std::string() : type.substr(charset + 8);
    }

private:
    // Only these exact spellings are known. Any other charset gives 0, which makes decodeToAcp
    // copy the bytes unchanged.
    static int codePageOfCharset(const std::string& charset) {
        static constexpr std::array<std::string_view, 5> shiftJis = {"Shift_JIS", "SHIFT_JIS",
                                                                     "shift_jis", "CP932", "cp932"};
        for (std::string_view name : shiftJis) {
            if (charset == name) {
                return kCodePageShiftJis;
            }
        }
        if (charset == "UTF-8" || charset == "utf-8") {
            return kCodePageUtf8;
        }
        return kCodePageNone;
    }

    // Falls back to the original id, then to "(no msg)", so converted_ holds exactly one string
    // per index below count_.
    void convertTranslations() {
        const int codePage = codePageOfCharset(headerCharset());
        converted_.reserve(count_);
        for (std::uint32_t i = 0; i < count_; ++i) {
            std::optional<std::string_view> text = translation(i);
            if (!text) {
                text = original(i);
            }
            if (!text) {
                text = "(no msg)";
            }
            converted_.push_back(decodeToAcp(text->data(), text->data() + text->size(), codePage));
        }
    }

    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> bytes_;
    std::uint32_t count_ = 0;
    std::uint64_t originals_ = 0;
    std::uint64_t translations_ = 0;
    bool hasTranslations_ = false;
    std::uint32_t slots_ = 0;
    std::uint64_t hash_ = 0;
    std::vector<std::string> converted_;
};

struct Registry {
    std::map<std::string, std::unique_ptr<Domain>> domains;
    // Points into a unique_ptr held by domains, so adding more domains to the map leaves it valid.
    const Domain* current = nullptr;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

struct MissRing {
    std::array<std::string, kMissRingSize> slots;
    // translate advances the index before it writes.
    std::size_t index = kMissRingSize - 1; // the first miss goes to slot 0
};

// One ring per thread: the catalogue belongs to the main thread, but a stray call from another
// thread must not overwrite the main thread's texts.
MissRing& missRing() {
    thread_local MissRing instance;
    return instance;
}

bool isCatalogue(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kMinimumSize && readU32(bytes, 0) == kMoMagic;
}

// The first domain loaded under a name stays, and a later load under that name reports success
// without checking the new bytes.
bool insertDomain(const std::string& domain, std::span<const std::uint8_t> bytes,
                  std::vector<std::uint8_t> owned) {
    Registry& r = registry();
    if (r.domains.contains(domain)) {
        return true;
    }
    if (!isCatalogue(bytes)) {
        return false;
    }
    r.domains.emplace(domain, std::make_unique<Domain>(bytes, std::move(owned)));
    return true;
}

} // namespace

// Looks in the registry first, so the resource is not searched for again for a domain already
// loaded.
bool MessageCatalog::loadDomain(const std::string& domain) {
    if (registry().domains.contains(domain)) {
        return true;
    }
    return loadDomainFromMemory(domain,
                                core::findResource(kResourceType, kResourcePrefix + domain));
}

bool MessageCatalog::loadDomainFromMemory(const std::string& domain,
                                          std::span<const std::uint8_t> bytes) {
    return insertDomain(domain, bytes, {});
}

bool MessageCatalog::loadDomainFromMemory(const std::string& domain,
                                          std::vector<std::uint8_t> bytes) {
    // The view is taken before the move. Moving a vector hands over its buffer, so the view still
    // covers the same bytes, which the Domain then holds in owned_.
    std::span<const std::uint8_t> view(bytes);
    return insertDomain(domain, view, std::move(bytes));
}

// An unknown name leaves the current domain as it was.
void MessageCatalog::selectDomain(const std::string& domain) {
    Registry& r = registry();
    if (auto it = r.domains.find(domain); it != r.domains.end()) {
        r.current = it->second.get();
    }
}

const char* MessageCatalog::translate(const char* messageId) {
    if (messageId == nullptr) {
        return nullptr;
    }
    // With no domain selected, every id counts as a miss.
    if (const Domain* domain = registry().current) {
        if (auto index = domain->find(messageId)) {
            if (const std::string* text = domain->converted(*index)) {
                return text->c_str();
            }
        }
    }
    // A miss returns a copy of the id, valid on this thread until 16 further misses there reuse
    // its slot.
    MissRing& ring = missRing();
    ring.index = (ring.index + 1) % kMissRingSize;
    ring.slots[ring.index] = messageId;
    return ring.slots[ring.index].c_str();
}

std::string MessageCatalog::language() {
    const Domain* domain = registry().current;
    // Empty when no domain is selected or the header has no "Language" field.
    return domain != nullptr ? domain->headerField("Language") : std::string();
}

void MessageCatalog::resetForTesting() {
    Registry& r = registry();
    // current is cleared before the domains it points into are destroyed. Only the calling
    // thread's ring is reset.
    r.current = nullptr;
    r.domains.clear();
    MissRing& ring = missRing();
    ring.slots = {};
    ring.index = kMissRingSize - 1;
}

} // namespace kelp
