#pragma once

#include <cstdint>
#include <vector>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class QelReader;

// Where and how the click-wait marks show: a plain record that the click, auto-click and
// select executors each keep and save.
//
// Record "TWMS", little-endian: tag; fixedPosition byte; positionX, positionY, lineChoice,
// placeAlongLine, lineOffset, charOffset (6 x i32); frame count (i32) and per frame the image
// resource's name (u32 length and bytes) and the duration (i32); allTextAreas byte;
// selectedTextArea byte; layer id count (i32) and the ids; followProgress byte.
struct TextWaitMarkParams {
    struct Frame {
        std::int32_t resource = -1;
        std::int32_t duration = 0; // ms
        bool operator==(const Frame&) const = default;
    };

    static constexpr std::int32_t kDefaultFrameDuration = 500;
    static constexpr std::int32_t kMaxLineChoice = 4;
    static constexpr std::int32_t kMaxPlaceAlongLine = 3;
    static constexpr std::size_t kMaxLayerIds = 256;

    // Stand at (positionX, positionY) from the text rectangle's top-left instead of after the
    // text.
    bool fixedPosition = false;
    std::int32_t positionX = 0;
    std::int32_t positionY = 0;
    // 0 the first line, 1 the last line, 2 after the text (the next line when the last one has
    // no room), 3 below the last line, 4 the far edge of the text rectangle.
    std::int32_t lineChoice = 2;
    // 0 after the last character, 1 line start, 2 line end, 3 centred.
    std::int32_t placeAlongLine = 0;
    std::int32_t lineOffset = 0; // across the lines
    std::int32_t charOffset = 0; // along the line
    std::vector<Frame> frames;
    bool allTextAreas = false;
    bool selectedTextArea = true;
    std::vector<std::int32_t> layerIds;
    // The frame follows a progress source when one is given.
    bool followProgress = false;

    void addTargetLayerId(std::int32_t id) { layerIds.push_back(id); }

    // Frame resources are written by name through the scenario's resource table.
    void save(kelp::io::OutputStream& out, const QelReader& resources) const;
    // A new record from the stream; kelp::io::IOFormatException on a wrong tag, a short read,
    // a negative count or an unknown resource name.
    static TextWaitMarkParams load(kelp::io::InputStream& in, const QelReader& resources);

    bool operator==(const TextWaitMarkParams&) const = default;
};

} // namespace nov
