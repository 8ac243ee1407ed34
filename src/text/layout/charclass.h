#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Line-breaking classes of characters and the three class-pair tables (break, expansion and
// spacing) that Japanese line breaking and justification run on.
//
// Classes 1-31 are full-width (double-byte) classes; class k + 32 is the half-width
// (single-byte) twin of class k. Codes are the system code page's character codes: a
// double-byte character is one 16-bit code with the lead byte high. Under the UTF-8 system
// code page (65001) codes are Unicode code points.
namespace kelp::textlayout {

inline constexpr int kClassCount = 64;

// The classes with a meaning of their own.
enum CharClass : std::int32_t {
    kClassControl = 0,       // control codes (19 inside a line)
    kClassOpening = 1,       // opening brackets
    kClassClosing = 2,       // closing brackets
    kClassSmallKana = 3,     // small kana, prolonged sound mark, iteration marks
    kClassHyphen = 4,        // hyphens
    kClassQuestion = 5,      // question and exclamation marks
    kClassMiddleDot = 6,     // middle dot and colons
    kClassComma = 7,         // full-width comma
    kClassTouten = 8,        // ideographic comma
    kClassPeriod = 9,        // full-width full stop
    kClassKuten = 10,        // ideographic full stop
    kClassCentred = 11,      // centred punctuation (Big5)
    kClassDash = 12,         // dashes and leaders
    kClassPrefix = 13,       // prefix signs (currency)
    kClassPostfix = 14,      // postfix signs (units)
    kClassIdeoSpace = 15,    // ideographic space
    kClassSpace = 16,        // (the ASCII space is its twin 48)
    kClassHiragana = 17,     // hiragana
    kClassDigit = 18,        // full-width digits
    kClassIdeograph = 19,    // every other full-width character, and the default
    kClassLetter = 20,       // full-width Latin, Greek and Cyrillic letters
    kClassRubySingle = 21,   // base character of a single ruby pair
    kClassRubyGroup = 22,    // base character in a group of ruby pairs
    kClassTab = 23,          // tab, line feed, indent mark
    kClassHalfWidth = 32,    // added to a class: its half-width twin
    kClassHalfOther = 52,    // every other single-byte code
    kClassHalfRubyBase = 53, // single-byte base character with ruby
};

// The class of a code comes from the first range, in list order, that holds it; codes that no
// range holds take the default class.
class CharClassTable {
public:
    class CharRange {
    public:
        virtual ~CharRange() = default;
        virtual bool contains(std::int32_t code) const = 0;
        virtual std::int32_t get(std::int32_t code) const = 0;
        virtual void set(std::int32_t code, std::int32_t charClass) = 0;
    };

    // The codes [first, end), one class each, all starting at the initial class.
    class CharRangeSeparate : public CharRange {
    public:
        CharRangeSeparate(std::int32_t first, std::int32_t end, std::int32_t initialClass);
        bool contains(std::int32_t code) const override { return code >= first_ && code < end_; }
        std::int32_t get(std::int32_t code) const override {
            return classes_[static_cast<std::size_t>(code - first_)];
        }
        void set(std::int32_t code, std::int32_t charClass) override {
            classes_[static_cast<std::size_t>(code - first_)] = static_cast<std::int8_t>(charClass);
        }

    private:
        std::int32_t first_;
        std::int32_t end_;
        std::vector<std::int8_t> classes_; // classes are 0-63
    };

    explicit CharClassTable(std::int32_t defaultClass = kClassIdeograph)
        : defaultClass_(defaultClass) {}

    void addRange(std::int32_t first, std::int32_t end, std::int32_t initialClass);
    std::int32_t lookup(std::int32_t code) const;
    // Sets the class of a code in the first range that holds it; nothing when none does.
    void set(std::int32_t code, std::int32_t charClass);
    std::int32_t defaultClass() const { return defaultClass_; }

private:
    std::vector<std::unique_ptr<CharRange>> ranges_;
    std::int32_t defaultClass_;
};

// The class table of a code page: 932 (Shift_JIS), 950 (Big5), 65001 (Unicode code points)
// or any other (single-byte classes only).
CharClassTable makeCharClassTable(int codePage);

// The process-wide table for the system code page, built on first use and never changed.
const CharClassTable& charClassTable();
std::int32_t lookupCharClass(std::int32_t code);

// A 64 x 64 bit table indexed by (previous class, next class); classes outside 0-63 read the
// default bit.
class ClassPairBits {
public:
    bool get(std::int32_t previous, std::int32_t next) const {
        if (previous < 0 || previous >= kClassCount || next < 0 || next >= kClassCount) {
            return defaultBit_;
        }
        return (rows_[static_cast<std::size_t>(previous)] >> next) & 1U;
    }
    void set(std::int32_t previous, std::int32_t next, bool value);
    void setRow(std::int32_t previous, bool value);
    void setColumn(std::int32_t next, bool value);
    // The pair together with the three combinations of the classes' half-width twins.
    void setWithTwins(std::int32_t previous, std::int32_t next, bool value);
    void setAll(bool value);
    bool defaultBit() const { return defaultBit_; }

private:
    std::array<std::uint64_t, kClassCount> rows_{};
    bool defaultBit_ = true;
};

// Blank space between two classes: the low byte is the blank after the previous item and the
// high byte the blank before the next item, each in 1/120 of the owning item's em size.
class ClassPairSpacing {
public:
    std::uint16_t get(std::int32_t previous, std::int32_t next) const {
        if (previous < 0 || previous >= kClassCount || next < 0 || next >= kClassCount) {
            return 0;
        }
        return values_[static_cast<std::size_t>(previous * kClassCount + next)];
    }
    void set(std::int32_t previous, std::int32_t next, std::uint16_t value) {
        values_[static_cast<std::size_t>(previous * kClassCount + next)] = value;
    }
    static std::uint16_t value(int before, int after) {
        return static_cast<std::uint16_t>(((before & 0xFF) << 8) | (after & 0xFF));
    }

private:
    std::array<std::uint16_t, kClassCount * kClassCount> values_{};
};

const ClassPairBits& breakTable();
const ClassPairBits& expansionTable();
const ClassPairSpacing& spacingTable();

// Whether a line may break between two items of the given classes. Two base characters of one
// ruby text are never separated.
bool isBreakAllowed(std::int32_t previous, std::int32_t next, bool sameRubyText);
// Whether justification may insert extra space between two items of the given classes.
bool isExpansionAllowed(std::int32_t previous, std::int32_t next, bool sameRubyText,
                        bool sameGroup);

// The low five bits of a class: the full-width class of a half-width twin.
inline std::int32_t fullWidthClass(std::int32_t charClass) {
    return charClass & 31;
}
// Spaces (ideographic or not) by their low five bits.
inline bool isSpaceClass(std::int32_t charClass) {
    const std::int32_t low = charClass & 31;
    return low == kClassIdeoSpace || low == kClassSpace;
}

} // namespace kelp::textlayout
