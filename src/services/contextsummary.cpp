/*
 * Implements the date, chapter and comment summarizers and the helpers the save and load windows
 * use to look up and show summary items. Text is written as zero-terminated bytes and read back
 * through a bounded reader into ContextSummaryString items, while the date is stored as the clock
 * value cast to unsigned 64 bits and read back into ContextSummaryDate. The clock goes through a
 * file-level function pointer so tests can swap it. The chapter summarizer also keeps its text in
 * the game context through reset, save and load, whereas the comment summarizer empties its text
 * once writeData has written it, so getDataSize has to be asked before writeData for the two to
 * agree.
 */
#include "services/contextsummary.h"

#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "platform/util/systemfolders.h"
#include "scenario/streamwriters.h"

#include <cstdio>
#include <ctime>

namespace nov {

namespace {

std::int64_t systemClock() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Shared by every ContextSummarizerDate; setClockForTest replaces it, and a null argument puts
// systemClock back.
std::int64_t (*g_clock)() = &systemClock;

// Bytes up to a zero byte, at most kMaxSummaryTextBytes of them.
std::string readBoundedCString(kelp::io::InputStream& in) {
    std::string text;
    for (;;) {
        std::uint8_t byte = kelp::io::readU8(in);
        if (byte == 0) {
            return text;
        }
        // The check comes before each push, so exactly kMaxSummaryTextBytes bytes followed by a
        // zero are accepted, while one byte more throws.
        if (text.size() >= kMaxSummaryTextBytes) {
            throw kelp::io::IOFormatException();
        }
        text.push_back(static_cast<char>(byte));
    }
}

void writeCString(kelp::io::OutputStream& out, const std::string& text) {
    // The size plus one also writes the zero that c_str guarantees, which matches the size plus
    // one that getDataSize reports.
    out.write(text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

} // namespace

std::shared_ptr<ContextSummaryItem> findSummaryItem(const ContextSummary* summary,
                                                    std::string_view name) {
    if (summary == nullptr) {
        return nullptr;
    }
    // Linear scan in list order, so when names repeat only the first entry is ever found.
    for (const ContextSummaryEntry& entry : *summary) {
        if (entry.name == name) {
            return entry.item;
        }
    }
    return nullptr;
}

void formatContextSummaryDate(const ContextSummaryDate* date, char* buffer, std::size_t size) {
    // snprintf with size 0 would write nothing, so this returns early; for any other size snprintf
    // cuts the text and still ends it with a zero.
    if (buffer == nullptr || size == 0) {
        return;
    }
    if (date == nullptr) {
        std::snprintf(buffer, size, "%s", "----/--/-- --:--:--");
        return;
    }
    kelp::util::LocalDateTime t = kelp::util::toLocalDateTime(date->time);
    std::snprintf(buffer, size, "%04d/%02d/%02d %02d:%02d:%02d", static_cast<int>(t.year),
                  static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second));
}

std::string formatContextSummaryDate(const ContextSummaryDate* date) {
    // 64 bytes leaves room well beyond the 19 characters and zero of an ordinary date.
    char buffer[64];
    formatContextSummaryDate(date, buffer, sizeof buffer);
    return buffer;
}

void ContextSummarizerDate::setClockForTest(std::int64_t (*clock)()) {
    g_clock = clock != nullptr ? clock : &systemClock;
}

std::int64_t ContextSummarizerDate::now() {
    return g_clock();
}

void ContextSummarizerDate::writeData(kelp::io::OutputStream& out) {
    // The signed time goes through an unsigned cast and readSummary casts it back, so times before
    // 1970 survive the round trip.
    kelp::io::writeU64(out, static_cast<std::uint64_t>(now()));
}

std::shared_ptr<ContextSummaryItem> ContextSummarizerDate::readSummary(kelp::io::InputStream& in) {
    return std::make_shared<ContextSummaryDate>(static_cast<std::int64_t>(kelp::io::readU64(in)));
}

std::shared_ptr<ContextSummaryItem> ContextSummarizerDate::makeCurrentSummary() {
    return std::make_shared<ContextSummaryDate>(now());
}

std::uint32_t ContextSummarizerChapter::getDataSize() {
    return static_cast<std::uint32_t>(text_.size() + 1);
}

void ContextSummarizerChapter::writeData(kelp::io::OutputStream& out) {
    writeCString(out, text_);
}

namespace {

// The longest head of the text, at most limit bytes, that ends on a character boundary of the
// system code page.
std::size_t characterBoundaryBefore(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // UTF-8 steps back from limit while text[limit] is a continuation byte (10xxxxxx); text is
    // longer than limit here, so text[limit] exists. Example: limit 4 with a 3-byte character at
    // 2..4 gives 4 → 3 → 2.
    if (kelp::getAcp() == kelp::kCodePageUtf8) {
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        return end;
    }
    // Other code pages walk from the start, taking a DBCS lead byte and the byte after it as one
    // character, and stop before any character that would cross limit. Example: limit 3 over lead,
    // trail, lead, trail ends at 2.
    std::size_t end = 0;
    for (std::size_t at = 0; at < limit;) {
        std::size_t length = kelp::isDbcsLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
        if (at + length > limit) {
            break;
        }
        at += length;
        end = at;
    }
    return end;
}

} // namespace

void ContextSummarizerChapter::setText(std::string text) {
    // Cutting here keeps what save and writeData produce within what readBoundedCString accepts on
    // the way back.
    text.resize(characterBoundaryBefore(text, kMaxSummaryTextBytes));
    text_ = std::move(text);
}

std::shared_ptr<ContextSummaryItem>
ContextSummarizerChapter::readSummary(kelp::io::InputStream& in) {
    return std::make_shared<ContextSummaryString>(readBoundedCString(in));
}

std::shared_ptr<ContextSummaryItem> ContextSummarizerChapter::makeCurrentSummary() {
    return std::make_shared<ContextSummaryString>(text_);
}

bool ContextSummarizerChapter::reset() {
    text_.clear();
    return true;
}

void ContextSummarizerChapter::save(kelp::io::OutputStream& out) {
    writeCString(out, text_);
}

bool ContextSummarizerChapter::load(kelp::io::InputStream& in) {
    // Goes through the same bounded reader as readSummary, so a stored chapter past the limit
    // throws IOFormatException.
    text_ = readBoundedCString(in);
    return true;
}

std::uint32_t ContextSummarizerComment::getDataSize() {
    return static_cast<std::uint32_t>(text_.size() + 1);
}

void ContextSummarizerComment::writeData(kelp::io::OutputStream& out) {
    writeCString(out, text_);
    // Clearing after the write limits the comment to this one save; a later getDataSize reports 1.
    text_.clear();
}

std::shared_ptr<ContextSummaryItem>
ContextSummarizerComment::readSummary(kelp::io::InputStream& in) {
    return std::make_shared<ContextSummaryString>(readBoundedCString(in));
}

std::shared_ptr<ContextSummaryItem> ContextSummarizerComment::makeCurrentSummary() {
    return std::make_shared<ContextSummaryString>(text_);
}

} // namespace nov
