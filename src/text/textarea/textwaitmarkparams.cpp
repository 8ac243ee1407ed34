/*
 * Writes and reads click-wait mark parameters as one tagged record. The record holds the placement
 * fields, then the frames as resource references with durations, then the target choice and layer
 * ids, then the progress flag. Load reads the fields in exactly the order save writes them, so a
 * field added to one must be added to the other at the same place.
 */
#include "text/textarea/textwaitmarkparams.h"

#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <cstring>

namespace nov {

namespace {

constexpr char kTag[4] = {'T', 'W', 'M', 'S'};

std::int32_t readI32(kelp::io::InputStream& in) {
    // The unsigned bits are taken as a signed value, so the negative ids and offsets that writeI32
    // stores come back unchanged.
    return static_cast<std::int32_t>(kelp::io::readU32(in));
}

// A count read from the record; every entry it announces is read one by one, so a count
// only needs to be non-negative.
std::int32_t readCount(kelp::io::InputStream& in) {
    const std::int32_t count = readI32(in);
    // A negative count cannot stand for a list and is rejected as a format error.
    if (count < 0) {
        throw kelp::io::IOFormatException();
    }
    return count;
}

} // namespace

void TextWaitMarkParams::save(kelp::io::OutputStream& out, const QelReader& resources) const {
    out.write(kTag, 4);
    writeU8(out, fixedPosition ? 1 : 0);
    writeI32(out, positionX);
    writeI32(out, positionY);
    writeI32(out, lineChoice);
    writeI32(out, placeAlongLine);
    writeI32(out, lineOffset);
    writeI32(out, charOffset);
    // The frame count comes before the frames so load knows how many resource references follow.
    writeI32(out, static_cast<std::int32_t>(frames.size()));
    for (const Frame& frame : frames) {
        resources.writeResourceRef(out, frame.resource);
        writeI32(out, frame.duration);
    }
    writeU8(out, allTextAreas ? 1 : 0);
    writeU8(out, selectedTextArea ? 1 : 0);
    writeI32(out, static_cast<std::int32_t>(layerIds.size()));
    for (std::int32_t id : layerIds) {
        writeI32(out, id);
    }
    writeU8(out, followProgress ? 1 : 0);
}

TextWaitMarkParams TextWaitMarkParams::load(kelp::io::InputStream& in,
                                            const QelReader& resources) {
    char tag[4];
    // A short read or a different tag means the stream does not hold this record.
    if (in.read(tag, 4) != 4 || std::memcmp(tag, kTag, 4) != 0) {
        throw kelp::io::IOFormatException();
    }
    TextWaitMarkParams p;
    p.fixedPosition = kelp::io::readU8(in) != 0;
    p.positionX = readI32(in);
    p.positionY = readI32(in);
    p.lineChoice = readI32(in);
    p.placeAlongLine = readI32(in);
    p.lineOffset = readI32(in);
    p.charOffset = readI32(in);
    const std::int32_t frameCount = readCount(in);
    for (std::int32_t i = 0; i < frameCount; ++i) {
        Frame frame;
        frame.resource = resources.readResourceRef(in);
        frame.duration = readI32(in);
        p.frames.push_back(frame);
    }
    p.allTextAreas = kelp::io::readU8(in) != 0;
    p.selectedTextArea = kelp::io::readU8(in) != 0;
    const std::int32_t idCount = readCount(in);
    for (std::int32_t i = 0; i < idCount; ++i) {
        p.layerIds.push_back(readI32(in));
    }
    p.followProgress = kelp::io::readU8(in) != 0;
    return p;
}

} // namespace nov
