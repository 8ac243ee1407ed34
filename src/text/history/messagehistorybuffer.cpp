/*
 * Implements the circular record buffer: wrapped byte access with little-endian u16 and u32
 * values, navigation through the previous and next fields of each header, and writers that call
 * makeRoom to drop the oldest records before they add bytes. beginRecord appends a header-only
 * record and appendPayload grows the newest record and patches its next field; string and voice
 * writers remove their record again with dropLastRecord when the payload cannot be added. save
 * writes the positions and the whole array, and load reads into a new array and validates its
 * chain before replacing anything. MessageHistoryPayload reads one record's payload, starting just
 * past its header.
 */
#include "text/history/messagehistorybuffer.h"

#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nov {

namespace {

// Wrapped reads from a raw array, for records that are not yet the buffer's.
std::uint32_t rawU32At(const std::uint8_t* data, std::uint32_t capacity, std::uint32_t position) {
    // Each byte index is wrapped separately in 64 bits, so a value may straddle the array's end;
    // with capacity 11 and position 9 the bytes come from 9, 10, 0 and 1.
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(
                     data[static_cast<std::uint32_t>((std::uint64_t{position} + i) % capacity)])
                 << (8 * i);
    }
    return value;
}

} // namespace

// The capacity is raised to at least one header plus the free byte.
MessageHistoryBuffer::MessageHistoryBuffer(std::uint32_t capacity)
    : capacity_(std::max(capacity, kMinimumCapacity)),
      data_(std::make_unique<std::uint8_t[]>(capacity_)) {}

void MessageHistoryBuffer::readBytesAt(std::uint32_t position, std::uint32_t count,
                                       void* bytes) const {
    // A count of zero or above the capacity leaves the output untouched.
    if (count > capacity_ || count == 0) {
        return;
    }
    const std::uint32_t p = wrap(position);
    // Bytes up to the array's end are copied first and the rest from index 0; with capacity 16,
    // position 14 and count 4, two bytes come from 14 and two from 0.
    const std::uint32_t head = std::min(count, capacity_ - p);
    auto* out = static_cast<std::uint8_t*>(bytes);
    std::memcpy(out, data_.get() + p, head);
    if (head < count) {
        std::memcpy(out + head, data_.get(), count - head);
    }
}

void MessageHistoryBuffer::writeBytesAt(std::uint32_t position, std::uint32_t count,
                                        const void* bytes) {
    if (count > capacity_ || count == 0) {
        return;
    }
    const std::uint32_t p = wrap(position);
    const std::uint32_t head = std::min(count, capacity_ - p);
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::memcpy(data_.get() + p, in, head);
    if (head < count) {
        std::memcpy(data_.get(), in + head, count - head);
    }
}

std::uint16_t MessageHistoryBuffer::readU16At(std::uint32_t position) const {
    std::uint8_t b[2] = {};
    readBytesAt(position, 2, b);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t MessageHistoryBuffer::readU32At(std::uint32_t position) const {
    // The position is wrapped before the raw read, which wraps each byte again.
    return rawU32At(data_.get(), capacity_, wrap(position));
}

void MessageHistoryBuffer::writeU16At(std::uint32_t position, std::uint16_t value) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value),
                               static_cast<std::uint8_t>(value >> 8)};
    writeBytesAt(position, 2, b);
}

void MessageHistoryBuffer::writeU32At(std::uint32_t position, std::uint32_t value) {
    const std::uint8_t b[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    writeBytesAt(position, 4, b);
}

std::uint32_t MessageHistoryBuffer::recordSize(std::uint32_t position) const {
    if (position == end_ || isEmpty()) {
        return 0;
    }
    const std::uint32_t next = nextOf(position);
    // A next naming the record itself means the record fills the whole array, which would
    // otherwise come out as size 0.
    if (wrap(next) == wrap(position)) {
        return capacity_;
    }
    // The forward distance from the record to its next; with capacity 100, position 95 and next 5,
    // (5 + 100 - 95) % 100 is 10.
    return wrap(std::uint64_t{next} + capacity_ - wrap(position));
}

std::uint32_t MessageHistoryBuffer::freeSpace() const {
    if (isEmpty()) {
        return capacity_ - 1;
    }
    // The bytes from end back round to first, less the reserved byte; with capacity 100, first 20
    // and end 90, (20 + 100 - 90 - 1) % 100 is 29.
    return wrap(std::uint64_t{first_} + capacity_ - end_ - 1);
}

void MessageHistoryBuffer::clear() {
    // Only the positions are reset; the array's bytes stay and are overwritten by later records.
    first_ = 0;
    last_ = 0;
    end_ = 0;
}

bool MessageHistoryBuffer::makeRoom(std::uint32_t count, std::uint32_t protect) {
    // The request must fit together with the byte that always stays free.
    if (count > capacity_ - 1) {
        return false;
    }
    // Works on copies first, so that a refusal leaves the buffer as it was. The span stack only
    // needs its depth and the kind on top per depth; the low 14 bits of a kind are kept.
    std::uint32_t first = first_;
    bool empty = isEmpty();
    std::vector<std::uint16_t> open;
    std::uint32_t steps = 0;
    while (!empty) {
        // The free space is recomputed as if every record before the candidate first were gone.
        const std::uint32_t free = wrap(std::uint64_t{first} + capacity_ - end_ - 1);
        // Dropping continues past enough room while a span is open, so a span always leaves
        // together with the records up to its matching end.
        if (free >= count && open.empty()) {
            break;
        }
        // Only local copies have changed so far, so refusing here leaves the buffer as it was.
        if (first == protect) {
            return false;
        }
        const std::uint16_t kind = kindOf(first);
        if ((kind & kSpanBegin) != 0) {
            open.push_back(static_cast<std::uint16_t>(kind & kSpanMask));
        }
        // An end pops only when it matches the kind on top; an unmatched end is dropped like any
        // other record.
        if ((kind & kSpanEnd) != 0 && !open.empty() && open.back() == (kind & kSpanMask)) {
            open.pop_back();
        }
        // Dropping the newest record as well leaves nothing, so the buffer is cleared instead of
        // moving first.
        if (first == last_) {
            empty = true;
            break;
        }
        first = wrap(nextOf(first));
        // A chain longer than the array can hold cannot come from the writers.
        if (++steps > capacity_ / kHeaderSize + 1) {
            return false;
        }
    }
    if (empty) {
        clear();
    } else if (first != first_) {
        first_ = first;
        // The new oldest record names itself as previous.
        writeU32At(first_, first_);
    }
    return true;
}

bool MessageHistoryBuffer::beginRecord(std::uint16_t kind) {
    if (!enabled_ || !makeRoom(kHeaderSize)) {
        return false;
    }
    const std::uint32_t position = end_;
    const std::uint32_t next = wrap(std::uint64_t{position} + kHeaderSize);
    // The first record of an empty buffer names itself as previous; otherwise the previous is the
    // newest record.
    writeU32At(position, isEmpty() ? position : last_);
    writeU16At(position + 4, kind);
    // A new record has no payload yet, so its next is just past its header.
    writeU32At(position + 6, next);
    last_ = position;
    end_ = next;
    return true;
}

bool MessageHistoryBuffer::appendPayload(std::uint32_t count, const void* bytes) {
    if (!enabled_ || isEmpty()) {
        return false;
    }
    // The record being grown and its header must stay whole.
    const std::uint64_t grown = std::uint64_t{recordSize(last_)} + count;
    if (grown > capacity_ - 1 || !makeRoom(count, last_)) {
        return false;
    }
    writeBytesAt(end_, count, bytes);
    end_ = wrap(std::uint64_t{end_} + count);
    // The newest header's next always equals the write position.
    writeU32At(last_ + 6, end_);
    return true;
}

bool MessageHistoryBuffer::appendU32(std::uint32_t value) {
    const std::uint8_t b[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return appendPayload(4, b);
}

bool MessageHistoryBuffer::writeStringRecord(std::uint16_t kind, std::string_view text) {
    if (!beginRecord(kind)) {
        return false;
    }
    // A text larger than the array is refused before its size is narrowed to 32 bits; on failure
    // the empty record is removed so no header without its text remains.
    if (text.size() > capacity_ ||
        !appendPayload(static_cast<std::uint32_t>(text.size()), text.data())) {
        dropLastRecord();
        return false;
    }
    return true;
}

bool MessageHistoryBuffer::writeIntPairRecord(std::uint32_t a, std::uint32_t b) {
    if (!beginRecord(kVoice)) {
        return false;
    }
    if (!appendU32(a) || !appendU32(b)) {
        dropLastRecord();
        return false;
    }
    return true;
}

bool MessageHistoryBuffer::appendText(std::string_view text) {
    if (!enabled_) {
        return false;
    }
    // Consecutive text joins the newest record only when that record is text; otherwise a new text
    // record is opened first.
    if (isEmpty() || kindOf(last_) != kText) {
        if (!beginRecord(kText)) {
            return false;
        }
    }
    if (text.size() > capacity_) {
        return false;
    }
    return appendPayload(static_cast<std::uint32_t>(text.size()), text.data());
}

void MessageHistoryBuffer::dropLastRecord() {
    if (isEmpty()) {
        return;
    }
    if (last_ == first_) {
        clear();
        return;
    }
    const std::uint32_t dropped = last_;
    // The new newest is taken from the dropped header's previous, and the write position moves
    // back to where the dropped record began.
    last_ = wrap(previousOf(dropped));
    end_ = dropped;
    writeU32At(last_ + 6, end_);
}

bool MessageHistoryBuffer::reset() {
    clear();
    // Unlike clear, a reset also turns recording back on.
    enabled_ = true;
    return true;
}

void MessageHistoryBuffer::save(kelp::io::OutputStream& out) {
    // The order of fields here is the order load reads them in.
    writeU8(out, enabled_ ? 1 : 0);
    writeU32(out, first_);
    writeU32(out, last_);
    writeU32(out, end_);
    writeU32(out, capacity_);
    out.write(data_.get(), capacity_);
}

bool MessageHistoryBuffer::chainIsSound(const std::uint8_t* data, std::uint32_t capacity,
                                        std::uint32_t first, std::uint32_t last,
                                        std::uint32_t end) {
    // An empty chain is valid only when last also sits at that position.
    if (first == end) {
        return last == first;
    }
    std::uint32_t position = first;
    std::uint32_t expectedPrevious = first;
    std::uint64_t total = 0;
    // Every record takes at least a header, so a chain from first to end has at most capacity /
    // kHeaderSize + 1 records.
    for (std::uint32_t steps = 0; steps <= capacity / kHeaderSize; ++steps) {
        // Each record's previous must name the record before it, and the first record must name
        // itself.
        if (rawU32At(data, capacity, position) != expectedPrevious) {
            return false;
        }
        const std::uint32_t next = rawU32At(data, capacity, position + 6);
        if (next >= capacity) {
            return false;
        }
        // Sizes are computed as in recordSize, a self-naming next counting as the whole array.
        const std::uint32_t size =
            next == position ? capacity
                             : static_cast<std::uint32_t>(
                                   (std::uint64_t{next} + capacity - position) % capacity);
        total += size;
        // Each record must hold at least a header, and all records together must leave the free
        // byte.
        if (size < kHeaderSize || total > capacity - 1) {
            return false;
        }
        // The record whose next is the write position must be the one named as newest.
        if (next == end) {
            return position == last;
        }
        expectedPrevious = position;
        position = next;
    }
    return false;
}

bool MessageHistoryBuffer::load(kelp::io::InputStream& in) {
    const bool enabled = kelp::io::readU8(in) != 0;
    const std::uint32_t first = kelp::io::readU32(in);
    const std::uint32_t last = kelp::io::readU32(in);
    const std::uint32_t end = kelp::io::readU32(in);
    const std::uint32_t capacity = kelp::io::readU32(in);
    // The header is checked before the array is allocated or read; a different capacity is
    // refused.
    if (capacity != capacity_ || first >= capacity || last >= capacity || end >= capacity) {
        return false;
    }
    auto data = std::make_unique<std::uint8_t[]>(capacity);
    // A short array is a format error and throws, unlike the checks that answer false.
    if (in.read(data.get(), capacity) != capacity) {
        throw kelp::io::IOFormatException();
    }
    // Validation happens on the new array alone, so a refused load keeps the current contents.
    if (!chainIsSound(data.get(), capacity, first, last, end)) {
        return false;
    }
    data_ = std::move(data);
    first_ = first;
    last_ = last;
    end_ = end;
    enabled_ = enabled;
    return true;
}

MessageHistoryPayload::MessageHistoryPayload(const MessageHistoryBuffer& buffer,
                                             std::uint32_t position)
    : buffer_(buffer), position_(position + MessageHistoryBuffer::kHeaderSize) {
    const std::uint32_t size = buffer.recordSize(position);
    remaining_ = size >= MessageHistoryBuffer::kHeaderSize ? size - MessageHistoryBuffer::kHeaderSize
                                                          : 0;
}

std::string MessageHistoryPayload::readString() {
    // Reads the whole rest of the payload, wrapping through the array, and leaves nothing
    // remaining.
    std::string text(remaining_, '\0');
    buffer_.readBytesAt(position_, remaining_, text.data());
    position_ += remaining_;
    remaining_ = 0;
    return text;
}

bool MessageHistoryPayload::readU32(std::uint32_t& value) {
    if (remaining_ < 4) {
        // A short read marks the reader failed and discards the rest of the payload.
        failed_ = true;
        remaining_ = 0;
        return false;
    }
    value = buffer_.readU32At(position_);
    position_ += 4;
    remaining_ -= 4;
    return true;
}

std::pair<std::int32_t, std::int32_t> MessageHistoryPayload::readIntPair() {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (!readU32(a) || !readU32(b)) {
        // Both values come back as -1 when either read fails.
        return {-1, -1};
    }
    return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
}

} // namespace nov
