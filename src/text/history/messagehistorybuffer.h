#pragma once

#include "scenario/contextholder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nov {

// What the player has read, as a fixed circular byte array of small typed records. Each record
// is a 10-byte header {u32 previous, u16 kind, u32 next} and its payload, laid out in wrapping
// positions; the oldest record names itself as previous, and the newest record's next is the
// write position. When the array is full the oldest records are dropped, a span (a kind with
// bit 14 set) together with the records up to its matching end (bit 15, same low 14 bits).
// One byte always stays free, so that the write position never catches up with the oldest
// record; an empty buffer has all three positions 0.
//
// Record (no tag): enabled byte, u32 first, u32 last, u32 end, u32 capacity, then the whole
// array.
class MessageHistoryBuffer : public ContextHolder {
public:
    enum Kind : std::uint16_t {
        kVoice = 1,
        kPageBreak = 2,
        kText = 3,
        kLineFeed = 4,
        kRubyBase = 8,
        kRubyText = 9,
        kBlockBegin = 0x4005,
        kBlockEnd = 0x8005,
        kMessageBegin = 0x4006,
        kMessageEnd = 0x8006,
        kRubyBegin = 0x4007,
        kRubyEnd = 0x8007,
    };
    static constexpr std::uint16_t kSpanBegin = 0x4000;
    static constexpr std::uint16_t kSpanEnd = 0x8000;
    static constexpr std::uint16_t kSpanMask = 0x3FFF;
    static constexpr std::uint32_t kHeaderSize = 10;
    static constexpr std::uint32_t kDefaultCapacity = 0x8000;
    // The smallest array that holds one header and the free byte.
    static constexpr std::uint32_t kMinimumCapacity = kHeaderSize + 1;

    explicit MessageHistoryBuffer(std::uint32_t capacity = kDefaultCapacity);
    MessageHistoryBuffer(const MessageHistoryBuffer&) = delete;
    MessageHistoryBuffer& operator=(const MessageHistoryBuffer&) = delete;

    // ---- writers: each does nothing and answers false while recording is off.
    // A new empty record of the kind after the newest.
    bool beginRecord(std::uint16_t kind);
    // Grows the newest record by the bytes; false on an empty buffer or when the room can only
    // be made by dropping the record being grown (nothing changes then).
    bool appendPayload(std::uint32_t count, const void* bytes);
    bool appendU32(std::uint32_t value);
    bool writeStringRecord(std::uint16_t kind, std::string_view text);
    // A voice record {resource, audio class}.
    bool writeIntPairRecord(std::uint32_t a, std::uint32_t b);
    // Message text: joins the newest record when it is text, else opens a text record.
    bool appendText(std::string_view text);
    void dropLastRecord();
    // Empties the buffer (recording stays as it is).
    void clear();

    // Makes room for count more bytes by dropping the oldest records (whole spans). False,
    // changing nothing, when count can never fit, or when the record at protect (a position, or
    // kNoRecord) would have to go.
    static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
    bool makeRoom(std::uint32_t count, std::uint32_t protect = kNoRecord);

    std::uint32_t freeSpace() const;
    bool isEmpty() const { return first_ == end_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t first() const { return first_; }
    std::uint32_t last() const { return last_; }
    std::uint32_t end() const { return end_; }

    // ---- wrapped access; a block larger than the capacity is neither read nor written.
    void readBytesAt(std::uint32_t position, std::uint32_t count, void* bytes) const;
    std::uint16_t readU16At(std::uint32_t position) const;
    std::uint32_t readU32At(std::uint32_t position) const;
    std::uint32_t previousOf(std::uint32_t position) const { return readU32At(position); }
    std::uint16_t kindOf(std::uint32_t position) const { return readU16At(position + 4); }
    std::uint32_t nextOf(std::uint32_t position) const { return readU32At(position + 6); }
    // The record's size with its header: 0 at the end position, the whole capacity when next
    // names the record itself.
    std::uint32_t recordSize(std::uint32_t position) const;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    // False, keeping everything, when the capacity differs, a position lies outside the array
    // or the records do not form one chain from first to end.
    bool load(kelp::io::InputStream& in) override;

private:
    void writeBytesAt(std::uint32_t position, std::uint32_t count, const void* bytes);
    void writeU16At(std::uint32_t position, std::uint16_t value);
    void writeU32At(std::uint32_t position, std::uint32_t value);
    std::uint32_t wrap(std::uint64_t position) const {
        return static_cast<std::uint32_t>(position % capacity_);
    }
    // Checks the chain of records in a loaded array.
    static bool chainIsSound(const std::uint8_t* data, std::uint32_t capacity, std::uint32_t first,
                             std::uint32_t last, std::uint32_t end);

    std::uint32_t capacity_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    std::uint32_t end_ = 0;
    bool enabled_ = true;
};

// A forward reader of one record's payload.
class MessageHistoryPayload {
public:
    MessageHistoryPayload(const MessageHistoryBuffer& buffer, std::uint32_t position);

    // Every remaining payload byte.
    std::string readString();
    // Two u32 values; {-1, -1} when the payload runs short.
    std::pair<std::int32_t, std::int32_t> readIntPair();
    bool failed() const { return failed_; }
    std::uint32_t remaining() const { return remaining_; }

private:
    bool readU32(std::uint32_t& value);

    const MessageHistoryBuffer& buffer_;
    std::uint32_t position_;
    std::uint32_t remaining_;
    bool failed_ = false;
};

} // namespace nov
