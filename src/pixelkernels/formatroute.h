#pragma once

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"

// The shape most per-format switches share: a 24-bit or 32-bit destination, and a 24-bit,
// 32-bit or 8-bit grey source, one cell per pair; other pairs draw nothing.
namespace kelp::image {

template <typename Job>
using FormatCell = void (*)(const Job&);

// rgb and argb list the cells of a 24-bit and a 32-bit destination, for a 24-bit, 32-bit and
// 8-bit grey source in that order.
template <typename Job>
void routeByFormat(const Job& job, const FormatCell<Job> (&rgb)[3],
                   const FormatCell<Job> (&argb)[3]) {
    if (job.destination == nullptr || job.source == nullptr) {
        return;
    }
    const FormatCell<Job>* row = nullptr;
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        row = rgb;
        break;
    case PixelFormatBARGB:
        row = argb;
        break;
    default:
        return;
    }
    switch (job.source->pixelFormat()) {
    case PixelFormatBRGB:
        row[0](job);
        break;
    case PixelFormatBARGB:
        row[1](job);
        break;
    case PixelFormatBS:
        row[2](job);
        break;
    default:
        break;
    }
}

} // namespace kelp::image
