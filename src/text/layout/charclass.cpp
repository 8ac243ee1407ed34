/*
 * Builds the per-code-page tables that map character codes to line-breaking classes, and the three
 * class-pair tables (break, expansion and spacing) that the layout queries for each pair of
 * neighbouring classes. Each code-page table is a list of ranges with one class per code: ranges
 * start at an initial class and are then overwritten code by code. The order of calls matters
 * because a later set overwrites an earlier one. All tables are function-local statics, built on
 * first use and then shared. The two isXAllowed functions settle ruby-base pairs themselves before
 * falling back to the bit tables.
 */
#include "text/layout/charclass.h"

#include "image/textchar.h"
#include "platform/text/codepage.h"

#include <initializer_list>

namespace kelp::textlayout {

// ---------------------------------------------------------------------------------------
// Character class table.

CharClassTable::CharRangeSeparate::CharRangeSeparate(std::int32_t first, std::int32_t end,
                                                     std::int32_t initialClass)
    : first_(first), end_(end < first ? first : end),
      classes_(static_cast<std::size_t>(end_ - first_), static_cast<std::int8_t>(initialClass)) {}

// Ranges are searched in the order they were added, so an earlier range shadows any overlap with a
// later one. The constructor turns end < first into an empty range, so addRange(10, 5) holds no
// code.
void CharClassTable::addRange(std::int32_t first, std::int32_t end, std::int32_t initialClass) {
    ranges_.push_back(std::make_unique<CharRangeSeparate>(first, end, initialClass));
}

// Linear scan over the ranges; a code that no range holds gets defaultClass_. In the Shift_JIS
// table, 0xA000 lies just past the end of 0x8100-0xA000 and outside 0xE000-0x10000, so it reads
// the default 19.
std::int32_t CharClassTable::lookup(std::int32_t code) const {
    for (const auto& range : ranges_) {
        if (range->contains(code)) {
            return range->get(code);
        }
    }
    return defaultClass_;
}

// Only the first holding range changes, and a code outside every range is dropped without notice.
// Every code a builder sets must therefore lie inside one of its ranges.
void CharClassTable::set(std::int32_t code, std::int32_t charClass) {
    for (const auto& range : ranges_) {
        if (range->contains(code)) {
            range->set(code, charClass);
            return;
        }
    }
}

namespace {

using Codes = std::initializer_list<std::int32_t>;

void setCodes(CharClassTable& table, std::int32_t charClass, Codes codes) {
    for (std::int32_t code : codes) {
        table.set(code, charClass);
    }
}

// Both ends are inclusive: 0x824F to 0x8258 sets ten codes.
void setSpan(CharClassTable& table, std::int32_t charClass, std::int32_t first, std::int32_t last) {
    for (std::int32_t code = first; code <= last; ++code) {
        table.set(code, charClass);
    }
}

// The cast keeps bytes above 0x7F as 0x80-0xFF rather than negative codes, which no range holds.
void setBytes(CharClassTable& table, std::int32_t charClass, const char* text) {
    for (; *text != '\0'; ++text) {
        table.set(static_cast<unsigned char>(*text), charClass);
    }
}

// The Shift_JIS code of JIS X 0208 row (ku) and cell (ten).
std::int32_t shiftJisCode(int ku, int ten) {
    // Two rows share one lead byte, and rows from 63 on move up by 0x40. For example, ku 63 gives
    // 0x81 + 31 = 0xA0, plus 0x40, which is 0xE0.
    int lead = 0x81 + (ku - 1) / 2;
    if (ku >= 63) {
        lead += 0x40;
    }
    int trail;
    // Odd rows take the low trail bytes, skipping 0x7F: ku 3, ten 64 gives 0x7F, which is bumped
    // to 0x80, so the code is 0x8280. Even rows start at 0x9F: ku 4, ten 2 gives lead 0x82 and
    // trail 0xA0, so the code is 0x82A0.
    if (ku % 2 == 1) {
        trail = ten + 0x3F;
        if (trail >= 0x7F) {
            ++trail;
        }
    } else {
        trail = ten + 0x9E;
    }
    return (lead << 8) | trail;
}

void setJisCells(CharClassTable& table, std::int32_t charClass, int ku, int firstTen, int lastTen) {
    for (int ten = firstTen; ten <= lastTen; ++ten) {
        table.set(shiftJisCode(ku, ten), charClass);
    }
}

// The single-byte classes every code page shares.
void setSingleByte(CharClassTable& table, std::int32_t charClass) {
    // The class passed picks one fixed set of ASCII bytes. Half-width classes are full-width class
    // + 32 (33 = 1 + 32), so builders call this right after the full-width counterpart. Unlisted
    // classes write nothing.
    switch (charClass) {
    case 33:
        setBytes(table, 33, "([{");
        break;
    case 34:
        setBytes(table, 34, ")]}");
        break;
    case 36:
        setBytes(table, 36, "-~");
        break;
    case 37:
        setBytes(table, 37, "?!");
        break;
    case 38:
        setBytes(table, 38, ":;");
        break;
    case 39:
        setBytes(table, 39, ",");
        break;
    case 41:
        setBytes(table, 41, ".");
        break;
    case 45:
        setBytes(table, 45, "$#");
        break;
    case 46:
        setBytes(table, 46, "%");
        break;
    case 48:
        setBytes(table, 48, " ");
        break;
    case 50:
        setBytes(table, 50, "0123456789");
        break;
    default:
        break;
    }
}

// The single-byte range defaults to 52 and both double-byte ranges to 19, so any double-byte code
// not set below reads as an ideograph.
CharClassTable makeShiftJisTable() {
    CharClassTable table;
    table.addRange(0, 0x100, kClassHalfOther);
    table.addRange(0x8100, 0xA000, kClassIdeograph);
    table.addRange(0xE000, 0x10000, kClassIdeograph);

    // （〔［｛〈《「『【〝‘“
    setCodes(table, 1,
             {0x8169, 0x816B, 0x816D, 0x816F, 0x8171, 0x8173, 0x8175, 0x8177, 0x8179, 0x8780,
              0x8165, 0x8167});
    setSingleByte(table, 33);
    // ）〕］｝〉》」』】〟’”
    setCodes(table, 2,
             {0x816A, 0x816C, 0x816E, 0x8170, 0x8172, 0x8174, 0x8176, 0x8178, 0x817A, 0x8781,
              0x8166, 0x8168});
    setSingleByte(table, 34);
    // Hiragana from あ (row 4 cells 2-91); the small ones are reclassified below.
    setJisCells(table, 17, 4, 2, 91);
    // ヽヾーァィゥェォッャュョヮヵヶゝゞぁぃぅぇぉっゃゅょゎ々
    setCodes(table, 3,
             {0x8152, 0x8153, 0x815B, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383,
              0x8385, 0x8387, 0x838E, 0x8395, 0x8396, 0x8154, 0x8155, 0x829F, 0x82A1, 0x82A3,
              0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8158});
    setCodes(table, 4, {0x815D, 0x8160}); // ‐～
    setSingleByte(table, 36);
    setCodes(table, 5, {0x8148, 0x8149}); // ？！
    setSingleByte(table, 37);
    setCodes(table, 6, {0x8145, 0x8146, 0x8147}); // ・：；
    setSingleByte(table, 38);
    setCodes(table, 8, {0x8141}); // 、
    setCodes(table, 7, {0x8143}); // ，
    setSingleByte(table, 39);
    setCodes(table, 10, {0x8142}); // 。
    setCodes(table, 9, {0x8144});  // ．
    setSingleByte(table, 41);
    setCodes(table, 12, {0x815C, 0x8163, 0x8164});                 // ―…‥
    setCodes(table, 13, {0x818F, 0x8192, 0x8190, 0x8194, 0x8782}); // ￥￡＄＃№
    setSingleByte(table, 45);
    // °￠′″‰℃％
    setCodes(table, 14, {0x818B, 0x8191, 0x818C, 0x818D, 0x81F1, 0x818E, 0x8193});
    setSingleByte(table, 46);
    setCodes(table, 15, {0x8140}); // ideographic space
    setSingleByte(table, 48);
    // Full-width digits are set code by code as one contiguous run.
    setSpan(table, 18, 0x824F, 0x8258); // ０-９
    setSingleByte(table, 50);
    // Full-width Latin, Greek and Cyrillic letters.
    setJisCells(table, 20, 3, 31, 61);
    setJisCells(table, 20, 3, 64, 90);
    setJisCells(table, 20, 6, 1, 67);
    setJisCells(table, 20, 7, 1, 33);
    setJisCells(table, 20, 7, 49, 81);
    return table;
}

// One double-byte range, 0xA140 to 0xF9FF, holds every Big5 code set here. Classes 9 and 10 get no
// double-byte codes in this table, and class 11 is filled only here.
CharClassTable makeBig5Table() {
    CharClassTable table;
    table.addRange(0, 0x100, kClassHalfOther);
    table.addRange(0xA140, 0xFA00, kClassIdeograph);

    setCodes(table, 1,
             {0xA15D, 0xA161, 0xA165, 0xA169, 0xA16D, 0xA171, 0xA175, 0xA179, 0xA17D, 0xA1A1,
              0xA1A3, 0xA1A5, 0xA1A7, 0xA1A9, 0xA1AB});
    setSingleByte(table, 33);
    setCodes(table, 2,
             {0xA15E, 0xA162, 0xA166, 0xA16A, 0xA16E, 0xA172, 0xA176, 0xA17A, 0xA17E, 0xA1A2,
              0xA1A4, 0xA1A6, 0xA1A8, 0xA1AA, 0xA1AC});
    setSingleByte(table, 34);
    setCodes(table, 4, {0xA145, 0xA1D0, 0xA1DF});
    setSingleByte(table, 36);
    setCodes(table, 5, {0xA148, 0xA149, 0xA153, 0xA154});
    setSingleByte(table, 37);
    setCodes(table, 6, {0xA150, 0xA146, 0xA147});
    setSingleByte(table, 38);
    setCodes(table, 7, {0xA14D});
    setCodes(table, 8, {0xA14E});
    setSingleByte(table, 39);
    setSingleByte(table, 41);
    setCodes(table, 11, {0xA141, 0xA142, 0xA143, 0xA144, 0xA14F});
    setCodes(table, 12, {0xA14B, 0xA14C, 0xA156, 0xA158});
    // Class 12 gets both a list and a contiguous run.
    setSpan(table, 12, 0xA1C6, 0xA1CB);
    setCodes(table, 13, {0xA1AD, 0xA243, 0xA244, 0xA247, 0xA24C});
    setSingleByte(table, 45);
    setCodes(table, 14, {0xA246, 0xA248, 0xA24A, 0xA24B, 0xA24D});
    setSpan(table, 14, 0xA24F, 0xA258);
    setSingleByte(table, 46);
    setCodes(table, 15, {0xA140});
    setSpan(table, 18, 0xA2AF, 0xA2B8);
    setSingleByte(table, 48);
    setSingleByte(table, 50);
    return table;
}

// Eleven single-byte classes, the same byte sets every table uses. In the Unicode and default
// tables, these bytes are also the ASCII code points.
void setAllSingleByte(CharClassTable& table) {
    for (std::int32_t c : {33, 34, 36, 37, 38, 39, 41, 45, 46, 48, 50}) {
        setSingleByte(table, c);
    }
}

// Unicode code points: the single-byte classes, and the full-width classes of the Shift_JIS
// table by the characters' code points.
CharClassTable makeUnicodeTable() {
    // The ranges do not overlap. Code points outside all of them, such as CJK ideographs, fall
    // back to lookup's default 19. Every code set below has to sit inside one of these five
    // ranges, or set drops it.
    CharClassTable table;
    table.addRange(0, 0x100, kClassHalfOther);
    table.addRange(0x0370, 0x0460, kClassIdeograph);  // Greek, Cyrillic
    table.addRange(0x2000, 0x2200, kClassIdeograph);  // general punctuation, letter-like signs
    table.addRange(0x3000, 0x3100, kClassIdeograph);  // CJK punctuation, kana
    table.addRange(0xFF00, 0x10000, kClassIdeograph); // full-width forms
    setAllSingleByte(table);

    // （〔［｛〈《「『【〝‘“
    setCodes(table, 1,
             {0xFF08, 0x3014, 0xFF3B, 0xFF5B, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x301D,
              0x2018, 0x201C});
    // ）〕］｝〉》」』】〟’”
    setCodes(table, 2,
             {0xFF09, 0x3015, 0xFF3D, 0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x301F,
              0x2019, 0x201D});
    // Runs before the class 3 list, so small hiragana such as 0x3043 end as 3, not 17.
    setSpan(table, 17, 0x3042, 0x3093); // あ-ん
    // ヽヾーァィゥェォッャュョヮヵヶゝゞぁぃぅぇぉっゃゅょゎ々
    setCodes(table, 3,
             {0x30FD, 0x30FE, 0x30FC, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3,
              0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x309D, 0x309E, 0x3041, 0x3043, 0x3045,
              0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3005});
    // ‐～, and the wave dash U+301C that the JIS mapping gives the same character.
    setCodes(table, 4, {0x2010, 0xFF5E, 0x301C});
    setCodes(table, 5, {0xFF1F, 0xFF01});         // ？！
    setCodes(table, 6, {0x30FB, 0xFF1A, 0xFF1B}); // ・：；
    setCodes(table, 8, {0x3001});                 // 、
    setCodes(table, 7, {0xFF0C});                 // ，
    setCodes(table, 10, {0x3002});                // 。
    setCodes(table, 9, {0xFF0E});                 // ．
    // ―…‥, and the em dash U+2014 that the JIS mapping gives the horizontal bar.
    setCodes(table, 12, {0x2015, 0x2026, 0x2025, 0x2014});
    setCodes(table, 13, {0xFFE5, 0xFFE1, 0xFF04, 0xFF03, 0x2116}); // ￥￡＄＃№
    setCodes(table, 14, {0x00B0, 0xFFE0, 0x2032, 0x2033, 0x2030, 0x2103, 0xFF05}); // °￠′″‰℃％
    setCodes(table, 15, {0x3000});
    setSpan(table, 18, 0xFF10, 0xFF19); // ０-９
    setSpan(table, 20, 0xFF21, 0xFF3A); // Ａ-Ｚ
    setSpan(table, 20, 0xFF41, 0xFF5A); // ａ-ｚ
    // Greek capitals are set in two runs that skip U+03A2.
    setSpan(table, 20, 0x0391, 0x03A1); // Greek capitals (U+03A2 is unassigned)
    setSpan(table, 20, 0x03A3, 0x03A9);
    setSpan(table, 20, 0x03B1, 0x03C1); // Greek small letters without the final sigma
    setSpan(table, 20, 0x03C3, 0x03C9);
    setSpan(table, 20, 0x0410, 0x044F); // Cyrillic
    setCodes(table, 20, {0x0401, 0x0451});
    return table;
}

} // namespace

// Unknown code pages get only the single-byte range, so every code from 0x100 up reads the default
// 19. The table holds unique_ptrs and is move-only, so it is returned by move or elision.
CharClassTable makeCharClassTable(int codePage) {
    switch (codePage) {
    case kCodePageShiftJis:
        return makeShiftJisTable();
    case kCodePageBig5:
        return makeBig5Table();
    case kCodePageUtf8:
        return makeUnicodeTable();
    default: {
        CharClassTable table;
        table.addRange(0, 0x100, kClassHalfOther);
        setAllSingleByte(table);
        return table;
    }
    }
}

// getAcp is read on every call, so the returned reference follows the current code page. Each
// static is built once, the first time its case is reached, and stays valid for the process.
const CharClassTable& charClassTable() {
    // The system code page can change under tests, so each one keeps its own table.
    switch (getAcp()) {
    case kCodePageShiftJis: {
        static const CharClassTable table = makeCharClassTable(kCodePageShiftJis);
        return table;
    }
    case kCodePageBig5: {
        static const CharClassTable table = makeCharClassTable(kCodePageBig5);
        return table;
    }
    case kCodePageUtf8: {
        static const CharClassTable table = makeCharClassTable(kCodePageUtf8);
        return table;
    }
    default: {
        static const CharClassTable table = makeCharClassTable(kCodePageNone);
        return table;
    }
    }
}

std::int32_t lookupCharClass(std::int32_t code) {
    // Characters of UTF-8 text carry their code point with a tag; the Unicode table is keyed
    // by the plain code point.
    if (kelp::image::isUnicodeCharCode(code)) {
        code = static_cast<std::int32_t>(kelp::image::unicodeOfCharCode(code));
    }
    // Untagged codes, such as Shift_JIS double-byte codes, are looked up unchanged.
    return charClassTable().lookup(code);
}

// ---------------------------------------------------------------------------------------
// Class-pair tables.

void ClassPairBits::set(std::int32_t previous, std::int32_t next, bool value) {
    // Row `previous` is a 64-bit mask with one bit per next class. Unlike get, there is no range
    // check, so both classes must be 0-63. For example, set(18, 20, false) clears bit 20 of row
    // 18.
    const std::uint64_t bit = std::uint64_t{1} << next;
    auto& row = rows_[static_cast<std::size_t>(previous)];
    row = value ? (row | bit) : (row & ~bit);
}

void ClassPairBits::setRow(std::int32_t previous, bool value) {
    rows_[static_cast<std::size_t>(previous)] = value ? ~std::uint64_t{0} : 0;
}

// Clears or sets bit `next` in every one of the 64 rows.
void ClassPairBits::setColumn(std::int32_t next, bool value) {
    for (std::int32_t p = 0; p < kClassCount; ++p) {
        set(p, next, value);
    }
}

// Both classes must be below 32 so that the +32 twins stay within 0-63. For example, (18, 20) also
// writes (50, 20), (18, 52) and (50, 52).
void ClassPairBits::setWithTwins(std::int32_t previous, std::int32_t next, bool value) {
    set(previous, next, value);
    set(previous + 32, next, value);
    set(previous, next + 32, value);
    set(previous + 32, next + 32, value);
}

// defaultBit_ is what get returns for classes outside 0-63, so out-of-range queries agree with the
// fill.
void ClassPairBits::setAll(bool value) {
    rows_.fill(value ? ~std::uint64_t{0} : 0);
    defaultBit_ = value;
}

namespace {

struct Pair {
    std::int32_t previous;
    std::int32_t next;
};

// Everything starts allowed, and the steps below only clear bits, so their order among themselves
// does not matter. For example, get(18, 18) is false, keeping digit runs whole, while get(19, 19)
// stays true.
ClassPairBits makeBreakTable() {
    ClassPairBits table;
    table.setAll(true);
    // No break after an opening bracket or a prefix sign.
    for (std::int32_t row : {1, 33, 13, 45}) {
        table.setRow(row, false);
    }
    // No break before closing brackets and the punctuation that must not start a line.
    for (std::int32_t column = 2; column <= 11; ++column) {
        // Columns 2-11 and their twins 34-43 lose every break before them.
        table.setColumn(column, false);
        table.setColumn(column + 32, false);
    }
    // Digit and letter runs stay together.
    for (Pair pair :
         {Pair{12, 12}, Pair{18, 18}, Pair{18, 14}, Pair{18, 9}, Pair{18, 7}, Pair{13, 18},
          Pair{9, 18}, Pair{7, 18}, Pair{18, 20}, Pair{20, 18}, Pair{20, 20}}) {
        table.setWithTwins(pair.previous, pair.next, false);
    }
    return table;
}

// Rows and columns are cleared first and then rows and columns 48 and 16 are set back to true.
// That reset has to come last: (1, 48) is cleared by row 1 and set again by column 48, so it ends
// as true.
ClassPairBits makeExpansionTable() {
    ClassPairBits table;
    table.setAll(true);
    for (std::int32_t row :
         {23, 55, 1, 33, 2, 34, 8, 40, 7, 39, 36, 37, 38, 4, 5, 6, 42, 10, 41, 9, 43, 11, 47, 15}) {
        table.setRow(row, false);
    }
    for (std::int32_t column :
         {33, 1, 34, 2, 40, 8, 39, 7, 36, 37, 38, 4, 5, 6, 42, 10, 41, 9, 43, 11, 47, 15}) {
        table.setColumn(column, false);
    }
    for (Pair pair : {Pair{12, 12}, Pair{3, 12}, Pair{18, 18}, Pair{18, 14}, Pair{18, 9},
                      Pair{18, 7}, Pair{13, 18}, Pair{9, 18}, Pair{7, 18}, Pair{18, 20},
                      Pair{20, 18}, Pair{20, 20}, Pair{18, 3}, Pair{20, 3}}) {
        table.setWithTwins(pair.previous, pair.next, false);
    }
    // Extra space may always go next to a space.
    for (std::int32_t k : {48, 16}) {
        table.setRow(k, true);
        table.setColumn(k, true);
    }
    return table;
}

// Overwrites the whole row, so any single entry meant to survive must be set after this call.
void setSpacingRow(ClassPairSpacing& table, std::int32_t row, std::uint16_t value) {
    for (std::int32_t n = 0; n < kClassCount; ++n) {
        table.set(row, n, value);
    }
}

// value(before, after) puts the blank before the next item in the high byte and the blank after
// the previous item in the low byte, in 120ths of an em. value(60, 0) = 0x3C00 is half an em
// before the next item.
ClassPairSpacing makeSpacingTable() {
    using S = ClassPairSpacing;
    ClassPairSpacing table;
    // The blank half before an opening bracket.
    for (std::int32_t p = 0; p < kClassCount; ++p) {
        table.set(p, 1, S::value(60, 0));
    }
    for (std::int32_t p : {1, 15, 23}) {
        table.set(p, 1, 0);
    }
    // A quarter em before a middle dot or centred punctuation.
    for (std::int32_t p = 0; p < kClassCount; ++p) {
        table.set(p, 6, S::value(30, 0));
        table.set(p, 11, S::value(30, 0));
    }
    // The blank half after closing brackets and commas.
    for (std::int32_t row : {2, 8, 7}) {
        // Whole rows are rewritten here after the column loops, which replaces their column 1
        // entries. For example, (7, 1) moves from 0x3C00 to value(0, 60) = 0x003C, so only the
        // comma's own half blank remains. Column 6 is then restored with a quarter em before.
        setSpacingRow(table, row, S::value(0, 60));
        for (std::int32_t n : {2, 8, 7, 10, 9, 15}) {
            table.set(row, n, 0);
        }
        table.set(row, 6, S::value(30, 0));
    }
    // Full stops keep their blank before a middle dot.
    for (std::int32_t row : {9, 10}) {
        setSpacingRow(table, row, S::value(0, 60));
        for (std::int32_t n : {2, 8, 7, 10, 9}) {
            table.set(row, n, 0);
        }
        // A full stop followed by a middle dot keeps both blanks: half an em after and a quarter
        // em before.
        table.set(row, 6, S::value(30, 60));
    }
    // These rows are overwritten after the column 6 and 11 loops, so (11, 6) ends as value(0, 30).
    // The same-class pairs are set again explicitly to keep both quarters.
    setSpacingRow(table, 11, S::value(0, 30));
    table.set(11, 11, S::value(30, 30));
    setSpacingRow(table, 6, S::value(0, 30));
    table.set(6, 6, S::value(30, 30));
    // A quarter em between half-width and full-width text.
    for (std::int32_t p = 32; p < kClassCount; ++p) {
        for (std::int32_t n : {5, 13, 3, 17, 19, 20, 21, 22, 18}) {
            table.set(p, n, S::value(30, 0));
        }
    }
    for (std::int32_t p : {5, 14, 3, 17, 19, 20, 21, 22}) {
        for (std::int32_t n = 32; n < kClassCount; ++n) {
            table.set(p, n, S::value(0, 30));
        }
    }
    return table;
}

} // namespace

// Each pair table is built once, on the first call, and every caller then shares the same
// instance.
const ClassPairBits& breakTable() {
    static const ClassPairBits table = makeBreakTable();
    return table;
}

const ClassPairBits& expansionTable() {
    static const ClassPairBits table = makeExpansionTable();
    return table;
}

const ClassPairSpacing& spacingTable() {
    static const ClassPairSpacing table = makeSpacingTable();
    return table;
}

bool isBreakAllowed(std::int32_t previous, std::int32_t next, bool sameRubyText) {
    // Masking to five bits lets a half-width ruby base (53 & 31 = 21) match kClassRubySingle. So
    // previous 53 and next 21 within one ruby text give false. Every other case reads the table
    // with the unmasked classes.
    const std::int32_t p = previous & 31;
    const std::int32_t n = next & 31;
    if (sameRubyText && ((p == kClassRubySingle && n == kClassRubySingle) ||
                         (p == kClassRubyGroup && n == kClassRubyGroup))) {
        return false;
    }
    return breakTable().get(previous, next);
}

bool isExpansionAllowed(std::int32_t previous, std::int32_t next, bool sameRubyText,
                        bool sameGroup) {
    const std::int32_t p = previous & 31;
    const std::int32_t n = next & 31;
    // Ruby-base pairs bypass the table completely: single pairs expand only across different ruby
    // texts, and group bases only across different groups.
    if (p == kClassRubySingle && n == kClassRubySingle) {
        return !sameRubyText;
    }
    if (p == kClassRubyGroup && n == kClassRubyGroup) {
        return !sameGroup;
    }
    return expansionTable().get(previous, next);
}

} // namespace kelp::textlayout
