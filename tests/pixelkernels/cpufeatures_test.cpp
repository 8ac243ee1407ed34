/*
 * Checks how the processor feature record turns identification registers into feature bits, and
 * how the kernel gates pick kernel forms. Records are built by hand from a blank state with chosen
 * register values, so computeFeatureBits can be driven with a supplied operating-system probe. The
 * CPU bits come from the registers, the OS bits come from the probe, and the usable bits are what
 * both allow. The global cpuFeatures is checked against a freshly constructed record only on
 * x86-64. The gate tests need the MMX and SSE gates enabled at the start, and nested scoped
 * overrides restore them in reverse order.
 */
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/jobrecords.h"
#include "support/image/kernelforms.h"

#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace kelp::util;

namespace {

// Feature bits of the processor's EDX and ECX identification registers. Only these are set, so
// each case decides exactly which features the processor reports.
constexpr uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxOsXsave = 1u << 27, kEcxAvx = 1u << 28;

// Starts from a record with nothing read and sets only the values the tests vary. Passing hasCpuid
// 0 models a processor without identification, which must report nothing even when every register
// bit is set.
CpuFeatures record(uint32_t edx, uint32_t ecx, uint32_t xcr0, uint8_t hasCpuid = 1) {
    CpuFeatures r{CpuFeatures::Blank{}};
    r.hasCpuid = hasCpuid;
    r.featureEdx = edx;
    r.featureEcx = ecx;
    r.xcr0 = xcr0;
    return r;
}

TEST(CpuFeatures, ThisProcessor) {
#if defined(__x86_64__)
    EXPECT_EQ(cpuFeatures.hasCpuid, 1);
    EXPECT_NE(cpuFeatures.vendor[0], 0);
    EXPECT_EQ(cpuFeatures.vendor[12], 0);
    EXPECT_GE(cpuFeatures.family, 4);
    EXPECT_NE(cpuFeatures.signature, 0u);
    // The test requires MMX, SSE and SSE2 to be usable on every x86-64 processor it runs on.
    const uint32_t base = FeatureMmx | FeatureSse | FeatureSse2;
    EXPECT_EQ(cpuFeatures.usableBits & base, base);
    // AVX must be reported by the processor and XSAVE must be enabled, and XCR0 must have both
    // bits 1 and 2 set (value 6). For example, xcr0 7 passes, while 3 and 5 each lack one of the
    // two bits.
    const bool avx = (cpuFeatures.featureEcx & kEcxAvx) && (cpuFeatures.featureEcx & kEcxOsXsave) &&
                     (cpuFeatures.xcr0 & 6) == 6;
    EXPECT_EQ((cpuFeatures.usableBits & FeatureAvx) != 0, avx);
    EXPECT_EQ(cpuFeatures.usableBits, cpuFeatures.cpuBits & cpuFeatures.osBits);
    // The constructor is repeatable (field by field: the record has a padding byte).
    CpuFeatures again;
    // Byte 12 was checked above to be the terminator, so comparing the full array also covers the
    // bytes after the name.
    EXPECT_EQ(std::memcmp(again.vendor, cpuFeatures.vendor, sizeof again.vendor), 0);
    // Widening every field to uint32_t lets one vector comparison cover fields of different
    // widths.
    const auto fields = [](const CpuFeatures& f) {
        return std::vector<uint32_t>{f.family,     f.hasCpuid,    f.signature, f.featureEcx,
                                     f.featureEdx, f.maxLeaf,     f.extendedEbx, f.xcr0,
                                     f.cpuBits,    f.osBits,      f.usableBits};
    };
    EXPECT_EQ(fields(again), fields(cpuFeatures));
#else
    // Off x86-64 the record reports no usable feature at all.
    EXPECT_EQ(cpuFeatures.usableBits, 0u);
#endif
}

TEST(CpuFeatures, ProcessorBits) {
    // Here xcr0 is 0 and XSAVE is not reported, yet AVX still counts as supported. isCpuSupported
    // answers from the processor's bits alone.
    const CpuFeatures all = record(kEdxMmx | kEdxSse | kEdxSse2, kEcxAvx, 0);
    EXPECT_TRUE(all.isCpuSupported(FeatureMmx));
    EXPECT_TRUE(all.isCpuSupported(FeatureSse));
    EXPECT_TRUE(all.isCpuSupported(FeatureSse2));
    EXPECT_TRUE(all.isCpuSupported(FeatureAvx));
    // Values that name no feature, such as 3 and 64, report false rather than failing.
    EXPECT_FALSE(all.isCpuSupported(3));
    EXPECT_FALSE(all.isCpuSupported(FeatureAvx2)); // leaf 7 not read
    EXPECT_FALSE(all.isCpuSupported(64));
    // With hasCpuid 0, every set register bit is ignored.
    const CpuFeatures noIdentification = record(~0u, ~0u, ~0u, 0);
    EXPECT_FALSE(noIdentification.isCpuSupported(FeatureMmx));
    // Each feature is judged by its own bit: SSE2 alone does not imply MMX.
    const CpuFeatures onlySse2 = record(kEdxSse2, 0, 0);
    EXPECT_FALSE(onlySse2.isCpuSupported(FeatureMmx));
    EXPECT_TRUE(onlySse2.isCpuSupported(FeatureSse2));
}

TEST(CpuFeatures, AvxNeedsTheOperatingSystem) {
    struct Case {
        uint32_t ecx, xcr0;
        bool usable;
    };
    // Every case keeps AVX reported by the processor and changes one OS condition. Only the first
    // case, with OSXSAVE set and XCR0 7, leaves AVX usable.
    const Case cases[] = {
        {kEcxAvx | kEcxOsXsave, 7, true},
        {kEcxAvx | kEcxOsXsave, 3, false}, // YMM state off
        {kEcxAvx | kEcxOsXsave, 5, false}, // XMM state off
        {kEcxAvx, 7, false},               // XSAVE not enabled
    };
    for (const Case& c : cases) {
        CpuFeatures r = record(0, c.ecx, c.xcr0);
        r.computeFeatureBits(&CpuFeatures::defaultOsProbe);
        // cpuBits ignores the OS state, so it is AVX in every case; only usableBits changes.
        EXPECT_EQ(r.cpuBits, uint32_t(FeatureAvx));
        EXPECT_EQ(r.usableBits == FeatureAvx, c.usable) << c.ecx << " " << c.xcr0;
    }
    // Unlike isCpuSupported(64), the OS check does not refuse a bit beyond the mask.
    EXPECT_TRUE(record(0, 0, 0).isOsSupported(64));
}

TEST(CpuFeatures, Avx2NeedsLeafSevenAvxAndTheOperatingSystem) {
    constexpr uint32_t kAvx2 = 1u << 5;
    struct Case {
        uint32_t ecx, leaf7, xcr0;
        uint32_t cpuBits;
        bool usable;
    };
    // The last case sets the leaf-7 bit without AVX from the processor, so neither bit reaches
    // cpuBits.
    const Case cases[] = {
        {kEcxAvx | kEcxOsXsave, kAvx2, 7, FeatureAvx | FeatureAvx2, true},
        {kEcxAvx | kEcxOsXsave, kAvx2, 3, FeatureAvx | FeatureAvx2, false}, // YMM state off
        {kEcxAvx, kAvx2, 7, FeatureAvx | FeatureAvx2, false},               // XSAVE not enabled
        {kEcxAvx | kEcxOsXsave, ~kAvx2, 7, FeatureAvx, false},              // other leaf 7 bits
        {kEcxOsXsave, kAvx2, 7, 0, false}, // AVX2 without AVX is not believed
    };
    for (const Case& c : cases) {
        CpuFeatures r = record(0, c.ecx, c.xcr0);
        // extendedEbx stands for the leaf-7 register. It must be set before computeFeatureBits,
        // which reads it.
        r.extendedEbx = c.leaf7;
        r.computeFeatureBits(&CpuFeatures::defaultOsProbe);
        EXPECT_EQ(r.cpuBits, c.cpuBits) << c.ecx << " " << c.leaf7 << " " << c.xcr0;
        EXPECT_EQ((r.usableBits & FeatureAvx2) != 0, c.usable)
            << c.ecx << " " << c.leaf7 << " " << c.xcr0;
    }
#if defined(__x86_64__)
    // This processor: the bit follows leaf 7 and the OS state, as read.
    const bool expected = cpuFeatures.maxLeaf >= 7 && (cpuFeatures.extendedEbx & kAvx2) &&
                          (cpuFeatures.usableBits & FeatureAvx);
    EXPECT_EQ((cpuFeatures.usableBits & FeatureAvx2) != 0, expected);
    {
        // Turning the AVX2 gate off forces avx2KernelsAllowed to false whatever the processor
        // reports. Leaving the scope restores the processor-derived answer that the next line
        // checks.
        ScopedAvx2Gate off(false);
        EXPECT_FALSE(avx2KernelsAllowed());
    }
    EXPECT_EQ(avx2KernelsAllowed(), expected);
#endif
}

// Collects every bit the probe is asked about, so the test can see which bits computeFeatureBits
// hands to it.
uint32_t probedBits = 0;
// A probe that refuses SSE and accepts every other bit.
bool denySse(const CpuFeatures&, uint32_t bit) {
    probedBits |= bit;
    return bit != FeatureSse;
}

TEST(CpuFeatures, StateTheOsRefusesIsNotUsable) {
    probedBits = 0;
    CpuFeatures r = record(kEdxMmx | kEdxSse, 0, 0);
    r.computeFeatureBits(&denySse);
    EXPECT_EQ(r.cpuBits, uint32_t(FeatureMmx | FeatureSse));
    EXPECT_EQ(r.osBits, uint32_t(FeatureMmx));
    EXPECT_EQ(r.usableBits, uint32_t(FeatureMmx));
    EXPECT_EQ(probedBits, uint32_t(FeatureMmx | FeatureSse)); // only reported bits are probed
    probedBits = 0;
    // Without identification no bit is reported, so the probe is never called and probedBits stays
    // 0.
    CpuFeatures none = record(~0u, ~0u, ~0u, 0);
    none.computeFeatureBits(&denySse);
    EXPECT_EQ(none.usableBits, 0u);
    EXPECT_EQ(probedBits, 0u);
}

TEST(KernelGates, ScopedOverrideSetsAndRestores) {
    // These checks need both gates enabled when the test starts.
    ASSERT_EQ(useMmxKernels, 1);
    ASSERT_EQ(useSseKernels, 1);
    EXPECT_TRUE(mmxKernelsAllowed());
    EXPECT_TRUE(sseKernelsAllowed());
    {
        ScopedKernelGates portable(false, false);
        EXPECT_EQ(useMmxKernels, 0);
        EXPECT_FALSE(mmxKernelsAllowed());
        EXPECT_FALSE(sseKernelsAllowed());
        {
            // Overrides nest: leaving this inner one restores the outer override's MMX off, not
            // the original on.
            ScopedKernelGates mmxOnly(true, false);
            EXPECT_TRUE(mmxKernelsAllowed());
            EXPECT_FALSE(sseKernelsAllowed());
        }
        EXPECT_FALSE(mmxKernelsAllowed());
    }
    EXPECT_EQ(useMmxKernels, 1);
    EXPECT_EQ(useSseKernels, 1);
}

// forEachKernelForm runs portable, then MMX, then SSE, setting the gates for each form and
// restoring them at the end.
TEST(KernelGates, EveryFormRunsWithItsGates) {
    std::vector<std::pair<bool, bool>> seen;
    imagetest::forEachKernelForm([&](imagetest::KernelForm) {
        seen.emplace_back(mmxKernelsAllowed(), sseKernelsAllowed());
    });
    const std::vector<std::pair<bool, bool>> expected = {
        {false, false}, {true, false}, {true, true}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(mmxKernelsAllowed());
}

TEST(JobRecords, FieldsFilledLaterStartAtZero) {
    using namespace kelp::image;
    // The constructor arguments fill the positions, the sizes and the opacity. The clip and range
    // fields are set later, so they must start at zero. Matrix3 defaults to identity, whose
    // diagonal entries 0, 4 and 8 sum to 3.
    StretchJob stretch(nullptr, nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 200);
    EXPECT_EQ(stretch.clipLeft + stretch.clipTop + stretch.clipRight + stretch.clipBottom, 0);
    EXPECT_EQ(stretch.opacity, 200);
    TransformJob transform(nullptr, nullptr, 0.5, 1, 2, 3, 4, 5, 6, 7, 9);
    EXPECT_EQ(transform.xBegin + transform.yBegin + transform.xEnd + transform.yEnd, 0);
    EXPECT_EQ(transform.srcHeight, 7.0);
    Matrix3 identity;
    EXPECT_EQ(identity.m[0] + identity.m[4] + identity.m[8], 3.0f);
}

} // namespace
