#pragma once

#include "scenario/contextholder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::image {
class ImageBRGB;
}

namespace nov {

// Facts about a saved game that the save and load windows show without loading it.
class ContextSummaryItem {
public:
    virtual ~ContextSummaryItem() = default;
};

// Text in the system code page (chapter, comment).
class ContextSummaryString : public ContextSummaryItem {
public:
    explicit ContextSummaryString(std::string text) : text(std::move(text)) {}
    std::string text;
};

// Seconds since 1970-01-01 00:00 UTC.
class ContextSummaryDate : public ContextSummaryItem {
public:
    explicit ContextSummaryDate(std::int64_t time) : time(time) {}
    std::int64_t time;
};

// A picture; its image may be null for an empty (0 x 0) picture.
class ContextSummaryImage : public ContextSummaryItem {
public:
    explicit ContextSummaryImage(std::shared_ptr<kelp::image::ImageBRGB> image)
        : image(std::move(image)) {}
    std::shared_ptr<kelp::image::ImageBRGB> image;
};

struct ContextSummaryEntry {
    std::string name;
    std::shared_ptr<ContextSummaryItem> item;
};

// The summaries of one file or of the live state, in the order they were read or made.
using ContextSummary = std::vector<ContextSummaryEntry>;

// The item of the first entry whose name equals name exactly, or null (also for no list).
std::shared_ptr<ContextSummaryItem> findSummaryItem(const ContextSummary* summary,
                                                    std::string_view name);

// "%04d/%02d/%02d %02d:%02d:%02d" of the item's local time (all zero fields when the time
// cannot be converted), or "----/--/-- --:--:--" without an item; cut to fit size bytes with
// the terminating zero.
void formatContextSummaryDate(const ContextSummaryDate* date, char* buffer, std::size_t size);
// The same text, whole.
std::string formatContextSummaryDate(const ContextSummaryDate* date);

// Produces one kind of summary: writes its data into the summaries block of a game file,
// reads it back as an item, and describes the live state.
class ContextSummarizer {
public:
    virtual ~ContextSummarizer() = default;
    virtual const char* getName() const = 0;
    virtual std::uint16_t getVersion() const = 0;
    virtual std::uint16_t getRevision() const = 0;
    // The exact number of bytes writeData writes now.
    virtual std::uint32_t getDataSize() = 0;
    virtual void writeData(kelp::io::OutputStream& out) = 0;
    // Null when the data is not acceptable; a short read raises kelp::io::IOFormatException.
    virtual std::shared_ptr<ContextSummaryItem> readSummary(kelp::io::InputStream& in) = 0;
    virtual std::shared_ptr<ContextSummaryItem> makeCurrentSummary() = 0;
};

// "date": the time of saving, 8 bytes (signed 64-bit seconds since 1970, little-endian).
class ContextSummarizerDate : public ContextSummarizer {
public:
    const char* getName() const override { return "date"; }
    std::uint16_t getVersion() const override { return 2; }
    std::uint16_t getRevision() const override { return 0; }
    std::uint32_t getDataSize() override { return 8; }
    void writeData(kelp::io::OutputStream& out) override;
    std::shared_ptr<ContextSummaryItem> readSummary(kelp::io::InputStream& in) override;
    std::shared_ptr<ContextSummaryItem> makeCurrentSummary() override;

    // The clock of saving; the system clock unless a test sets another.
    static void setClockForTest(std::int64_t (*clock)());
    static std::int64_t now();
};

// "chapter": the chapter the scenario named last (command 68), kept in the game context.
class ContextSummarizerChapter : public ContextSummarizer, public ContextHolder {
public:
    const char* getName() const override { return "chapter"; }
    std::uint16_t getVersion() const override { return 1; }
    std::uint16_t getRevision() const override { return 0; }
    std::uint32_t getDataSize() override;
    void writeData(kelp::io::OutputStream& out) override;
    std::shared_ptr<ContextSummaryItem> readSummary(kelp::io::InputStream& in) override;
    std::shared_ptr<ContextSummaryItem> makeCurrentSummary() override;

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    // A text longer than the summary readers take (kMaxSummaryTextBytes) is cut to that length
    // on a character boundary of the system code page.
    void setText(std::string text);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// "comment": the player's comment of the save being written; one save uses it, then it is
// empty again.
class ContextSummarizerComment : public ContextSummarizer {
public:
    const char* getName() const override { return "comment"; }
    std::uint16_t getVersion() const override { return 1; }
    std::uint16_t getRevision() const override { return 0; }
    std::uint32_t getDataSize() override;
    void writeData(kelp::io::OutputStream& out) override;
    std::shared_ptr<ContextSummaryItem> readSummary(kelp::io::InputStream& in) override;
    std::shared_ptr<ContextSummaryItem> makeCurrentSummary() override;

    void setText(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The longest text a chapter or comment entry or record may hold when read back.
inline constexpr std::size_t kMaxSummaryTextBytes = 65536;

} // namespace nov
