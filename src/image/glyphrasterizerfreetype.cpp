/*
 * Implements the FreeType rasterizer. createFont maps the face name through the code page and the
 * alias table and asks fontconfig for a file, through a process-wide registry that caches matches
 * and opened faces. It then gives the rasterizer its own size object on the shared face and
 * derives the font metrics from the font's tables. selectChar converts the code to Unicode, and
 * renderCurrent picks the glyph (its vertical form in vertical mode), adds synthetic bold or
 * slant, places and turns the outline, renders it and copies the coverage behind the glyph image.
 * The registry, its FreeType library and the opened faces live until the process ends. The
 * rasterizer's state_ is 0 before any font, 1 after createFont and 3 once a glyph is current.
 */
#include "image/glyphrasterizerfreetype.h"

#include "image/glyphrasterizerfacealiases.h"
#include "image/textchar.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include "lsansuppressions.h"
#if defined(QUAVEN_LEAK_CHECKED) && __has_include(<sanitizer/lsan_interface.h>)
// Defined only for leak-checked builds that have the sanitizer header. initFontconfig then
// brackets FcInit with the leak checker's disable and enable calls.
#define KELP_LEAK_CHECKED 1
#include <sanitizer/lsan_interface.h>
#endif

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <map>
#include <unordered_map>
#include <utility>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace kelp::image {

// ---- Metrics ---------------------------------------------------------------------------------

namespace {

// Rounds halves away from zero: 14.5 gives 15 and -14.5 gives -15.
int32_t roundToInt(double v) {
    return int32_t(std::lround(v));
}

} // namespace

// Scales design-unit values to pixels. Ascent and descent use yScale and are clamped at zero, and
// the average width uses xScale, falling back to half the em. For example, ascender 880, descender
// 120 and yScale 16/1000 give ascent round(14.08) = 14, descent round(1.92) = 2 and height 16. A
// bar that is absent or has a thickness of 0 gets size 1. A missing underline sits at 0, and a
// missing strikeout at half the height.
FontMetrics computeFontMetrics(const FontTableValues& values, double xScale, double yScale) {
    FontMetrics m;
    m.ascent = std::max(0, roundToInt(values.ascender * yScale));
    m.descent = std::max(0, roundToInt(values.descender * yScale));
    m.height = m.ascent + m.descent;
    m.averageCharWidth = values.averageCharWidth > 0 ? roundToInt(values.averageCharWidth * xScale)
                                                     : roundToInt(values.unitsPerEm * xScale / 2);
    if (values.underline && values.underline->thickness > 0) {
        m.underscorePosition = roundToInt(values.underline->position * yScale);
        m.underscoreSize = std::max(1, roundToInt(values.underline->thickness * yScale));
    } else {
        m.underscorePosition = 0;
        m.underscoreSize = 1;
    }
    if (values.strikeout && values.strikeout->thickness > 0) {
        m.strikeoutPosition = roundToInt(values.strikeout->position * yScale);
        m.strikeoutSize = std::max(1, roundToInt(values.strikeout->thickness * yScale));
    } else {
        m.strikeoutPosition = m.height / 2;
        m.strikeoutSize = 1;
    }
    return m;
}

namespace {

// ---- Process-wide FreeType and fontconfig state ---------------------------------------------

struct Library {
    // A failed initialisation leaves handle null, and FontRegistry::open checks for that before
    // creating any face.
    Library() {
        if (FT_Init_FreeType(&handle) != 0) {
            handle = nullptr;
        }
    }
    ~Library() {
        if (handle != nullptr) {
            FT_Done_FreeType(handle);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    FT_Library handle = nullptr;
};

// Big-endian reads, as font tables store numbers. A read past the end gives 0, so a truncated
// table looks like zero counts and offsets, and the loops below stop.
uint16_t readU16(const std::vector<uint8_t>& t, size_t at) {
    return at + 2 <= t.size() ? uint16_t(t[at] << 8 | t[at + 1]) : 0;
}
uint32_t readU32(const std::vector<uint8_t>& t, size_t at) {
    return at + 4 <= t.size() ? uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 |
                                    uint32_t(t[at + 2]) << 8 | t[at + 3]
                              : 0;
}

// Reads the single substitutions of the "vert" feature (or "vrt2" when there is no "vert")
// from a glyph substitution table. Every offset is checked against the table; anything
// malformed is skipped.
std::unordered_map<uint32_t, uint32_t> readVerticalSubstitutions(const std::vector<uint8_t>& t) {
    std::unordered_map<uint32_t, uint32_t> map;
    // A bound on the coverage entries walked, so that a damaged table cannot take long.
    uint32_t budget = 1u << 20;
    // A table too short for the GSUB header is ignored. The header's feature list offset is at
    // byte 4 and its lookup list offset at byte 8, both relative to the table's start.
    if (t.size() < 10) {
        return map;
    }
    const size_t featureList = readU16(t, 4);
    const size_t lookupList = readU16(t, 8);
    std::vector<uint16_t> lookups;
    // Collects the lookup indices of every feature record with the wanted tag. "vrt2" is searched
    // only when "vert" yielded no lookup.
    for (const char* tag : {"vert", "vrt2"}) {
        // Packs the four tag characters big-endian, matching how a feature record stores its tag.
        const uint32_t want = uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
                              uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
        const uint16_t featureCount = readU16(t, featureList);
        for (uint32_t i = 0; i < featureCount; ++i) {
            // Feature records follow the 2-byte count, 6 bytes each: a 4-byte tag, then a 2-byte
            // offset from the feature list.
            const size_t record = featureList + 2 + 6 * size_t(i);
            if (record + 6 > t.size()) {
                break;
            }
            if (readU32(t, record) != want) {
                continue;
            }
            const size_t feature = featureList + readU16(t, record + 4);
            // A feature table starts with a 2-byte parameters offset, then the lookup count, then
            // that many 2-byte lookup indices.
            const uint16_t count = readU16(t, feature + 2);
            for (uint32_t k = 0; k < count && feature + 4 + 2 * size_t(k) + 2 <= t.size(); ++k) {
                lookups.push_back(readU16(t, feature + 4 + 2 * size_t(k)));
            }
        }
        if (!lookups.empty()) {
            break;
        }
    }
    // Sorting and deduplicating means a lookup named by several features is read once. Across
    // lookups, the first substitution found for a glyph wins, because emplace keeps an existing
    // key.
    std::sort(lookups.begin(), lookups.end());
    lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());

    const uint16_t lookupCount = readU16(t, lookupList);
    for (uint16_t index : lookups) {
        if (index >= lookupCount) {
            continue;
        }
        // A lookup has its type at 0, its subtable count at 4 and its subtable offsets from 6, all
        // relative to the lookup itself.
        const size_t lookup = lookupList + readU16(t, lookupList + 2 + 2 * size_t(index));
        uint16_t type = readU16(t, lookup);
        const uint16_t subtableCount = readU16(t, lookup + 4);
        for (uint32_t s = 0; s < subtableCount; ++s) {
            size_t sub = lookup + readU16(t, lookup + 6 + 2 * size_t(s));
            uint16_t subType = type;
            if (type == 7) { // extension: the real subtable is further away
                // Only extension format 1 is followed. Its 32-bit offset at byte 4 is relative to
                // the extension subtable, not the lookup.
                if (readU16(t, sub) != 1) {
                    continue;
                }
                subType = readU16(t, sub + 2);
                sub += readU32(t, sub + 4);
            }
            // Only single substitution (type 1) is read, and its 6-byte header must fit in the
            // table.
            if (subType != 1 || sub + 6 > t.size()) {
                continue;
            }
            const uint16_t format = readU16(t, sub);
            // The coverage offset is relative to the substitution subtable.
            const size_t coverage = sub + readU16(t, sub + 2);
            // Walks the coverage table, calling add(glyph, coverage index).
            auto forCoverage = [&](auto add) {
                const uint16_t covFormat = readU16(t, coverage);
                const uint16_t count = readU16(t, coverage + 2);
                // Format 1 lists glyph ids, and each glyph's coverage index is its position in the
                // list. The budget is spent one glyph at a time, across all subtables.
                if (covFormat == 1) {
                    for (uint32_t k = 0;
                         k < count && budget > 0 && coverage + 6 + 2 * size_t(k) <= t.size();
                         ++k, --budget) {
                        add(readU16(t, coverage + 4 + 2 * size_t(k)), k);
                    }
                } else if (covFormat == 2) {
                    for (uint32_t r = 0; r < count && coverage + 10 + 6 * size_t(r) <= t.size();
                         ++r) {
                        const size_t range = coverage + 4 + 6 * size_t(r);
                        const uint32_t first = readU16(t, range);
                        const uint32_t last = readU16(t, range + 2);
                        // Each format 2 range record is first glyph, last glyph and the coverage
                        // index of the first. For example, range 10..12 starting at 5 yields (10,
                        // 5), (11, 6) and (12, 7).
                        const uint32_t start = readU16(t, range + 4);
                        for (uint32_t g = first; g <= last && budget > 0; ++g, --budget) {
                            add(g, start + (g - first));
                        }
                    }
                }
            };
            if (format == 1) {
                // Format 1 adds a signed delta modulo 65536: glyph 100 with delta -3 maps to 97,
                // and glyph 2 wraps to 65535. verticalForm ignores any result not below the face's
                // glyph count.
                const int16_t delta = int16_t(readU16(t, sub + 4));
                forCoverage(
                    [&](uint32_t g, uint32_t) { map.emplace(g, uint16_t(int32_t(g) + delta)); });
            } else if (format == 2) {
                // Format 2 holds an array of substitute glyphs at byte 6, indexed by coverage
                // index. Indices at or beyond its count are skipped.
                const uint16_t count = readU16(t, sub + 4);
                forCoverage([&](uint32_t g, uint32_t k) {
                    if (k < count && sub + 8 + 2 * size_t(k) <= t.size()) {
                        map.emplace(g, readU16(t, sub + 6 + 2 * size_t(k)));
                    }
                });
            }
        }
    }
    return map;
}

// One opened font file, shared by every rasterizer that uses it; each rasterizer has its own
// size object on it.
struct SharedFace {
    // Holding the library's shared pointer keeps FreeType alive while any face exists. The
    // destructor body runs FT_Done_Face before that member is released.
    SharedFace(std::shared_ptr<Library> lib, FT_Face face) : library(std::move(lib)), face(face) {}
    ~SharedFace() { FT_Done_Face(face); }
    SharedFace(const SharedFace&) = delete;
    SharedFace& operator=(const SharedFace&) = delete;

    // The vertical form of a glyph, or the glyph itself.
    FT_UInt verticalForm(FT_UInt glyph) {
        // The GSUB table is read lazily, at most once per face, even when it is missing or
        // unreadable. The first call with a null buffer asks only for the length. Tables of 64 MiB
        // or more are skipped.
        if (!verticalRead) {
            verticalRead = true;
            FT_ULong length = 0;
            if (FT_IS_SFNT(face) && FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) == 0 &&
                length > 0 && length < (64u << 20)) {
                std::vector<uint8_t> table(length);
                if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, table.data(), &length) == 0) {
                    vertical = readVerticalSubstitutions(table);
                }
            }
        }
        auto it = vertical.find(glyph);
        // A substitute outside the face's glyph range falls back to the original glyph.
        return it == vertical.end() || it->second >= FT_UInt(face->num_glyphs) ? glyph : it->second;
    }

    std::shared_ptr<Library> library;
    FT_Face face;
    bool verticalRead = false;
    // Glyph index to vertical-form glyph index, filled on the first verticalForm call.
    std::unordered_map<uint32_t, uint32_t> vertical;
};

struct FontMatch {
    // False when fontconfig gave no outline font with a file name. file and family then stay empty
    // and index 0.
    bool found = false;
    std::string file;
    int index = 0;
    std::string family;
};

// The language fontconfig matches faces for: that of a double-byte code page; under a code page
// that names no language (UTF-8) the language of the player's own texts, its message catalogue's
// (a "ja_JP"-style name in fontconfig's "ja-jp" form). Empty: any face.
std::string languageOfCodePage(int codePage) {
    switch (codePage) {
    case 932:
        return "ja";
    case 936:
        return "zh-cn";
    case 949:
        return "ko";
    case 950:
        return "zh-tw";
    default:
        break;
    }
    std::string language = MessageCatalog::language();
    // Cuts off the encoding or modifier, so "ja_JP.UTF-8" becomes "ja_JP", and the loop below
    // turns it into "ja-jp".
    language = language.substr(0, language.find_first_of(".@ "));
    for (char& c : language) {
        c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

const char* languageOrNone(const std::string& language) {
    // An empty language is passed as null, so no language constraint is added to the fontconfig
    // pattern.
    return language.empty() ? nullptr : language.c_str();
}

// A process-wide cache over fontconfig and FreeType: match results by request, and opened faces by
// file and face index. Both stay until the process ends.
class FontRegistry {
public:
    static FontRegistry& instance() {
        static FontRegistry registry;
        return registry;
    }

    const std::shared_ptr<Library>& library() const { return library_; }

    const FontMatch& match(const std::vector<std::string>& families, const char* lang,
                           int32_t weight, bool italic, bool fixed) {
        std::string key;
        // The key joins the families with newlines, then language, weight, slant and spacing. For
        // example, families {"A", "B"}, "ja", 700, italic and proportional give "A\nB\nja:700:ip".
        for (const auto& f : families) {
            key += f;
            key += '\n';
        }
        key += lang ? lang : "-";
        key += ':' + std::to_string(weight) + ':' + (italic ? 'i' : 'r') + (fixed ? 'm' : 'p');
        auto it = matches_.find(key);
        if (it != matches_.end()) {
            return it->second;
        }
        FontMatch m = query(families, lang, weight, italic, fixed);
        // When named families found no outline font, the request is retried as sans-serif with the
        // same language and style. With no families, the first query already ran on fontconfig's
        // defaults.
        if (!m.found && !families.empty()) {
            m = query({"sans-serif"}, lang, weight, italic, fixed);
        }
        // Failed matches are cached too and never retried. References to unordered_map elements
        // survive rehashing, so the returned reference stays valid as the cache grows.
        return matches_.emplace(std::move(key), std::move(m)).first->second;
    }

    std::shared_ptr<SharedFace> open(const std::string& file, int index) {
        auto key = std::make_pair(file, index);
        auto it = faces_.find(key);
        if (it != faces_.end()) {
            return it->second;
        }
        // FreeType failed to initialise, so no face can be opened.
        if (library_->handle == nullptr) {
            return nullptr;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library_->handle, file.c_str(), index, &face) != 0) {
            return nullptr;
        }
        // Bitmap-only faces and faces with no design units are refused, since sizing and metrics
        // divide by units_per_EM.
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        // Glyphs are looked up by Unicode code point. The result of selecting the Unicode charmap
        // is not checked.
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        auto shared = std::make_shared<SharedFace>(library_, face);
        // The face stays open for the rest of the process and is shared by every rasterizer that
        // opens the same file and index.
        faces_.emplace(std::move(key), shared);
        return shared;
    }

    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // The families of the installed scalable TrueType and OpenType fonts (UTF-8), in the order
    // fontconfig lists them, without duplicates.
    std::vector<InstalledFace> listFaces(const char* lang) {
        std::vector<InstalledFace> faces;
        if (!fontconfigReady_) {
            return faces;
        }
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr) {
            return faces;
        }
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        if (lang != nullptr) {
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
        }
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, static_cast<char*>(nullptr));
        // The object set is destroyed whether or not listing succeeded. A failed build skips the
        // listing.
        FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
        if (objects != nullptr) {
            FcObjectSetDestroy(objects);
        }
        FcPatternDestroy(pattern);
        if (set == nullptr) {
            return faces;
        }
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcChar8* format = nullptr;
            FcChar8* family = nullptr;
            // Only fonts reported as TrueType or CFF outlines that have a family name are listed.
            if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
                format == nullptr ||
                (std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 &&
                 std::strcmp(reinterpret_cast<const char*>(format), "CFF") != 0) ||
                FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
                family == nullptr) {
                continue;
            }
            int spacing = FC_PROPORTIONAL;
            // Spacing stays proportional when the font does not report any.
            FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
            InstalledFace face;
            face.family = reinterpret_cast<const char*>(family);
            face.fixedPitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
            auto same = [&](const InstalledFace& f) { return f.family == face.family; };
            auto it = std::find_if(faces.begin(), faces.end(), same);
            if (it == faces.end()) {
                faces.push_back(std::move(face));
            } else {
                // A family with both kinds of faces counts as fixed only when all are.
                it->fixedPitch = it->fixedPitch && face.fixedPitch;
            }
        }
        FcFontSetDestroy(set);
        return faces;
    }

private:
    // library_ is declared before fontconfigReady_, so FreeType is initialised before fontconfig.
    FontRegistry() : library_(std::make_shared<Library>()), fontconfigReady_(initFontconfig()) {}

    // Fontconfig's configuration lives until the process ends. Its parser loses a few bytes
    // while reading the configuration files; the leak checker is told not to count them.
    static bool initFontconfig() {
#if defined(KELP_LEAK_CHECKED)
        __lsan_disable();
        const bool ready = FcInit() == FcTrue;
        __lsan_enable();
        return ready;
#else
        return FcInit() == FcTrue;
#endif
    }

    FontMatch query(const std::vector<std::string>& families, const char* lang, int32_t weight,
                    bool italic, bool fixed) {
        FontMatch result;
        if (!fontconfigReady_) {
            return result;
        }
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr) {
            return result;
        }
        for (const auto& family : families) {
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(family.c_str()));
        }
        if (lang != nullptr) {
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
        }
        // Converts the OpenType weight scale (400 normal, 700 bold) to fontconfig's own weight
        // scale.
        FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        if (fixed) {
            // Only a fixed-pitch request adds spacing. Otherwise the pattern leaves spacing open.
            FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
        }
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Fontconfig expects both substitution steps before FcFontMatch: they expand configured
        // aliases and fill in default values.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult res = FcResultNoMatch;
        FcPattern* font = FcFontMatch(nullptr, pattern, &res);
        FcPatternDestroy(pattern);
        if (font == nullptr) {
            return result;
        }
        FcBool outline = FcFalse;
        FcChar8* file = nullptr;
        // A match counts only when it is an outline font with a file path. The face index stays 0
        // when none is reported.
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline &&
            FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            result.found = true;
            result.file = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) {
                result.index = index;
            }
            FcChar8* family = nullptr;
            if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family) {
                result.family = reinterpret_cast<const char*>(family);
            }
        }
        // Strings read with FcPatternGetString point into the pattern, so they were copied into
        // result before it is destroyed here.
        FcPatternDestroy(font);
        return result;
    }

    std::shared_ptr<Library> library_;
    bool fontconfigReady_;
    std::unordered_map<std::string, FontMatch> matches_;
    std::map<std::pair<std::string, int>, std::shared_ptr<SharedFace>> faces_;
};

// ---- Characters ------------------------------------------------------------------------------

// The Unicode character of a code in the system code page (a tagged code is its own code
// point); 0 when it has none.
uint32_t codeToUnicode(int32_t code, int codePage) {
    if (isUnicodeCharCode(code)) {
        return unicodeOfCharCode(code);
    }
    // Codes outside 0..0xFFFF cannot be single bytes or lead and trail byte pairs.
    if (code < 0 || code > 0xFFFF) {
        return 0;
    }
    // Codes below 0x80 are taken as ASCII without a conversion or cache entry.
    if (code < 0x80) {
        return uint32_t(code);
    }
    static std::unordered_map<uint64_t, uint32_t> cache;
    // The key puts the code page in the high 32 bits and the code in the low ones. Conversions
    // that yield 0 are cached as well.
    const uint64_t key = uint64_t(uint32_t(codePage)) << 32 | uint32_t(code);
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    const std::string bytes = charCodeToString(unsigned(code));
    const std::u16string wide = toWide(bytes.data(), bytes.data() + bytes.size(), codePage);
    uint32_t u = 0;
    if (wide.size() == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) {
        u = wide[0];
    } else if (wide.size() == 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00 && wide[1] >= 0xDC00 &&
               wide[1] < 0xE000) {
        // Combines a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any
        // other result length, or a lone surrogate, leaves 0.
        u = 0x10000 + ((uint32_t(wide[0]) - 0xD800) << 10) + (uint32_t(wide[1]) - 0xDC00);
    }
    cache.emplace(key, u);
    return u;
}

// Characters that stand upright in vertical writing: the double-byte range and East Asian
// wide characters.
bool standsUpright(int32_t code, uint32_t u) {
    // Any code of 0x100 or more counts as upright without looking at u. Single-byte codes go by
    // the Unicode ranges below.
    if (code >= 0x100) {
        return true;
    }
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF01 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x20000 && u <= 0x3FFFD);
}

// Upright characters that are turned like Latin text when the font has no vertical form.
bool turnsWithoutVerticalForm(uint32_t u) {
    switch (u) {
    case 0x2010:
    case 0x2014:
    case 0x2015:
    case 0x2025:
    case 0x2026:
    case 0x2225:
    case 0x3008:
    case 0x3009:
    case 0x300A:
    case 0x300B:
    case 0x300C:
    case 0x300D:
    case 0x300E:
    case 0x300F:
    case 0x3010:
    case 0x3011:
    case 0x3014:
    case 0x3015:
    case 0x3016:
    case 0x3017:
    case 0x3018:
    case 0x3019:
    case 0x301A:
    case 0x301B:
    case 0x301C:
    case 0x30FC:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0D:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1D:
    case 0xFF3B:
    case 0xFF3D:
    case 0xFF3F:
    case 0xFF5B:
    case 0xFF5C:
    case 0xFF5D:
    case 0xFF5E:
    case 0xFF5F:
    case 0xFF60:
    case 0xFFE3:
        return true;
    default:
        return false;
    }
}

// Punctuation that sits in the upper right corner in vertical writing.
bool movesToUpperRight(uint32_t u) {
    return u == 0x3001 || u == 0x3002 || u == 0xFF0C || u == 0xFF0E;
}

// Rounds a 26.6 value to whole pixels, halves up: 96 (1.5 px) gives 2 and 95 gives 1.
int32_t pixelsFrom26d6(FT_Pos v) {
    return int32_t((v + 32) >> 6);
}

} // namespace

// ---- GlyphRasterizerFreeType -----------------------------------------------------------------

struct GlyphRasterizerFreeType::Font {
    Font() = default;
    ~Font() {
        // The size object belongs to this font alone. A failed FT_New_Size leaves it null, so
        // nothing is freed.
        if (size != nullptr) {
            FT_Done_Size(size);
        }
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    std::shared_ptr<SharedFace> face;
    FT_Size size = nullptr;
    FontMatch match;
    // Set when the font lacks the requested weight or slant (its own tables tell, whatever
    // fontconfig's configuration says about the match).
    bool syntheticBold = false;
    bool syntheticItalic = false;
    bool vertical = false;
    // The code page at creation, used by selectChar so codes are read as they were when the face
    // was mapped.
    int codePage = 0;
    // Copies of fontMetrics_, used to centre upright glyphs in the vertical column.
    int32_t ascent = 0;
    int32_t descent = 0;
    // Where the em square lies: its height and the part above the baseline, in pixels (26.6).
    FT_Pos emHeight = 0;
    FT_Pos emAscent = 0;
};

GlyphRasterizerFreeType::GlyphRasterizerFreeType() = default;
GlyphRasterizerFreeType::~GlyphRasterizerFreeType() = default;

const std::string& GlyphRasterizerFreeType::resolvedFamily() const {
    // A static empty string lets the function return a reference when no font exists.
    static const std::string none;
    return font_ ? font_->match.family : none;
}
const std::string& GlyphRasterizerFreeType::resolvedFile() const {
    static const std::string none;
    return font_ ? font_->match.file : none;
}
bool GlyphRasterizerFreeType::syntheticBold() const {
    return font_ && font_->syntheticBold;
}
bool GlyphRasterizerFreeType::syntheticItalic() const {
    return font_ && font_->syntheticItalic;
}

bool GlyphRasterizerFreeType::createFont(const FontSpec& spec) {
    const int codePage = getAcp();
    std::string face = mapFaceNameForCodePage(spec, codePage);
    // The "@" only marks vertical use in face names. Vertical mode comes from spec.vertical(), and
    // fontconfig gets the bare name.
    if (!face.empty() && face[0] == '@') {
        face.erase(0, 1);
    }
    std::vector<std::string> families;
    if (!face.empty()) {
        // The alias table holds UTF-8 names, so the code-page name is converted first. An alias
        // replaces the name, while an unknown name is tried as it is.
        std::string utf8 = acpToUtf8(face);
        if (const auto* aliases = FaceAliasTable::instance().find(utf8)) {
            families = *aliases;
        } else if (!utf8.empty()) {
            families.push_back(std::move(utf8));
        }
    }
    // Weights of 0 or less mean normal (400), and weights above 1000 are capped at 1000.
    const int32_t weight = spec.weight <= 0 ? 400 : std::min(spec.weight, 1000);
    FontRegistry& registry = FontRegistry::instance();
    const std::string language = languageOfCodePage(codePage);
    const FontMatch& match = registry.match(families, languageOrNone(language), weight,
                                            spec.italic(), spec.fixedPitch());
    if (!match.found) {
        return false;
    }
    // Several rasterizers can share one open face. Each gets its own FT_Size below, so their sizes
    // do not overwrite each other.
    auto shared = registry.open(match.file, match.index);
    if (!shared) {
        return false;
    }
    FT_Face ftFace = shared->face;
    auto font = std::make_unique<Font>();
    font->face = shared;
    font->match = match;
    font->vertical = spec.vertical();
    font->codePage = codePage;
    if (FT_New_Size(ftFace, &font->size) != 0) {
        // Clears the handle so Font's destructor does not pass an unset size to FT_Done_Size.
        font->size = nullptr;
        return false;
    }
    // Activates the new size so that FT_Set_Char_Size below applies to this rasterizer's size
    // object and leaves other rasterizers' sizes alone.
    FT_Activate_Size(font->size);

    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_POST));
    // An OS/2 version of 0xFFFF is treated as no OS/2 table. Boldness then comes from FreeType's
    // style flags.
    const bool hasOs2 = os2 != nullptr && os2->version != 0xFFFF;
    const bool fontIsBold =
        hasOs2 ? os2->usWeightClass >= 600 : (ftFace->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    // Bold is synthesised when weight 600 or more is asked for and the face itself is lighter.
    // Italic is synthesised when the face lacks the italic style flag.
    font->syntheticBold = weight >= 600 && !fontIsBold;
    font->syntheticItalic = spec.italic() && (ftFace->style_flags & FT_STYLE_FLAG_ITALIC) == 0;

    FontTableValues values;
    values.unitsPerEm = ftFace->units_per_EM;
    // The Windows ascent and descent are used when their sum is positive. Otherwise the face's
    // ascender and descender are used, the latter negated because FreeType gives it as negative.
    if (hasOs2 && int32_t(os2->usWinAscent) + os2->usWinDescent > 0) {
        values.ascender = os2->usWinAscent;
        values.descender = os2->usWinDescent;
    } else {
        values.ascender = ftFace->ascender;
        values.descender = -ftFace->descender;
    }
    if (hasOs2) {
        values.averageCharWidth = std::max<int32_t>(0, os2->xAvgCharWidth);
        values.strikeout = FontTableValues::Bar{os2->yStrikeoutPosition, os2->yStrikeoutSize};
    }
    if (post != nullptr) {
        values.underline = FontTableValues::Bar{int32_t(post->underlinePosition),
                                                int32_t(post->underlineThickness)};
    }

    // Size: the em height in pixels; a width asks for that average character width.
    // Sizes beyond the cap are refused rather than drawn smaller than asked: the caller's
    // layout would otherwise use metrics that the glyphs do not have.
    if (spec.size == INT32_MIN || std::abs(spec.size) > kMaxPixelSize || spec.width == INT32_MIN ||
        std::abs(spec.width) > kMaxPixelSize) {
        // INT32_MIN is refused before std::abs, whose result for it would overflow. A size of 0
        // passes and becomes 16 below.
        return false;
    }
    int32_t pixelSize = std::abs(spec.size);
    if (pixelSize == 0) {
        pixelSize = 16;
    }
    double xPixels = pixelSize;
    if (spec.width != 0) {
        const double width = std::abs(double(spec.width));
        const double average =
            values.averageCharWidth > 0 ? values.averageCharWidth : values.unitsPerEm / 2.0;
        // The width becomes an em width giving that average character width. For example, width 8
        // with average 500 of 1000 units gives 16 pixels. The result is clamped to at least 1
        // pixel.
        xPixels = std::clamp(width * values.unitsPerEm / average, 1.0, 4.0 * kMaxPixelSize);
    }
    // Converts to 26.6 and keeps at least one pixel (64) horizontally.
    const FT_F26Dot6 xSize = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(xPixels * 64)));
    // At 72 dpi one point is one pixel, so the sizes passed are pixel sizes.
    if (FT_Set_Char_Size(ftFace, xSize, FT_F26Dot6(pixelSize) * 64, 72, 72) != 0) {
        return false;
    }
    const double xScale = double(xSize) / 64.0 / values.unitsPerEm;
    const double yScale = double(pixelSize) / values.unitsPerEm;
    fontMetrics_ = computeFontMetrics(values, xScale, yScale);
    font->ascent = fontMetrics_.ascent;
    font->descent = fontMetrics_.descent;
    // The em is split in the ratio of the face's ascender to its ascender-to-descender span. For
    // example, ascender 880 and descender -120 at 16 px give emHeight 1024 and emAscent round(1024
    // * 880 / 1000) = 901 (26.6). With no span, the em is split seven eighths above the baseline.
    const double lineUnits = double(ftFace->ascender) - ftFace->descender;
    font->emHeight = FT_Pos(pixelSize) * 64;
    font->emAscent = lineUnits > 0
                         ? FT_Pos(std::lround(font->emHeight * ftFace->ascender / lineUnits))
                         : font->emHeight * 7 / 8;

    // State changes only from here, after every failure point, so a failed call leaves the
    // previous font, metrics and glyph in place.
    font_ = std::move(font);
    spec_ = spec;
    state_ = 1;
    code_ = 0;
    glyphMetrics_ = GlyphMetrics{};
    image_.reset();
    return true;
}

bool GlyphRasterizerFreeType::selectChar(int32_t code) {
    // Rendering the same code again is skipped once a glyph is current.
    if (state_ == 3 && code == code_) {
        return true;
    }
    // Without a font there is nothing to render.
    if (state_ == 0) {
        return false;
    }
    const uint32_t u = codeToUnicode(code, font_->codePage);
    // A code with no Unicode character fails. Code 0 still proceeds, with u 0.
    if (u == 0 && code != 0) {
        return false;
    }
    if (!renderCurrent(code, u)) {
        return false; // the previous glyph, if any, stays current
    }
    code_ = code;
    state_ = 3;
    return true;
}

bool GlyphRasterizerFreeType::renderCurrent(int32_t code, uint32_t u) {
    FT_Face face = font_->face->face;
    // The face may be shared with other rasterizers that activated their own sizes, so this font's
    // size is made active again before loading.
    FT_Activate_Size(font_->size);

    // In horizontal mode every glyph is upright. In vertical mode only the characters
    // standsUpright accepts stand up, and the others are turned.
    bool upright = !font_->vertical || standsUpright(code, u);
    bool toUpperRight = false;
    FT_UInt glyph = FT_Get_Char_Index(face, u);
    // An upright character in vertical mode takes the font's vertical form when it has one.
    // Without one, listed characters are turned like Latin text, and a few punctuation marks move
    // to the upper right.
    if (font_->vertical && upright) {
        const FT_UInt vertical = font_->face->verticalForm(glyph);
        if (vertical != glyph) {
            glyph = vertical;
        } else if (turnsWithoutVerticalForm(u)) {
            upright = false;
        } else {
            toUpperRight = movesToUpperRight(u);
        }
    }
    const bool turned = font_->vertical && !upright;

    // Embedded bitmaps are ignored, so the glyph can be emboldened, moved and transformed as an
    // outline. Any non-outline result fails.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    FT_Outline* outline = &slot->outline;
    FT_Pos advance = slot->advance.x;
    // Without vertical metrics, the vertical advance is taken to be the horizontal one.
    FT_Pos verticalAdvance = FT_HAS_VERTICAL(face) ? slot->metrics.vertAdvance : advance;
    // The metrics are copied before emboldening and transforming change the outline.
    const FT_Glyph_Metrics metrics = slot->metrics;

    if (font_->syntheticBold) {
        // The strength is one twenty-fourth of the em, at least one pixel and rounded down to
        // whole pixels. At 16 px (emHeight 1024) it is 64 (1 px); at 48 px it is 128 (2 px). Both
        // advances grow by it.
        const FT_Pos strength = std::max<FT_Pos>(64, font_->emHeight / 24) & ~FT_Pos(63);
        FT_Outline_EmboldenXY(outline, strength, strength);
        advance += strength;
        verticalAdvance += strength;
    }

    // Pen-relative placement, y upward, in 26.6.
    if (font_->vertical && upright) {
        // The vertical origin (top centre of the cell) goes to the middle of the line's column.
        FT_Pos vx;
        FT_Pos vy;
        if (FT_HAS_VERTICAL(face)) {
            vx = metrics.horiBearingX - metrics.vertBearingX;
            vy = metrics.horiBearingY + metrics.vertBearingY;
        } else {
            vx = advance / 2;
            vy = font_->emAscent;
        }
        // Half of ascent minus descent, in 26.6: ascent 14 and descent 2 put the centre at 384, 6
        // px, the middle of the span from -descent to ascent.
        const FT_Pos centre = FT_Pos(font_->ascent - font_->descent) * 32;
        FT_Pos dx = centre - vx;
        // Moves the vertical origin to the pen's baseline, so the glyph hangs below the pen.
        FT_Pos dy = -vy;
        if (toUpperRight && slot->metrics.width > 0) {
            // Mirror the glyph's place in its cell through the cell's centre.
            const FT_Pos x0 = metrics.horiBearingX;
            const FT_Pos x1 = x0 + metrics.width;
            const FT_Pos y1 = metrics.horiBearingY;
            const FT_Pos y0 = y1 - metrics.height;
            const FT_Pos cellTop = font_->emAscent;
            const FT_Pos cellBottom = font_->emAscent - font_->emHeight;
            // Reflects the glyph's box through the cell's centre. Horizontally [x0, x1] moves to
            // [advance - x1, advance - x0], and vertically the box is mirrored about the em's
            // middle, so a mark drawn low-left ends up high-right.
            dx += advance - (x0 + x1);
            dy += (cellTop + cellBottom) - (y0 + y1);
        }
        // The shift is rounded to whole pixels, so the outline keeps its position relative to the
        // pixel grid.
        FT_Outline_Translate(outline, (dx + 32) & ~FT_Pos(63), (dy + 32) & ~FT_Pos(63));
    }

    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    bool transform = false;
    if (font_->syntheticItalic) {
        matrix.xy = 0x0366A; // a slant of about 12 degrees
        transform = true;
    }
    if (turned) {
        // Then turn 90 degrees clockwise on the screen: x' = y, y' = -x.
        matrix = FT_Matrix{0, 0x10000, -0x10000, -matrix.xy};
        transform = true;
    }
    if (transform) {
        FT_Outline_Transform(outline, &matrix);
    }

    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    int32_t bx = int32_t(bitmap.width);
    int32_t by = int32_t(bitmap.rows);
    // An empty bitmap (a space, for example) gives a 0 by 0 box with no image data, but its
    // advance still counts.
    if (bx <= 0 || by <= 0 || bitmap.buffer == nullptr) {
        bx = 0;
        by = 0;
    }
    const int32_t ox = slot->bitmap_left;
    const int32_t oy = slot->bitmap_top;

    GlyphMetrics g;
    g.blackBoxWidth = bx;
    g.blackBoxHeight = by;
    g.originX = ox;
    g.topOffset = -oy;
    if (font_->vertical) {
        g.advanceX = 0;
        // An upright glyph advances by its vertical advance, and a turned glyph by its horizontal
        // one, since it lies on its side.
        g.advanceY = std::abs(pixelsFrom26d6(upright ? verticalAdvance : advance));
        g.lead = -oy;
        g.extent = by;
        // The box splits the advance from the pen downward: lead is the gap above it, extent its
        // height, trail the rest. For example, advanceY 16, oy -1 and height 14 give 1, 14 and 1.
        g.trail = g.advanceY - by + oy;
    } else {
        g.advanceX = pixelsFrom26d6(advance);
        g.advanceY = 0;
        g.lead = ox;
        g.extent = bx;
        // For example, advance 9, originX 1 and width 7 give trail 1.
        g.trail = g.advanceX - bx - ox;
    }

    // Copy the coverage with rows padded to 4 bytes, quantised to 65 grey levels.
    const int32_t pitch = (bx + 3) & ~3;
    buffer_.assign(size_t(pitch) * size_t(by), 0);
    const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    for (int32_t y = 0; y < by; ++y) {
        const uint8_t* src = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        uint8_t* dst = buffer_.data() + size_t(y) * pitch;
        for (int32_t x = 0; x < bx; ++x) {
            uint8_t c;
            if (gray) {
                const int32_t levels = std::max<int32_t>(2, bitmap.num_grays);
                // Grey bitmaps are scaled from their level count to 0..255. With 256 levels the
                // value is unchanged.
                c = uint8_t(std::min<int32_t>(255, src[x] * 255 / (levels - 1)));
            } else { // one bit per pixel
                // Mono bitmaps store 8 pixels a byte, the leftmost pixel in the top bit.
                c = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            }
            // Rounds to 65 levels and back: 128 gives level (128 * 64 + 127) / 255 = 32, then 4 *
            // 32 - 1 = 127.
            dst[x] = coverageFromGrayLevel(grayLevelFromCoverage(c));
        }
    }
    ImageMemoryHolder none;
    image_ =
        std::make_unique<ImageBS>(none, by > 0 ? buffer_.data() : nullptr, bx, by, -ox, oy, pitch);
    glyphMetrics_ = g;
    return true;
}

bool GlyphRasterizerFreeType::hasGlyphImage() const {
    // True only after a successful selectChar, since createFont resets the state to 1.
    return state_ == 3;
}

const ImageBS* GlyphRasterizerFreeType::glyphImage() const {
    return state_ == 3 ? image_.get() : nullptr;
}

std::unique_ptr<GlyphRasterizer> makeGlyphRasterizer() {
    return std::make_unique<GlyphRasterizerFreeType>();
}

// Lists faces for the language that matching would use under the given code page. An empty
// language lists faces of every language.
std::vector<InstalledFace> listInstalledFaces(int codePage) {
    const std::string language = languageOfCodePage(codePage);
    return FontRegistry::instance().listFaces(languageOrNone(language));
}

} // namespace kelp::image
