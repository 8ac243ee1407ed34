// The span kernels, written once as templates over span index, form and depth test; included
// by the files that instantiate the tables.

#include "imagemodel/blendmath.h"
#include "imagemodel/blendop.h"
#include "raster/spanfunctions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kelp::gl::spankernel {

template <int32_t Index>
struct Traits {
    static constexpr bool srcArgb = (Index & 1) != 0;
    static constexpr bool dstArgb = (Index & 2) != 0;
    static constexpr bool bilinear = (Index & 4) != 0;
    static constexpr bool opacity = (Index & 8) != 0;
    static constexpr bool blend = (Index & 16) != 0;
    static constexpr int32_t srcBytes = srcArgb ? 4 : 3;
    static constexpr int32_t dstBytes = dstArgb ? 4 : 3;
};

// The per-pixel operation of an index: the normal composite for its formats and opacity, or
// the blend-mode operator of its family, chosen once per span.
template <int32_t Index>
struct PixelOp {
    using T = Traits<Index>;
    uint8_t opacity;
    kelp::image::BlendOp blendOp;
    kelp::image::BlendOpacityOp blendOpacityOp;

    explicit PixelOp(const SpanContext& c) : opacity(uint8_t(c.opacity)) {
        using namespace kelp::image;
        if constexpr (T::blend) {
            if constexpr (!T::opacity) {
                if constexpr (!T::dstArgb && !T::srcArgb) {
                    blendOp = selectBlendOpRgbFromRgb(c.blendMode);
                } else if constexpr (!T::dstArgb) {
                    blendOp = selectBlendOpRgbFromArgb(c.blendMode);
                } else if constexpr (!T::srcArgb) {
                    blendOp = selectBlendOpArgbFromRgb(c.blendMode);
                } else {
                    blendOp = selectBlendOpArgbFromArgb(c.blendMode);
                }
            } else {
                if constexpr (!T::dstArgb && !T::srcArgb) {
                    blendOpacityOp = selectBlendOpRgbFromRgbOpacity(c.blendMode, c.opacity);
                } else if constexpr (!T::dstArgb) {
                    blendOpacityOp = selectBlendOpRgbFromArgbOpacity(c.blendMode, c.opacity);
                } else if constexpr (!T::srcArgb) {
                    blendOpacityOp = selectBlendOpArgbFromRgbOpacity(c.blendMode, c.opacity);
                } else {
                    blendOpacityOp = selectBlendOpArgbFromArgbOpacity(c.blendMode, c.opacity);
                }
            }
        }
    }

    void operator()(uint8_t* d, const uint8_t* s) const {
        if constexpr (T::blend) {
            if constexpr (T::opacity) {
                kelp::image::applyBlendOp(blendOpacityOp, d, s);
            } else {
                kelp::image::applyBlendOp(blendOp, d, s);
            }
        } else {
            kelp::image::normalPixel<T::dstArgb, T::srcArgb, T::opacity>(d, s, opacity);
        }
    }
};

// Source access with the sampling rules: nearest texels by column and row, bilinear samples
// from 16.16 positions already clamped to [0, (size - 1) x 65536].
template <int32_t Index>
struct Source {
    using T = Traits<Index>;
    const uint8_t* pixels;
    ptrdiff_t pitch;
    int32_t width;
    int32_t height;

    explicit Source(const SpanContext& c)
        : pixels(c.srcPixels), pitch(c.srcPitch), width(c.srcWidth), height(c.srcHeight) {}

    const uint8_t* texel(int64_t column, int64_t row) const {
        return pixels + pitch * ptrdiff_t(row) + ptrdiff_t(column) * T::srcBytes;
    }

    // A texel as B | G << 8 | R << 16 | A << 24 (alpha 0 for 24-bit sources).
    [[gnu::always_inline]] static uint32_t load(const uint8_t* t) {
        if constexpr (T::srcArgb && std::endian::native == std::endian::little) {
            uint32_t whole;
            std::memcpy(&whole, t, 4);
            return whole;
        }
        uint32_t p = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16;
        if constexpr (T::srcArgb) {
            p |= uint32_t(t[3]) << 24;
        }
        return p;
    }
    // Two channels in 32-bit lanes: blue and red, or green and alpha.
    static uint64_t blueRed(uint32_t p) { return (p & 0xFF) | (uint64_t(p & 0xFF0000) << 16); }
    static uint64_t greenAlpha(uint32_t p) { return ((p >> 8) & 0xFF) | (uint64_t(p >> 24) << 32); }
    // a + floor((b - a) x f / 65536) in both lanes. Per lane the value a 65536 + (b - a) f lies in
    // [0, 2^24), so the packed sum (a << 16) + (b - a) f, formed modulo 2^64 with one
    // multiplication, holds both lanes' values exactly.
    static uint64_t lerp(uint64_t a, uint64_t b, uint32_t f) {
        return (((a << 16) + (b - a) * f) >> 16) & 0x000000FF000000FFull;
    }
    static void store(uint8_t* out, uint64_t br, uint64_t ga) {
        out[0] = uint8_t(br);
        out[1] = uint8_t(ga);
        out[2] = uint8_t(br >> 32);
        if constexpr (T::srcArgb) {
            out[3] = uint8_t(ga >> 32);
        }
    }

    // The filtered value at (pu, pv), or the texel itself when both fractions are 0; tmp holds
    // a computed sample. Only the texels that the fractions need are read.
    [[gnu::always_inline]] const uint8_t* bilinear(int64_t pu, int64_t pv, uint8_t* tmp) const {
        const uint32_t fu = uint32_t(pu & 0xFFFF);
        const uint32_t fv = uint32_t(pv & 0xFFFF);
        const uint8_t* t00 = texel(pu >> 16, pv >> 16);
        if (fu != 0 && fv != 0) {
            const uint32_t p00 = load(t00);
            const uint32_t p10 = load(t00 + T::srcBytes);
            const uint32_t p01 = load(t00 + pitch);
            const uint32_t p11 = load(t00 + pitch + T::srcBytes);
            const uint64_t topBr = lerp(blueRed(p00), blueRed(p10), fu);
            const uint64_t topGa = lerp(greenAlpha(p00), greenAlpha(p10), fu);
            const uint64_t bottomBr = lerp(blueRed(p01), blueRed(p11), fu);
            const uint64_t bottomGa = lerp(greenAlpha(p01), greenAlpha(p11), fu);
            store(tmp, lerp(topBr, bottomBr, fv), lerp(topGa, bottomGa, fv));
            return tmp;
        }
        if (fv != 0 || fu != 0) {
            const uint32_t f = fv != 0 ? fv : fu;
            const uint32_t p0 = load(t00);
            const uint32_t p1 = load(fv != 0 ? t00 + pitch : t00 + T::srcBytes);
            store(tmp, lerp(blueRed(p0), blueRed(p1), f), lerp(greenAlpha(p0), greenAlpha(p1), f));
            return tmp;
        }
        return t00;
    }
};

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// trunc(v) clamped to [0, hi]: NaN and values below 0 give 0, values beyond hi give hi.
[[gnu::always_inline]] inline int64_t truncClamped(double v, int64_t hi) {
    if (!(v > 0)) {
        return 0;
    }
    return v < double(hi) ? int64_t(v) : hi;
}

// Depth along a span: D0 at the centre of the first pixel and dD per pixel, in single precision
// (z0 = left.z + ((x0 + 0.5) - left.x) x gz), scaled by 2^30 and truncated; stepped with 32-bit
// wrap-around.
struct DepthStep {
    int32_t value = 0;
    int32_t step = 0;
    DepthStep(const RasterVertex& left, const RasterVertex& right, int32_t x0) {
        const float gz = (right.z - left.z) / (right.x - left.x);
        float t = float(x0);
        t = t + 0.5f;
        t = t - left.x;
        const float product = t * gz;
        const float z0 = left.z + product;
        value = saturatingTrunc(double(z0 * 1073741824.0f));
        step = saturatingTrunc(double(gz * 1073741824.0f));
    }
    void advance() { value = int32_t(uint32_t(value) + uint32_t(step)); }
};

struct NoDepth {
    bool test(int32_t*) const { return true; }
    void advance() {}
};

// Runs the pixel loop over count pixels. sample(k) gives the sample pointer of pixel k (tmp as
// scratch) and is called for every pixel in order, tested or not, so that stepping state stays
// in step; with the depth test a failing pixel only advances.
template <int32_t Index, bool Depth, typename Next, typename Skip>
inline void pixelLoop(uint8_t* dst, int32_t* depth, DepthStep* ds, int64_t count, Next next,
                      Skip skip) {
    using T = Traits<Index>;
    for (int64_t k = 0; k < count; ++k) {
        if constexpr (Depth) {
            const int32_t d = ds->value;
            ds->advance();
            if (d > *depth) {
                skip();
                ++depth;
                dst += T::dstBytes;
                continue;
            }
            *depth++ = d;
        }
        next(dst);
        dst += T::dstBytes;
    }
}

// Everything a kernel calls per pixel is inlined into it (flatten), so that the pixel loop
// makes no call.
template <int32_t Index, SpanForm Form, bool Depth>
[[gnu::flatten]] void kernel(const SpanContext& c, int32_t y, int32_t xStart, int32_t xEnd,
                             const RasterVertex& left, const RasterVertex& right) {
    using T = Traits<Index>;
    if (y < 0 || y >= c.dstHeight || xStart > xEnd || xStart < 0 || xEnd > c.dstWidth ||
        xStart == xEnd) {
        return;
    }
    if (c.dstPixels == nullptr || c.srcPixels == nullptr || c.srcWidth <= 0 || c.srcHeight <= 0) {
        return;
    }
    if constexpr (Depth) {
        if (c.depthPixels == nullptr || xEnd > c.depthWidth || y >= c.depthHeight) {
            return;
        }
    }
    const PixelOp<Index> op(c);
    RasterVertex delta;
    vertexDifference(delta, right, left);
    SpanGradients g;
    setupSpanGradients(g, delta, left, xStart);

    uint8_t* dst = c.dstPixels + ptrdiff_t(c.dstPitch) * y + ptrdiff_t(xStart) * T::dstBytes;
    int32_t* depth = nullptr;
    DepthStep* dsp = nullptr;
    DepthStep ds(left, right, xStart);
    if constexpr (Depth) {
        depth = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(c.depthPixels) +
                                           ptrdiff_t(c.depthPitch) * y) +
                xStart;
        dsp = &ds;
    }
    const Source<Index> src(c);
    const int64_t count = int64_t(xEnd) - xStart;
    const float W = g.start.w;
    const float U = g.start.u;
    const float V = g.start.v;
    const float dW = g.step.w;
    const float dU = g.step.u;
    const float dV = g.step.v;
    uint8_t tmp[4];

    if constexpr (!T::bilinear) {
        const int64_t maxColumn = src.width - 1;
        const int64_t maxRow = src.height - 1;
        if constexpr (Form == SpanForm::Perspective) {
            float w = W, u = U, v = V;
            pixelLoop<Index, Depth>(
                dst, depth, dsp, count,
                [&](uint8_t* d) {
                    const float r = 1.0f / w;
                    const int64_t col = truncClamped(double(u) * r, maxColumn);
                    const int64_t row = truncClamped(double(v) * r, maxRow);
                    op(d, src.texel(col, row));
                    u += dU;
                    v += dV;
                    w += dW;
                },
                [&] {
                    u += dU;
                    v += dV;
                    w += dW;
                });
        } else if constexpr (Form == SpanForm::Affine) {
            const float r = 1.0f / W;
            float u = U * r, v = V * r;
            const float du = dU * r, dv = dV * r;
            pixelLoop<Index, Depth>(
                dst, depth, dsp, count,
                [&](uint8_t* d) {
                    const int64_t col = truncClamped(double(u), maxColumn);
                    const int64_t row = truncClamped(double(v), maxRow);
                    op(d, src.texel(col, row));
                    u += du;
                    v += dv;
                },
                [&] {
                    u += du;
                    v += dv;
                });
        } else {
            const float s = 65536.0f / W;
            const float vs = V * s;
            const float us = U * s;
            const float dus = dU * s;
            const int64_t rowPos =
                clamp64(saturatingTrunc(double(vs)), 0, int64_t(src.height) * 65536 - 1);
            const int64_t p = saturatingFloor(double(us));
            const int64_t step = saturatingFloor(double(dus));
            const int64_t limit = int64_t(src.width) * 65536 - 1;
            const uint8_t* rowBase = src.texel(0, rowPos >> 16);
            const SpanRuns runs = splitRowRuns(p, step, count, limit);
            const uint8_t* leadTexel = rowBase + (clamp64(p, 0, limit) >> 16) * T::srcBytes;
            const uint8_t* trailTexel = rowBase + (step > 0 ? (limit >> 16) : 0) * T::srcBytes;
            pixelLoop<Index, Depth>(
                dst, depth, dsp, runs.lead, [&](uint8_t* d) { op(d, leadTexel); }, [] {});
            int64_t pos = p + runs.lead * step;
            uint8_t* dst2 = dst + runs.lead * T::dstBytes;
            int32_t* depth2 = Depth ? depth + runs.lead : nullptr;
            pixelLoop<Index, Depth>(
                dst2, depth2, dsp, runs.inside,
                [&](uint8_t* d) {
                    op(d, rowBase + (pos >> 16) * T::srcBytes);
                    pos += step;
                },
                [&] { pos += step; });
            dst2 += runs.inside * T::dstBytes;
            if (Depth) {
                depth2 += runs.inside;
            }
            pixelLoop<Index, Depth>(
                dst2, depth2, dsp, runs.trail, [&](uint8_t* d) { op(d, trailTexel); }, [] {});
        }
    } else {
        const int64_t maxU = (int64_t(src.width) - 1) * 65536;
        const int64_t maxV = (int64_t(src.height) - 1) * 65536;
        if constexpr (Form == SpanForm::Perspective) {
            float w = W, u = U, v = V;
            pixelLoop<Index, Depth>(
                dst, depth, dsp, count,
                [&](uint8_t* d) {
                    const float r = 65536.0f / w;
                    const int64_t pu =
                        clamp64(truncClamped(double(u) * r, maxU + 32768) - 32768, 0, maxU);
                    const int64_t pv =
                        clamp64(truncClamped(double(v) * r, maxV + 32768) - 32768, 0, maxV);
                    op(d, src.bilinear(pu, pv, tmp));
                    u += dU;
                    v += dV;
                    w += dW;
                },
                [&] {
                    u += dU;
                    v += dV;
                    w += dW;
                });
        } else if constexpr (Form == SpanForm::Affine) {
            const float s = 65536.0f / W;
            float u = U * s, v = V * s;
            const float du = dU * s, dv = dV * s;
            pixelLoop<Index, Depth>(
                dst, depth, dsp, count,
                [&](uint8_t* d) {
                    const int64_t pu =
                        clamp64(truncClamped(double(u), maxU + 32768) - 32768, 0, maxU);
                    const int64_t pv =
                        clamp64(truncClamped(double(v), maxV + 32768) - 32768, 0, maxV);
                    op(d, src.bilinear(pu, pv, tmp));
                    u += du;
                    v += dv;
                },
                [&] {
                    u += du;
                    v += dv;
                });
        } else {
            const float s = 65536.0f / W;
            const float vs = V * s;
            const float us = U * s;
            const float dus = dU * s;
            const int64_t pv = clamp64(int64_t(saturatingTrunc(double(vs))) - 32768, 0, maxV);
            const int64_t p = int64_t(saturatingFloor(double(us))) - 32768;
            const int64_t step = saturatingFloor(double(dus));
            const SpanRuns runs = splitRowRuns(p, step, count, maxU);
            const int64_t leadPos = clamp64(p, 0, maxU);
            const int64_t trailPos = step > 0 ? maxU : 0;
            pixelLoop<Index, Depth>(
                dst, depth, dsp, runs.lead,
                [&](uint8_t* d) { op(d, src.bilinear(leadPos, pv, tmp)); }, [] {});
            int64_t pos = p + runs.lead * step;
            uint8_t* dst2 = dst + runs.lead * T::dstBytes;
            int32_t* depth2 = Depth ? depth + runs.lead : nullptr;
            pixelLoop<Index, Depth>(
                dst2, depth2, dsp, runs.inside,
                [&](uint8_t* d) {
                    op(d, src.bilinear(pos, pv, tmp));
                    pos += step;
                },
                [&] { pos += step; });
            dst2 += runs.inside * T::dstBytes;
            if (Depth) {
                depth2 += runs.inside;
            }
            pixelLoop<Index, Depth>(
                dst2, depth2, dsp, runs.trail,
                [&](uint8_t* d) { op(d, src.bilinear(trailPos, pv, tmp)); }, [] {});
        }
    }
}

template <int32_t Index, bool Depth>
void dispatch(const SpanContext& c, int32_t y, int32_t xStart, int32_t xEnd,
              const RasterVertex& left, const RasterVertex& right) {
    switch (chooseSpanForm(Traits<Index>::bilinear, left, right)) {
    case SpanForm::Perspective:
        kernel<Index, SpanForm::Perspective, Depth>(c, y, xStart, xEnd, left, right);
        break;
    case SpanForm::Affine:
        kernel<Index, SpanForm::Affine, Depth>(c, y, xStart, xEnd, left, right);
        break;
    case SpanForm::Row:
        kernel<Index, SpanForm::Row, Depth>(c, y, xStart, xEnd, left, right);
        break;
    }
}

// Dispatcher and kernels of indices Base .. Base + 15.
struct TableHalf {
    SpanFunction dispatchers[16];
    SpanFunction kernels[16][3];
};

template <bool Depth, int32_t Base, size_t... I>
constexpr TableHalf makeTableHalf(std::index_sequence<I...>) {
    return TableHalf{{&dispatch<Base + int32_t(I), Depth>...},
                     {{&kernel<Base + int32_t(I), SpanForm::Perspective, Depth>,
                       &kernel<Base + int32_t(I), SpanForm::Affine, Depth>,
                       &kernel<Base + int32_t(I), SpanForm::Row, Depth>}...}};
}

} // namespace kelp::gl::spankernel
