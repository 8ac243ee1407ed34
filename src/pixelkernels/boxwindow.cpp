#include "pixelkernels/boxwindow.h"

#include "imagemodel/columnsums.h"
#include "imagemodel/imagememory.h"
#include "pixelkernels/boxwindowsimd.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/lanemath.h"
#include "platform/frame/parallelbands.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace kelp::image {

uint8_t useBoxWindowSimd = 1;

BoxAxisPlan planBoxAxis(int32_t start, int32_t length, int32_t offset, int32_t destinationLength,
                        int32_t radius) {
    const int64_t p = start, l = length, o = offset, d = destinationLength, r = radius;
    BoxAxisPlan plan;
    if (r < 0 || o + d + r < p || o - r >= p + l) {
        plan.emptyBefore = d;
        return plan;
    }
    const int64_t e = p + l;
    const int64_t z0 = std::max<int64_t>(p - o - r, 0);
    const int64_t z1 = std::max<int64_t>(o + d - l - r - p, 0);
    const int64_t oi = o + z0;
    const int64_t n = d - z0 - z1;
    const int64_t f = std::max(p, oi - r);
    const int64_t pf = std::max<int64_t>(std::min(e, oi + r) - f, 0);
    const int64_t k = oi - pf - f + r;
    const int64_t en0 = std::max<int64_t>(std::min(e - r, oi + n) - oi, 0);
    const int64_t ls = std::max(p + r, oi);
    const int64_t lv0 = std::max<int64_t>(std::min(e + r, oi + n) - ls, 0);
    const int64_t sl = std::max<int64_t>(std::min(oi + en0, ls + lv0) - ls, 0);
    int64_t en = en0, lv = lv0;
    if (sl != 0) {
        en = ls - oi;
        lv = lv0 - sl;
    }
    plan.emptyBefore = z0;
    plan.emptyAfter = z1;
    plan.first = f;
    plan.prefill = pf;
    plan.skip = k;
    plan.entering = en;
    plan.leaving = lv;
    plan.sliding = sl;
    plan.middle = d - lv - en - z1 - z0;
    plan.innerStart = oi;
    plan.enteringEnd = oi + en0;
    plan.leavingStart = ls;
    plan.leavingEnd = ls + lv0;
    return plan;
}

namespace {

inline uint8_t clamp255(int64_t v) {
    return uint8_t(v > 255 ? 255 : v);
}

// floor(s / d) for 0 <= s < 2^52 and d >= 1 by a floating-point reciprocal and an exact
// correction: the same quotient as the integer division, without its cost per pixel.
struct Divider {
    explicit Divider(int64_t divisor) : d(divisor), inverse(1.0 / double(divisor)) {}
    int64_t operator()(int64_t s) const {
        int64_t q = int64_t(double(s) * inverse);
        if (q * d > s) {
            --q;
        } else if ((q + 1) * d <= s) {
            ++q;
        }
        return q;
    }
    int64_t d;
    double inverse;
};

// Window sums S (in the channel order of the column sums) to one destination pixel.
struct RgbExact {
    Divider divide;
    void operator()(uint8_t* d, const int64_t* s) const {
        d[0] = clamp255(divide(s[2]));
        d[1] = clamp255(divide(s[1]));
        d[2] = clamp255(divide(s[0]));
    }
};
struct RgbFast {
    uint64_t k;
    void operator()(uint8_t* d, const int64_t* s) const {
        d[0] = clamp255(int64_t((uint64_t(s[2]) * k) >> 16));
        d[1] = clamp255(int64_t((uint64_t(s[1]) * k) >> 16));
        d[2] = clamp255(int64_t((uint64_t(s[0]) * k) >> 16));
    }
};
struct GrayExact {
    Divider divide;
    void operator()(uint8_t* d, const int64_t* s) const { d[0] = clamp255(divide(s[0])); }
};
struct GrayFast {
    uint64_t k;
    void operator()(uint8_t* d, const int64_t* s) const {
        d[0] = clamp255(int64_t((uint64_t(s[0]) * k) >> 16));
    }
};
template <bool Dst32>
struct AlphaWeighted {
    Divider divide;
    void operator()(uint8_t* d, const int64_t* s) const {
        const int64_t a = std::min<int64_t>(255, divide(s[0]));
        if (a == 0) {
            d[0] = d[1] = d[2] = 0;
            if constexpr (Dst32) {
                d[3] = 0;
            }
            return;
        }
        const Divider byAlpha(s[0]);
        d[0] = clamp255(byAlpha(s[3]));
        d[1] = clamp255(byAlpha(s[2]));
        d[2] = clamp255(byAlpha(s[1]));
        if constexpr (Dst32) {
            d[3] = uint8_t(a);
        }
    }
};

// Draws with fewer pixels stay on the calling thread. A draw is cut into a few bands for each
// thread, so that threads which start late or run slowly take fewer, with at least this many
// rows each.
constexpr int64_t kBoxParallelPixels = 64 * 1024;
constexpr int64_t kBoxBandsPerThread = 4;
constexpr int64_t kBoxBandRows = 16;
// Windows up to this many bands tall are added up by each band itself; taller ones are summed
// once by the threads first (which costs a second handing out of work).
constexpr int64_t kBoxWindowBands = 3;

// The SIMD form of one draw where it serves the window: true when it has drawn.
bool expandSimd(boxsimd::Kind kind, KELP_BOX_ARGS, int32_t strength, uint32_t multiplier) {
    if (useBoxWindowSimd == 0 || width <= 0 || height <= 0 || srcHeight <= 0) {
        return false;
    }
    const bool narrow =
        boxsimd::serves(kind, radiusX, radiusY, srcWidth, srcHeight, strength, multiplier);
    const bool wide = !narrow && kelp::util::avx2KernelsAllowed() &&
                      boxsimd::servesWide(kind, radiusX, radiusY, srcWidth, srcHeight, strength);
    if (!narrow && !wide) {
        return false;
    }
    const int64_t c0 = std::max<int64_t>(0, int64_t(offsetX) - radiusX);
    const int64_t c1 = std::min<int64_t>(srcWidth, int64_t(offsetX) + width + radiusX);
    if (c0 >= c1) {
        return false;
    }
    const int32_t columns = int32_t(c1 - c0);
    // The wide form that keeps its column sums in 32-bit lanes slides its window sum in
    // registers: it needs neither the running sums nor the window row.
    const bool split =
        wide && boxsimd::servesSplit(kind, radiusX, radiusY, srcWidth, srcHeight, strength);
    const size_t lanes = size_t(boxsimd::lanesOf(kind)) * (wide && !split ? 2 : 1);
    const size_t colSize = (size_t(columns) + 1) * lanes;
    auto runFor = [&](int32_t first, int32_t last, int32_t* col, int32_t* prefix, int32_t* win) {
        return boxsimd::Run{lanes::rowAt(dst, dstPitch, first),
                            dstPitch,
                            width,
                            last - first,
                            src,
                            srcPitch,
                            srcWidth,
                            srcHeight,
                            offsetX,
                            int32_t(int64_t(offsetY) + first),
                            radiusX,
                            radiusY,
                            kind,
                            strength,
                            multiplier,
                            int32_t(c0),
                            columns,
                            col,
                            prefix,
                            win};
    };
    // Rows first .. last - 1 of the destination. A band starts its column sums afresh, or from
    // col when that holds the sums of the source rows presetFirst .. presetEnd - 1: either way
    // it gives the bytes the whole draw gives there.
    auto drawRows = [&](int32_t first, int32_t last, std::vector<int32_t> col = {},
                        int32_t presetFirst = 0, int32_t presetEnd = 0) {
        col.resize(colSize);
        std::vector<int32_t> prefix(split ? 0 : colSize);
        std::vector<int32_t> win(split ? 0 : (size_t(width) + 8) * lanes);
        boxsimd::Run run = runFor(first, last, col.data(), prefix.data(), win.data());
        run.presetFirst = presetFirst;
        run.presetEnd = presetEnd;
        if (wide) {
            boxsimd::runAvx2Wide(run);
        } else if (kelp::util::avx2KernelsAllowed()) {
            boxsimd::runAvx2(run);
        } else {
            boxsimd::runSse2(run);
        }
    };
    // Bands cost a start each: without threads to share them out, one walk does the draw.
    kelp::core::ParallelBands& pool = kelp::core::ParallelBands::shared();
    if (height < 2 * kBoxBandRows || int64_t(width) * height < kBoxParallelPixels ||
        int64_t(offsetY) + height > INT32_MAX || pool.threadCount() < 2 || !pool.enabled() ||
        pixelRowsMayOverlap(dst, dstPitch, height, src, srcPitch, srcHeight)) {
        drawRows(0, height);
        return true;
    }
    const int32_t bands = int32_t(
        std::min<int64_t>(int64_t(pool.threadCount()) * kBoxBandsPerThread, height / kBoxBandRows));
    auto bandFirst = [&](int32_t band) { return int32_t(int64_t(height) * band / bands); };
    // The source rows of a band's first window (empty when that window misses the source).
    auto firstWindow = [&](int32_t band) {
        const int64_t cy = int64_t(offsetY) + bandFirst(band);
        const int64_t lo = std::max<int64_t>(0, cy - radiusY);
        const int64_t hi = std::min<int64_t>(srcHeight, cy + radiusY + 1);
        return std::pair<int64_t, int64_t>(lo, std::max(lo, hi));
    };
    const int64_t windowRows = std::min<int64_t>(2 * int64_t(radiusY) + 1, srcHeight);
    if (bands < 2 || (wide && !split) || windowRows <= kBoxWindowBands * int64_t(height / bands)) {
        pool.run(bands, [&](int band) { drawRows(bandFirst(band), bandFirst(band + 1)); });
        return true;
    }
    // Tall windows: adding up each band's first window alone would cost every band several
    // times its own rows. The source rows are cut where any band's first window starts or
    // ends, and split into one group of pieces per thread. Each thread runs down its group once
    // and keeps the column sums it has reached at every cut; a band's first window is then the
    // sums at its end less those at its start, plus the totals of the groups in between.
    std::vector<int64_t> cuts;
    for (int32_t band = 0; band < bands; ++band) {
        const auto [lo, hi] = firstWindow(band);
        if (lo < hi) {
            cuts.push_back(lo);
            cuts.push_back(hi);
        }
    }
    // The groups start at further cuts that split the rows evenly between the threads.
    const int32_t wanted = pool.threadCount();
    std::vector<int64_t> splits;
    if (!cuts.empty()) {
        const auto [low, high] = std::minmax_element(cuts.begin(), cuts.end());
        for (int32_t g = 1; g < wanted; ++g) {
            splits.push_back(*low + (*high - *low) * g / wanted);
        }
    }
    cuts.insert(cuts.end(), splits.begin(), splits.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const size_t cutCount = cuts.size();
    // groupStart[g]: the cut where group g starts; the last entry is the final cut.
    std::vector<size_t> groupStart{0};
    if (cutCount >= 2) {
        for (const int64_t split : splits) {
            const size_t at =
                size_t(std::lower_bound(cuts.begin(), cuts.end(), split) - cuts.begin());
            if (at > groupStart.back() && at < cutCount - 1) {
                groupStart.push_back(at);
            }
        }
        groupStart.push_back(cutCount - 1);
    }
    const int32_t groups = int32_t(groupStart.size()) - 1;
    // reached[i]: the sums of the rows from the start of cut i's group up to cut i (empty at a
    // group's start); total[g]: the sums of group g's rows.
    std::vector<std::vector<int32_t>> reached(cutCount);
    std::vector<std::vector<int32_t>> total(size_t(std::max(groups, 0)));
    std::vector<size_t> groupOf(cutCount, 0);
    for (int32_t g = 0; g < groups; ++g) {
        for (size_t i = groupStart[size_t(g)]; i < groupStart[size_t(g) + 1]; ++i) {
            groupOf[i] = size_t(g);
        }
    }
    if (cutCount >= 1) {
        groupOf[cutCount - 1] = size_t(std::max(groups, 1) - 1);
    }
    pool.run(groups, [&](int g) {
        std::vector<int32_t> sums(colSize, 0);
        const boxsimd::Run run = runFor(0, 0, sums.data(), nullptr, nullptr);
        for (size_t i = groupStart[size_t(g)] + 1; i <= groupStart[size_t(g) + 1]; ++i) {
            const auto first = int32_t(cuts[i - 1]), end = int32_t(cuts[i]);
            if (kelp::util::avx2KernelsAllowed()) {
                boxsimd::sumRowsAvx2(run, first, end);
            } else {
                boxsimd::sumRowsSse2(run, first, end);
            }
            if (i < groupStart[size_t(g) + 1] || i == cutCount - 1) {
                reached[i] = sums;
            }
        }
        total[size_t(g)] = std::move(sums);
    });
    // Sums wrap modulo 2^32 as the walk's own do.
    auto accumulate = [&](std::vector<int32_t>& to, const std::vector<int32_t>& from,
                          bool subtract) {
        if (from.empty()) {
            return;
        }
        uint32_t* t = reinterpret_cast<uint32_t*>(to.data());
        const uint32_t* f = reinterpret_cast<const uint32_t*>(from.data());
        for (size_t k = 0; k < colSize; ++k) {
            t[k] = subtract ? t[k] - f[k] : t[k] + f[k];
        }
    };
    pool.run(bands, [&](int band) {
        const auto [lo, hi] = firstWindow(band);
        if (lo >= hi) {
            drawRows(bandFirst(band), bandFirst(band + 1));
            return;
        }
        const size_t i0 = size_t(std::lower_bound(cuts.begin(), cuts.end(), lo) - cuts.begin());
        const size_t i1 = size_t(std::lower_bound(cuts.begin(), cuts.end(), hi) - cuts.begin());
        std::vector<int32_t> col(colSize, 0);
        accumulate(col, reached[i1], false);
        accumulate(col, reached[i0], true);
        for (size_t g = groupOf[i0]; g < groupOf[i1]; ++g) {
            accumulate(col, total[g], false);
        }
        drawRows(bandFirst(band), bandFirst(band + 1), std::move(col), int32_t(lo), int32_t(hi));
    });
    return true;
}

template <ColumnSumFormat Format, int SrcBytes, int DstBytes, typename Output>
void expandRows(KELP_BOX_ARGS, Output output) {
    if (width <= 0 || height <= 0) {
        return;
    }
    auto clearRow = [&](int32_t i) {
        std::memset(lanes::rowAt(dst, dstPitch, i), 0, size_t(width) * DstBytes);
    };
    // The source columns any window uses.
    const int64_t c0 = std::max<int64_t>(0, int64_t(offsetX) - radiusX);
    const int64_t c1 = std::min<int64_t>(srcWidth, int64_t(offsetX) + width + radiusX);
    if (radiusX < 0 || radiusY < 0 || c0 >= c1 || srcHeight <= 0) {
        for (int32_t i = 0; i < height; ++i) {
            clearRow(i);
        }
        return;
    }
    const int32_t columns = int32_t(c1 - c0);
    ColumnSums sums(Format, columns);
    const int32_t channels = sums.channels();
    std::vector<int64_t> prefix((size_t(columns) + 1) * size_t(channels), 0);
    auto sourceRow = [&](int64_t r) {
        return lanes::rowAt(src, srcPitch, int32_t(r)) + ptrdiff_t(c0) * SrcBytes;
    };
    // Rows [added, addedEnd) are in the column sums.
    int64_t added = 0, addedEnd = 0;
    int64_t window[4];
    for (int32_t i = 0; i < height; ++i) {
        const int64_t cy = int64_t(offsetY) + i;
        const int64_t lo = std::max<int64_t>(0, cy - radiusY);
        const int64_t hi = std::min<int64_t>(srcHeight, cy + radiusY + 1);
        if (lo >= hi) {
            clearRow(i);
            continue;
        }
        while (added < addedEnd && added < lo) {
            sums.subtractRow(sourceRow(added++));
        }
        if (added == addedEnd) {
            added = addedEnd = std::max(addedEnd, lo);
        }
        while (addedEnd < hi) {
            sums.addRow(sourceRow(addedEnd++));
        }
        for (int32_t k = 0; k < columns; ++k) {
            const int64_t* col = sums.column(k);
            int64_t* from = prefix.data() + size_t(k) * channels;
            for (int32_t c = 0; c < channels; ++c) {
                from[channels + c] = from[c] + col[c];
            }
        }
        uint8_t* d = lanes::rowAt(dst, dstPitch, i);
        for (int32_t j = 0; j < width; ++j, d += DstBytes) {
            const int64_t cx = int64_t(offsetX) + j;
            const int64_t ulo = std::max<int64_t>(0, cx - radiusX) - c0;
            const int64_t uhi = std::min<int64_t>(srcWidth, cx + radiusX + 1) - c0;
            if (ulo >= uhi) {
                std::memset(d, 0, DstBytes);
                continue;
            }
            const int64_t* a = prefix.data() + size_t(ulo) * channels;
            const int64_t* b = prefix.data() + size_t(uhi) * channels;
            for (int32_t c = 0; c < channels; ++c) {
                window[c] = b[c] - a[c];
            }
            output(d, window);
        }
    }
}

#define KELP_BOX_PASS                                                                              \
    dst, dstPitch, width, height, src, srcPitch, srcWidth, srcHeight, offsetX, offsetY, radiusX,   \
        radiusY

int64_t strengthOf(int32_t strength) {
    return std::max<int64_t>(strength, 1);
}

template <typename Kernel, typename Param>
void runCell(const ExpandJob& job, Kernel kernel, Param param) {
    if (job.destination == nullptr || job.source == nullptr) {
        return;
    }
    kernel(job.destination->pixelAddress(job.x, job.y), job.destination->pitch(), job.width,
           job.height, job.source->pixelAddress(job.sourceX, job.sourceY), job.source->pitch(),
           job.sourceWidth, job.sourceHeight, int32_t(int64_t(job.centreX) - job.sourceX),
           int32_t(int64_t(job.centreY) - job.sourceY), job.radiusX, job.radiusY, param);
}

} // namespace

void expandRgbFromRgb(KELP_BOX_ARGS, int32_t strength) {
    if (expandSimd(boxsimd::Kind::Rgb, KELP_BOX_PASS, int32_t(strengthOf(strength)), 0)) {
        return;
    }
    expandRows<ColumnSumFormat::Rgb24, 3, 3>(KELP_BOX_PASS,
                                             RgbExact{Divider(strengthOf(strength))});
}
void expandRgbFromRgbFast(KELP_BOX_ARGS, uint32_t multiplier) {
    if (expandSimd(boxsimd::Kind::RgbFast, KELP_BOX_PASS, int32_t(1), multiplier)) {
        return;
    }
    expandRows<ColumnSumFormat::Rgb24, 3, 3>(KELP_BOX_PASS, RgbFast{multiplier});
}
void expandGray8(KELP_BOX_ARGS, int32_t strength) {
    if (expandSimd(boxsimd::Kind::Gray, KELP_BOX_PASS, int32_t(strengthOf(strength)), 0)) {
        return;
    }
    expandRows<ColumnSumFormat::Gray8, 1, 1>(KELP_BOX_PASS,
                                             GrayExact{Divider(strengthOf(strength))});
}
void expandGray8Fast(KELP_BOX_ARGS, uint32_t multiplier) {
    if (expandSimd(boxsimd::Kind::GrayFast, KELP_BOX_PASS, int32_t(1), multiplier)) {
        return;
    }
    expandRows<ColumnSumFormat::Gray8, 1, 1>(KELP_BOX_PASS, GrayFast{multiplier});
}
void expandRgbFromArgb(KELP_BOX_ARGS, int32_t strength) {
    if (expandSimd(boxsimd::Kind::RgbFromArgb, KELP_BOX_PASS, int32_t(strengthOf(strength)), 0)) {
        return;
    }
    expandRows<ColumnSumFormat::Argb32, 4, 3>(KELP_BOX_PASS,
                                              AlphaWeighted<false>{Divider(strengthOf(strength))});
}
void expandArgbFromRgb(KELP_BOX_ARGS, int32_t strength) {
    if (expandSimd(boxsimd::Kind::ArgbFromRgb, KELP_BOX_PASS, int32_t(strengthOf(strength)), 0)) {
        return;
    }
    expandRows<ColumnSumFormat::Rgb24Weighted, 3, 4>(
        KELP_BOX_PASS, AlphaWeighted<true>{Divider(strengthOf(strength))});
}
void expandArgbFromArgb(KELP_BOX_ARGS, int32_t strength) {
    if (expandSimd(boxsimd::Kind::ArgbFromArgb, KELP_BOX_PASS, int32_t(strengthOf(strength)), 0)) {
        return;
    }
    expandRows<ColumnSumFormat::Argb32, 4, 4>(KELP_BOX_PASS,
                                              AlphaWeighted<true>{Divider(strengthOf(strength))});
}

bool expandTakesFastForm(int32_t radiusX, int32_t radiusY, int32_t strength) {
    const int64_t pixels = (2 * int64_t(radiusX) + 1) * (2 * int64_t(radiusY) + 1);
    return pixels < 256 && strength < 256;
}

void expandCellRgbFromRgb(const ExpandJob& job) {
    if (expandTakesFastForm(job.radiusX, job.radiusY, job.strength)) {
        runCell(job, expandRgbFromRgbFast, uint32_t(65536 / strengthOf(job.strength)));
    } else {
        runCell(job, expandRgbFromRgb, job.strength);
    }
}
void expandCellGray8(const ExpandJob& job) {
    if (expandTakesFastForm(job.radiusX, job.radiusY, job.strength)) {
        runCell(job, expandGray8Fast, uint32_t(65536 / strengthOf(job.strength)));
    } else {
        runCell(job, expandGray8, job.strength);
    }
}
void expandCellRgbFromArgb(const ExpandJob& job) {
    runCell(job, expandRgbFromArgb, job.strength);
}
void expandCellArgbFromRgb(const ExpandJob& job) {
    runCell(job, expandArgbFromRgb, job.strength);
}
void expandCellArgbFromArgb(const ExpandJob& job) {
    runCell(job, expandArgbFromArgb, job.strength);
}

} // namespace kelp::image
